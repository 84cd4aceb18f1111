/*
 * Pins the exact command texts built from a bridge record, and the rule for when an edit of that
 * record calls for a change of its port pair. The texts are compared whole, so the order and
 * spelling of the options count. Install takes its slot as an argument, while change and remove
 * take the number from the record. PairSettingsOf reduces a record to the settings that matter,
 * and PairMustChange compares an edited record with such a reduced set.
 */
#include <gtest/gtest.h>

#include <vector>

#include "BridgeBuilder.h"
#include "PortPairCommands.h"

namespace brisko {
namespace {

TBridgeRec Bridge(std::string_view com, bool emulate, std::int32_t txDelay, std::uint8_t index = 0,
                  PortDevice device = PortDevice::Pty) {
  return test::BridgeBuilder::Blank().Com(com).Emulate(emulate).TxDelay(txDelay).Index(index).Device(device);
}

TEST(PortPairCommands, WorkedExampleOfOneBridgesLife) {
  TBridgeRec bridge = Bridge("COM12", true, 10);
  // The record still has Index 0 here, so the 3 in the text can only come from the argument. The
  // next step stores it in the record, because the change and remove texts read it from there.
  EXPECT_EQ(BuildInstallCommand(bridge, 3), "install 3 HiddenMode=yes PortName=COM12,EmuBR=yes,AddRTTO=0,AddRITO=10");
  bridge.Index = 3;
  bridge.Emulate = false;
  EXPECT_EQ(BuildChangeCommand(bridge), "change CNCB3 PortName=COM12,EmuBR=no,AddRTTO=0,AddRITO=10");
  EXPECT_EQ(BuildRemoveCommand(bridge), "remove 3");
}

TEST(PortPairCommands, TextsFollowTheRecord) {
  struct Case {
    const char* what;
    TBridgeRec bridge;
    std::string install;  // into slot 2
    std::string change;
    std::string remove;
  };
  // The first four rows have Index 2, the same as the install slot, so they cannot tell the two
  // numbers apart. In the later rows install still says 2 while change and remove say 7, 255, 5 or
  // 20. The 255 must come out as a decimal number, neither as a character nor as -1.
  const std::vector<Case> cases = {
      {"one-digit port", Bridge("COM3", true, 10, 2),
       "install 2 HiddenMode=yes PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10",
       "change CNCB2 PortName=COM3,EmuBR=yes,AddRTTO=0,AddRITO=10", "remove 2"},
      {"two-digit port", Bridge("COM20", false, 10, 2),
       "install 2 HiddenMode=yes PortName=COM20,EmuBR=no,AddRTTO=0,AddRITO=10",
       "change CNCB2 PortName=COM20,EmuBR=no,AddRTTO=0,AddRITO=10", "remove 2"},
      {"zero TX delay", Bridge("COM4", false, 0, 2),
       "install 2 HiddenMode=yes PortName=COM4,EmuBR=no,AddRTTO=0,AddRITO=0",
       "change CNCB2 PortName=COM4,EmuBR=no,AddRTTO=0,AddRITO=0", "remove 2"},
      {"negative TX delay keeps its sign", Bridge("COM4", false, -5, 2),
       "install 2 HiddenMode=yes PortName=COM4,EmuBR=no,AddRTTO=0,AddRITO=-5",
       "change CNCB2 PortName=COM4,EmuBR=no,AddRTTO=0,AddRITO=-5", "remove 2"},
      {"the pair is addressed by Index, not by slot", Bridge("COM7", true, 10, 7),
       "install 2 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10",
       "change CNCB7 PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10", "remove 7"},
      {"Index is unsigned", Bridge("COM7", true, 10, 255),
       "install 2 HiddenMode=yes PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10",
       "change CNCB255 PortName=COM7,EmuBR=yes,AddRTTO=0,AddRITO=10", "remove 255"},
      {"a pty says nothing of its kind", Bridge("COM5", true, 10, 5, PortDevice::Pty),
       "install 2 HiddenMode=yes PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10",
       "change CNCB5 PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10", "remove 5"},
      {"a CUSE port says so after the last option", Bridge("COM5", true, 10, 5, PortDevice::Cuse),
       "install 2 HiddenMode=yes PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10,Device=cuse",
       "change CNCB5 PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10,Device=cuse", "remove 5"},
      {"a CUSE port without emulation and a negative delay", Bridge("COM20", false, -5, 20, PortDevice::Cuse),
       "install 2 HiddenMode=yes PortName=COM20,EmuBR=no,AddRTTO=0,AddRITO=-5,Device=cuse",
       "change CNCB20 PortName=COM20,EmuBR=no,AddRTTO=0,AddRITO=-5,Device=cuse", "remove 20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildInstallCommand(c.bridge, 2), c.install);
    EXPECT_EQ(BuildChangeCommand(c.bridge), c.change);
    EXPECT_EQ(BuildRemoveCommand(c.bridge), c.remove);
  }
}

TEST(PortDigits, TakesTheFourthAndFifthCharacters) {
  // The cut goes by position and does not look for numerals: COM123 gives 12, and a text of three
  // characters or fewer gives an empty one. Characters are counted, not bytes: é takes two bytes
  // in UTF-8, so a cut of two bytes would lose the 5 of COMé5.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"COM3", "3"}, {"COM12", "12"}, {"COM20", "20"}, {"COM123", "12"}, {"COM", ""}, {"", ""}, {"COMé5", "é5"},
  };
  for (const auto& [com, digits] : cases) {
    SCOPED_TRACE(com);
    EXPECT_EQ(PortDigits(com), digits);
  }
}

TEST(PairSettingsOf, TakesThePortNameEmulationTxDelayAndDeviceAlone) {
  TBridgeRec bridge = Bridge("COM12", false, 25, 3);
  // Differs from the TX delay of 25, so that taking the wrong one of the two delays would show.
  bridge.RXDelay = 40;
  bridge.Device = PortDevice::Cuse;
  EXPECT_EQ(PairSettingsOf(bridge), (PairSettings{"COM12", false, 25, PortDevice::Cuse}));
}

TEST(PairMustChange, OnlyThePortNameEmulationTxDelayAndDeviceMatter) {
  const PairSettings before{"COM3", true, 10, PortDevice::Pty};
  const TBridgeRec unchanged = Bridge("COM3", true, 10, 3);
  struct Case {
    const char* what;
    TBridgeRec edited;
    bool mustChange;
  };
  // Edits a copy, so each row differs from `before` only in what its own lambda touches.
  auto with = [&](auto change) {
    TBridgeRec edited = unchanged;
    change(edited);
    return edited;
  };
  // The second row changes many fields at once and still expects false, since none of them appears
  // in the command texts. Port names are compared exactly, so com3 in place of COM3 counts as a
  // change.
  const std::vector<Case> cases = {
      {"nothing changed", unchanged, false},
      {"server fields, baud, connect, delays and name", with([](TBridgeRec& b) {
         b.IP = "127.0.0.1";
         b.Port = 1;
         b.Baud = 300;
         b.Connect = cnAlways;
         b.Delay = 0;
         b.RXDelay = 99;
         b.Name = "x";
         b.Protocol = BridgeProtocol::Rfc2217;
         b.Line = LineFormat{7, Parity::Even};
       }),
       false},
      {"port name", with([](TBridgeRec& b) { b.COM = "COM4"; }), true},
      {"port name in other letter case", with([](TBridgeRec& b) { b.COM = "com3"; }), true},
      {"emulation", with([](TBridgeRec& b) { b.Emulate = false; }), true},
      {"TX delay", with([](TBridgeRec& b) { b.TXDelay = 11; }), true},
      {"pty to CUSE", with([](TBridgeRec& b) { b.Device = PortDevice::Cuse; }), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(PairMustChange(c.edited, before), c.mustChange);
  }
  // The rows above all compare with a pty, so the way back from CUSE, and a CUSE port left as it
  // was, need a starting point of their own.
  PairSettings cuse = before;
  cuse.device = PortDevice::Cuse;
  EXPECT_TRUE(PairMustChange(unchanged, cuse)) << "CUSE to pty";
  EXPECT_FALSE(PairMustChange(with([](TBridgeRec& b) { b.Device = PortDevice::Cuse; }), cuse)) << "CUSE kept";
}

}  // namespace
}  // namespace brisko
