/*
 * Checks that the table of port kinds, the enum and the words agree in both directions, and that
 * words are matched exactly. The first test walks the table row by row, the second pins the
 * literal words, and the third feeds near misses to both the optional lookup and the throwing
 * parser.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "PortDevice.h"

namespace brisko {
namespace {

TEST(PortDevice, EveryKindHasOneRowAndItsWordReadsBackAsIt) {
  std::set<PortDevice> devices;
  std::set<std::string_view> words;
  for (const PortDeviceKind& kind : kPortDevices) {
    SCOPED_TRACE(kind.word);
    EXPECT_TRUE(devices.insert(kind.device).second) << "a kind with two rows";
    EXPECT_TRUE(words.insert(kind.word).second) << "a word with two meanings";
    EXPECT_FALSE(kind.meaning.empty());
    EXPECT_EQ(PortDeviceWord(kind.device), kind.word);
    EXPECT_EQ(PortDeviceOf(kind.word), kind.device);
    EXPECT_EQ(ParsePortDevice(kind.word), kind.device);
  }
  // Comparing the whole set finds a kind that has no row, which a loop over the rows alone cannot
  // notice.
  EXPECT_EQ(devices, (std::set<PortDevice>{PortDevice::Pty, PortDevice::Cuse}));
  EXPECT_EQ(kPortDevices.front().device, PortDevice{}) << "the default comes first";
}

TEST(PortDevice, TheWordsAreThoseTheStoreAndTheToolsWrite) {
  EXPECT_EQ(PortDeviceWord(PortDevice::Pty), "pty");
  EXPECT_EQ(PortDeviceWord(PortDevice::Cuse), "cuse");
  EXPECT_EQ(PortDeviceWords("|"), "pty|cuse");
  EXPECT_EQ(PortDeviceWords(" or "), "pty or cuse");
}

TEST(PortDevice, AnyOtherTextIsRefusedNamingTheWordsAccepted) {
  // Letter case, blanks at either end, a trailing newline and a bare prefix each make a different
  // text, so nothing may be trimmed or folded before the comparison.
  const std::vector<std::string> texts = {"", "PTY", "Cuse", " cuse", "cuse ", "tty", "cuse\n", "pt"};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_EQ(PortDeviceOf(text), std::nullopt);
    EXPECT_THAT([&] { ParsePortDevice(text); }, testing::ThrowsMessage<std::invalid_argument>(testing::StrEq(
                                                    "'" + text + "' is not a kind of port: use pty or cuse")));
  }
}

}  // namespace
}  // namespace brisko
