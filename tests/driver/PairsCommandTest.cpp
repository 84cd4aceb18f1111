/*
 * Turns command lines of brisko-pairs into arguments and checks what ParsePairsCommand makes of
 * them. One test takes its text from the manager's own builders, so writer and reader are held to
 * the same format; the others spell the text out. Except for the bare commands for people, the
 * texts go through the same quoting and splitting first. Accepted lines are compared by kind of
 * command and, where they carry one, by pair; refused ones must throw PairsFailure with the usage
 * code and the exact message.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "BridgeBuilder.h"
#include "CommandLine.h"
#include "DriverTools.h"
#include "PairsCommand.h"
#include "PairsExit.h"
#include "PortPairCommands.h"

namespace brisko::pairs {
namespace {

// The tool's arguments for `text`, as the tool runner delivers them.
std::vector<std::string> Delivered(std::string_view text) {
  // The program path holds a blank, so quoting must keep it as one argument: if it were split in
  // two, erasing the first would leave "dir/driver/brisko-pairs" in front of the command. An empty
  // text leaves no arguments at all, which is the "no command" row below.
  auto args = SplitCommandLine(QuotedCommand("/opt/brisko dir/driver/brisko-pairs", " " + std::string(text)));
  args.erase(args.begin());
  return args;
}

// TxDelay is what comes back as AddRITO, while AddRTTO is expected as 0 for each bridge built
// here. The index is one byte, which bounds it to 0 to 255.
TBridgeRec Bridge(std::string_view com, bool emulate, std::int32_t txDelay, std::uint8_t index,
                  PortDevice device = PortDevice::Pty) {
  return test::BridgeBuilder::Blank().Com(com).Emulate(emulate).TxDelay(txDelay).Index(index).Device(device);
}

// Every text the manager builds reads into the pair it describes.
TEST(PairsCommand, ReadsTheTextsTheManagerBuilds) {
  struct Case {
    const char* what;
    TBridgeRec bridge;
    PortPair pair;  // index = the bridge's Index
  };
  // The rows reach the ends of the ranges: pair numbers 0 and 255, and 2147483647, the largest
  // signed 32-bit delay. A port's name is independent of its pair number, as COM12 on pair 3
  // shows.
  const Case cases[] = {
      {"worked example", Bridge("COM12", true, 10, 3), {3, "COM12", true, 0, 10}},
      {"one-digit port, emulation off", Bridge("COM3", false, 0, 1), {1, "COM3", false, 0, 0}},
      {"negative TX delay", Bridge("COM20", true, -5, 10), {10, "COM20", true, 0, -5}},
      {"largest TX delay", Bridge("COM7", false, 2147483647, 7), {7, "COM7", false, 0, 2147483647}},
      {"pair 255", Bridge("COM1", true, 1, 255), {255, "COM1", true, 0, 1}},
      {"pair 0", Bridge("COM1", true, 1, 0), {0, "COM1", true, 0, 1}},
      {"a CUSE port", Bridge("COM5", true, 10, 5, PortDevice::Cuse), {5, "COM5", true, 0, 10, PortDevice::Cuse}},
      {"a CUSE port without emulation",
       Bridge("COM20", false, 0, 20, PortDevice::Cuse),
       {20, "COM20", false, 0, 0, PortDevice::Cuse}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // One bridge goes through all three builders. Install and change must give the same pair; they
    // differ only in kind.
    EXPECT_EQ(ParsePairsCommand(Delivered(BuildInstallCommand(c.bridge, c.bridge.Index))),
              (PairsCommand{CommandKind::Install, c.pair}));
    EXPECT_EQ(ParsePairsCommand(Delivered(BuildChangeCommand(c.bridge))), (PairsCommand{CommandKind::Change, c.pair}));
    // A remove line carries nothing but the pair number, so the other fields of the parsed pair
    // are not compared.
    const PairsCommand remove = ParsePairsCommand(Delivered(BuildRemoveCommand(c.bridge)));
    EXPECT_EQ(remove.kind, CommandKind::Remove);
    EXPECT_EQ(remove.pair.index, c.pair.index);
  }
}

TEST(PairsCommand, ReadsTheCommandsForPeople) {
  EXPECT_EQ(ParsePairsCommand({"list"}).kind, CommandKind::List);
  EXPECT_EQ(ParsePairsCommand({"--help"}).kind, CommandKind::Help);
  EXPECT_EQ(ParsePairsCommand({"--version"}).kind, CommandKind::Version);
}

TEST(PairsCommand, OptionsMayComeInAnyOrder) {
  // The two delays differ, 1 and 4, so values assigned by position instead of by key would show.
  // Without Device the port is a pty.
  EXPECT_EQ(ParsePairsCommand(Delivered("change CNCB2 AddRITO=4,AddRTTO=1,EmuBR=no,PortName=ttyLab")),
            (PairsCommand{CommandKind::Change, {2, "ttyLab", false, 1, 4}}));
  EXPECT_EQ(ParsePairsCommand(Delivered("change CNCB2 Device=cuse,AddRITO=4,AddRTTO=1,EmuBR=no,PortName=ttyLab")),
            (PairsCommand{CommandKind::Change, {2, "ttyLab", false, 1, 4, PortDevice::Cuse}}));
}

// Naming the pty gives the same kind of port as leaving Device out, so both spellings must go on
// being accepted.
TEST(PairsCommand, ThePtyMayBeNamed) {
  EXPECT_EQ(
      ParsePairsCommand(Delivered("install 2 HiddenMode=yes PortName=COM2,EmuBR=no,AddRTTO=0,AddRITO=4,Device=pty")),
      (PairsCommand{CommandKind::Install, {2, "COM2", false, 0, 4, PortDevice::Pty}}));
}

TEST(PairsCommand, RefusesEverythingElseWithAUsageError) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
  };
  // A complete, valid set of options, so a row that adds to it fails for the one thing it changes.
  // `form` is the text quoted in messages; it leaves out Device, which may be omitted.
  const std::string options = "PortName=COM5,EmuBR=yes,AddRTTO=0,AddRITO=10";
  const std::string form = "PortName=<name>,EmuBR=<yes|no>,AddRTTO=<ms>,AddRITO=<ms>";
  // An item without "=" is a key with an empty value, so a bare "EmuBR" is reported as ''; two
  // commas in a row give an unknown option ''. "CNCB" loses its prefix and leaves '' as the pair
  // number. Of several missing options, the first in the order of `form` is named: "Device=cuse"
  // alone reports PortName.
  const Case cases[] = {
      {"no command", "", "no command given; run brisko-pairs --help"},
      {"unknown command", "uninstall 3", "unknown command 'uninstall'; run brisko-pairs --help"},
      {"command in other letter case", "Install 3 HiddenMode=yes " + options,
       "unknown command 'Install'; run brisko-pairs --help"},
      {"install without options", "install 3 HiddenMode=yes",
       "install takes exactly: install <n> HiddenMode=yes " + form},
      {"install with an extra argument", "install 3 HiddenMode=yes " + options + " now",
       "install takes exactly: install <n> HiddenMode=yes " + form},
      {"install of a pair number above 255", "install 256 HiddenMode=yes " + options,
       "pair number '256' is not a number from 0 to 255"},
      {"install of a negative pair number", "install -1 HiddenMode=yes " + options,
       "pair number '-1' is not a number from 0 to 255"},
      {"install of pair CNCB3", "install CNCB3 HiddenMode=yes " + options,
       "pair number 'CNCB3' is not a number from 0 to 255"},
      {"install with a visible hidden side", "install 3 HiddenMode=no " + options,
       "install expects HiddenMode=yes after the pair number, not 'HiddenMode=no'"},
      {"change by pair number", "change 3 " + options, "change expects the port CNCB<n>, not '3'"},
      {"change of the hidden side", "change CNCA3 " + options, "change expects the port CNCB<n>, not 'CNCA3'"},
      {"change of CNCB without a number", "change CNCB " + options, "pair number '' is not a number from 0 to 255"},
      {"remove without a pair", "remove", "remove takes exactly: remove <n>"},
      {"remove of two pairs", "remove 1 2", "remove takes exactly: remove <n>"},
      {"remove by port", "remove CNCB1", "pair number 'CNCB1' is not a number from 0 to 255"},
      {"list with an argument", "list all", "list takes exactly: list"},
      {"unknown port option", "change CNCB3 " + options + ",Baud=9600",
       "unknown port option 'Baud=9600'; expected " + form},
      {"option given twice", "change CNCB3 " + options + ",EmuBR=no", "option EmuBR is given twice"},
      {"option missing", "change CNCB3 PortName=COM5,EmuBR=yes,AddRTTO=0",
       "option AddRITO is missing; expected " + form},
      {"option without a value", "change CNCB3 PortName=COM5,EmuBR,AddRTTO=0,AddRITO=1",
       "EmuBR must be yes or no, not ''"},
      {"empty item between options", "change CNCB3 PortName=COM5,,EmuBR=yes,AddRTTO=0,AddRITO=1",
       "unknown port option ''; expected " + form},
      {"emulation neither yes nor no", "change CNCB3 PortName=COM5,EmuBR=on,AddRTTO=0,AddRITO=1",
       "EmuBR must be yes or no, not 'on'"},
      {"TX delay not a number", "change CNCB3 PortName=COM5,EmuBR=no,AddRTTO=0,AddRITO=ten",
       "AddRITO must be a whole number of milliseconds, not 'ten'"},
      {"TX delay beyond 32 bits", "change CNCB3 PortName=COM5,EmuBR=no,AddRTTO=0,AddRITO=2147483648",
       "AddRITO must be a whole number of milliseconds, not '2147483648'"},
      {"AddRTTO not a number", "change CNCB3 PortName=COM5,EmuBR=no,AddRTTO=x,AddRITO=1",
       "AddRTTO must be a whole number of milliseconds, not 'x'"},
      {"empty port name", "change CNCB3 PortName=,EmuBR=no,AddRTTO=0,AddRITO=1",
       "port name '' is not valid: use 1 to 64 letters, digits, '_' or '-'"},
      {"port name that leaves the ports folder", "change CNCB3 PortName=../COM5,EmuBR=no,AddRTTO=0,AddRITO=1",
       "port name '../COM5' is not valid: use 1 to 64 letters, digits, '_' or '-'"},
      {"unknown kind of port", "install 3 HiddenMode=yes " + options + ",Device=tty",
       "Device must be pty or cuse, not 'tty'"},
      {"kind of port in capitals", "change CNCB3 " + options + ",Device=CUSE",
       "Device must be pty or cuse, not 'CUSE'"},
      {"kind of port without a value", "change CNCB3 " + options + ",Device", "Device must be pty or cuse, not ''"},
      {"kind of port given twice", "change CNCB3 " + options + ",Device=cuse,Device=pty",
       "option Device is given twice"},
      {"kind of port without the other options", "change CNCB3 Device=cuse",
       "option PortName is missing; expected " + form},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The type, the exit code and the whole message must all match; a substring would not do.
    // Parsing runs inside the lambda because the matcher has to catch the throw itself.
    EXPECT_THAT([&] { ParsePairsCommand(Delivered(c.text)); },
                testing::Throws<PairsFailure>(
                    testing::AllOf(testing::Property("code", &PairsFailure::code, PairsExit::Usage),
                                   testing::Property("what", &PairsFailure::what, testing::StrEq(c.message)))));
  }
}

}  // namespace
}  // namespace brisko::pairs
