// The server address rules that the editor, the command builder and the hub share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

#include "IntText.h"
#include "ServerAddress.h"
#include "UserError.h"

namespace brisko {
namespace {

TEST(ServerAddress, JudgesServerIPsAndWritesThemForTheHub) {
  struct Case {
    const char* what;
    std::string ip;
    // No value means that the text is accepted.
    std::optional<std::string> fault;
    std::string argument;  // for 9761, when accepted
  };
  // The reasons are worded as clauses because other messages put their own beginning in front, as
  // in "not a valid server host: it is empty".
  const std::string blanks = "it may not contain blanks, double quotes or control characters";
  const std::string colon = "a colon or a bracket may only stand in an IPv6 address";
  const Case cases[] = {
      {"IPv4 address", "10.1.1.20", std::nullopt, "10.1.1.20:9761"},
      {"host name", "Dev-Server_2.lan", std::nullopt, "Dev-Server_2.lan:9761"},
      {"IPv6 loopback", "::1", std::nullopt, "[::1]:9761"},
      {"IPv6 address typed in brackets", "[2001:db8::17]", std::nullopt, "[2001:db8::17]:9761"},
      {"link-local IPv6 address with its zone", "fe80::1%eth0", std::nullopt, "[fe80::1%eth0]:9761"},
      {"IPv4-mapped IPv6 address", "::ffff:10.1.1.20", std::nullopt, "[::ffff:10.1.1.20]:9761"},
      {"empty", "", "it is empty", ""},
      {"empty brackets", "[]", "it is empty", ""},
      {"blank", "10.1.1.20 --x", blanks, ""},
      {"double quote", "a\"b", blanks, ""},
      {"newline", "a\nb", blanks, ""},
      {"delete character", "a\x7f", blanks, ""},
      {"port typed into the IP", "10.1.1.20:80", colon, ""},
      {"not an IPv6 address", "gg::1", colon, ""},
      {"zone without a name", "fe80::1%", colon, ""},
      {"unclosed bracket", "[::1", colon, ""},
      {"bracket in a name", "a]b", colon, ""},
      {"IPv4 address in brackets", "[10.1.1.20]", "only an IPv6 address may stand in brackets", ""},
      {"two pairs of brackets", "[[::1]]", "only an IPv6 address may stand in brackets", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ServerIPFault(c.ip), c.fault);
    if (c.fault) {
      // A refused text has no argument form, so the round trip below is for accepted ones alone.
      EXPECT_THROW(CheckedServerIP(c.ip), UserError);
      continue;
    }
    EXPECT_EQ(CheckedServerIP(c.ip), c.ip) << "stored as typed";
    // Brackets are added around a bare IPv6 address and not doubled around one typed with them:
    // "::1" becomes "[::1]:9761", and "[2001:db8::17]" keeps its single pair.
    EXPECT_EQ(ServerArgument(c.ip, 9761), c.argument);
    const ServerArgumentParts parts = ParseServerArgument(c.argument);
    // The parser returns the host without brackets. For "[::1]:9761" the closing bracket is at
    // index 4, so 4 - 1 = 3 characters from index 1 give "::1". The other accepted texts have no
    // brackets and come back as typed.
    EXPECT_EQ(parts.host, c.argument.starts_with('[') ? c.argument.substr(1, c.argument.find(']') - 1) : c.ip);
    EXPECT_EQ(parts.port, "9761");
  }
}

TEST(ServerAddress, EditorMessagesNameTheTextAndTheRule) {
  EXPECT_THAT([] { CheckedServerIP("10.1.1.20:80"); },
              testing::ThrowsMessage<UserError>(testing::StrEq(
                  "'10.1.1.20:80' is not a valid server IP address: a colon or a bracket may only stand in an IPv6 "
                  "address")));
  EXPECT_EQ(CheckedServerPort("1"), 1);
  // The dollar sign marks a hexadecimal number: $FFFF is 65535, the highest port allowed.
  EXPECT_EQ(CheckedServerPort("$FFFF"), 65535);
  // The first two lie just outside either end of the range. Cut to 16 bits, 65536 would become 0
  // and -1 would become 65535, a valid port, so the range has to be judged on the full number.
  for (const char* port : {"0", "65536", "-1"}) {
    SCOPED_TRACE(port);
    const auto message = testing::StrEq("'" + std::string(port) + "' is not a valid server port: use 1 to 65535");
    EXPECT_THAT([&] { CheckedServerPort(port); }, testing::ThrowsMessage<UserError>(message));
    // Takes the converted number together with the text as typed, which it quotes in the message,
    // so both ways in refuse with the same words.
    EXPECT_THAT([&] { ServerPortInRange(StrToInt(port), port); }, testing::ThrowsMessage<UserError>(message));
  }
  EXPECT_EQ(ServerPortInRange(65535, "$FFFF"), 65535);
}

TEST(ServerAddress, ReadsTheHubsServerArgumentOrSaysWhyNot) {
  struct Case {
    const char* text;
    std::string reason;
  };
  // "::1:9761" is itself a well-formed IPv6 address, so without brackets nobody can tell where the
  // host ends and the port begins. That is why it gets a message of its own and is not split at
  // the last colon.
  const Case cases[] = {
      {":9761", "not a valid server host: it is empty"},
      {"[]:9761", "not a valid server host: it is empty"},
      {"dev\tice:9761", "not a valid server host: it may not contain blanks, double quotes or control characters"},
      {"::1:9761", "an IPv6 address must stand in brackets, as in [::1]:9761"},
      {"[::1]9761", "an IPv6 server needs the form [<address>]:<port>"},
      {"10.1.1.20", "expected <host>:<port>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Unlike the editor's messages above, these are expected as std::invalid_argument and do not
    // quote the text refused.
    EXPECT_THAT([&] { ParseServerArgument(c.text); },
                testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(c.reason)));
  }
}

}  // namespace
}  // namespace brisko
