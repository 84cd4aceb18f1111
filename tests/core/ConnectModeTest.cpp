/*
 * Checks both directions between connect modes and their words. Two readers turn a word into a
 * mode, and only the second takes "ri" for ring; a writer turns a byte into a word that the
 * stricter reader must take back. The last test joins the words into lists for messages.
 */
#include <gtest/gtest.h>

#include <vector>

#include "ConnectMode.h"

namespace brisko {
namespace {

TEST(ConnectMode, EachWordNamesItsModeAndOnlyBriskoReadsTheAlias) {
  struct Case {
    const char* word;
    std::optional<TConnectMode> mode;         // ConnectModeOf, as the hub's grammar reads
    std::optional<TConnectMode> modeOrAlias;  // ConnectModeOrAliasOf, as brisko's --connect reads
  };
  const std::vector<Case> cases = {
      {"dsr", cnDsr, cnDsr},
      {"cts", cnCts, cnCts},
      {"dcd", cnDcd, cnDcd},
      {"ring", cnRing, cnRing},
      {"always", cnAlways, cnAlways},
      {"ri", std::nullopt, cnRing},
      {"DSR", std::nullopt, std::nullopt},
      {"Ring", std::nullopt, std::nullopt},
      {"rts", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(ConnectModeOf(c.word), c.mode);
    EXPECT_EQ(ConnectModeOrAliasOf(c.word), c.modeOrAlias);
  }
}

TEST(ConnectMode, EveryByteHasAWordThatReadsBack) {
  // The counter is an int so that the loop can end: a std::uint8_t would wrap from 255 to 0 and
  // stay within the bound.
  for (int byte = 0; byte <= 255; ++byte) {
    SCOPED_TRACE(byte);
    const std::string_view word = ConnectModeWord(static_cast<std::uint8_t>(byte));
    // Bytes from cnAlways up all read as always, so 255 gives "always", while a smaller byte is
    // its own mode.
    const auto expected = static_cast<TConnectMode>(byte < cnAlways ? byte : cnAlways);
    EXPECT_EQ(ConnectModeOf(word), expected) << word;
  }
  EXPECT_EQ(ConnectModeWord(cnRing), "ring");
  EXPECT_EQ(ConnectModeWord(255), "always");
}

// The first argument is the last mode listed, the second joins the words, and the third replaces
// it before the last word. A list of one word uses neither.
TEST(ConnectMode, WordsAreListedInTheOrderOfTheModes) {
  EXPECT_EQ(ConnectModeWords(cnAlways, "|", "|"), "dsr|cts|dcd|ring|always");
  EXPECT_EQ(ConnectModeWords(cnRing, ", ", " or "), "dsr, cts, dcd or ring");
  EXPECT_EQ(ConnectModeWords(cnDsr, ", ", " or "), "dsr");
}

}  // namespace
}  // namespace brisko
