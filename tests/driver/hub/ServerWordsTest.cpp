// The server's text as the status and the log show it, and the raw side's
// watch for a server that opens with Telnet negotiation.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeStream.h"
#include "OpeningWatch.h"
#include "ServerWords.h"

namespace brisko::hub::test {
namespace {

// A run of line ends, controls, blanks and bytes outside ASCII becomes one space, and both ends
// are trimmed: the two bytes C3 A4 leave a single space, and an escape sequence loses its escape
// byte but keeps "[2J".
TEST(ServerWords, KeepsPrintableTextOnOneLine) {
  struct Case {
    const char* about;
    std::string bytes;
    std::string words;
  };
  // The binary row gives its length, 9, because its leading NUL would otherwise end the string.
  // What is printable in it is "-- .", without a letter or digit, and that counts as no words. In
  // the last row the three dots are part of kServerWordsLimit, not added to it.
  const std::vector<Case> cases = {
      {"a busy server's line", "Port already in use\r\n", "Port already in use"},
      {"lines and controls become single spaces", "\r\n\x1B[2JWelcome\r\n\r\n  to\tCOM1\x07\r\n", "[2JWelcome to COM1"},
      {"bytes of other encodings", "Ger\xC3\xA4t bereit", "Ger t bereit"},
      {"binary data says nothing", std::string("\x00\x01\xFE\x80 -- ..", 9), ""},
      {"nothing", "", ""},
      {"long text is cut", std::string(500, 'x'), std::string(kServerWordsLimit - 3, 'x') + "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    EXPECT_EQ(ServerWords(c.bytes), c.words);
  }
}

TEST(OpeningWatch, HintsAtRfc2217WhenTheServerOpensWithNegotiation) {
  struct Case {
    const char* about;
    Bytes opening;
    std::size_t readLimit;
    bool hint;
  };
  const std::vector<Case> cases = {
      {"IAC WILL SUPPRESS-GO-AHEAD", {255, 251, 3, 'x'}, FakeStream::kUnlimited, true},
      {"IAC DO, cut after the IAC", {255, 253, 44}, 1, true},
      {"data first", {'x', 255, 251, 3}, FakeStream::kUnlimited, false},
      {"a data byte 255 then more data", {255, 'x'}, 1, false},
      {"nothing yet", {}, FakeStream::kUnlimited, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    FakeStream connection(c.readLimit);
    OpeningWatch watch(connection);
    watch.Opened();
    connection.Feed(c.opening);
    Bytes got(16);
    // Each read lands behind the bytes already got. Eight reads are plenty: the longest opening
    // that is cut to single bytes has three.
    std::size_t total = 0;
    for (int i = 0; i < 8; ++i) total += watch.Read(std::as_writable_bytes(std::span(got)).subspan(total)).bytes;
    EXPECT_EQ(total, c.opening.size()) << "every byte passes";
    EXPECT_EQ(watch.hint().has_value(), c.hint);
    watch.Opened();
    EXPECT_FALSE(watch.hint()) << "a new connection is watched afresh";
  }
}

}  // namespace
}  // namespace brisko::hub::test
