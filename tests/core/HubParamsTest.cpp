/*
 * Pins down, character by character, the text BuildHubParams makes from a list of port names and a
 * table of bridge slots. Each test fills a TBridgeSlots, passes the names as rows and compares the
 * whole text, its end, or the UserError thrown instead. A row's position gives its hub ports, its
 * slot number names its filter, and the record's Index gives the CNCA port. The expected texts
 * come from kHead, Pair and literals spelled out here, so a change in option order or spacing
 * fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "BridgeBuilder.h"
#include "HubParams.h"
#include "UserError.h"

namespace brisko {
namespace {

// Stops right after "--add-filters=" because the port list differs per test: each one appends its
// own list and ":pinmap", such as "0,2:pinmap" for two rows.
const std::string kHead =
    " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=";

// The baud rate, RxDelay and server set here are the same values Pair spells out as text, so a
// change in one must be made in the other. The delay shows up only in the filter of a bridge that
// waits for a signal.
TBridgeRec Bridge(std::string_view com, std::uint8_t index, std::uint8_t connect, std::int32_t delay = 500) {
  return test::BridgeBuilder::Blank().Com(com).Index(index).Baud(9600).Connect(connect).Delay(delay).RxDelay(10).Server(
      "127.0.0.1", 9761);
}

// Expected text of one unfiltered bridge. The serial side takes hub port `serial`, the TCP side
// the next one, and `index` is the record's Index, not the row: Pair(2, 1) gives "--bi-route=2:3"
// with CNCA1.
std::string Pair(int serial, int index) {
  return " --bi-route=" + std::to_string(serial) + ":" + std::to_string(serial + 1) +
         " --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA" + std::to_string(index) +
         " --use-driver=tcp 127.0.0.1:9761";
}

// The rows run against the slot order, so the two numberings can't be confused. COM3 is the first
// row and gets ports 0:1 though it sits in slot 2. COM5 gets 2:3, yet its filter is pc1, after
// slot 1, and is attached to its serial port 2. COM3 has no filter because it connects always.
TEST(BuildHubParams, WorkedExampleOfTwoBridges) {
  TBridgeSlots slots{};
  // Of the three closing numbers, 500 becomes --delay-disconnect and the last, 20, becomes --ito;
  // the 10 between them leaves no trace in the expected text.
  slots[1] = {1, 1, "COM5", 19200, true, cnDsr, "10.1.1.20", 9761, "", 500, 10, 20};
  slots[2] = {1, 2, "COM3", 9600, true, cnAlways, "10.1.1.21", 9761, "", 500, 10, 10};
  const std::string expected =
      " --reconnect=10000 --no-default-fc-route=All:All --create-filter=pinmap:--dtr=connect --add-filters=0,2:pinmap"
      " --bi-route=0:1 --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA2 --use-driver=tcp 10.1.1.21:9761"
      " --create-filter=pin2con,pc1:\"--connect=dsr --delay-disconnect=500\" --add-filters=2:pc1"
      " --bi-route=2:3 --use-driver=serial --ito=20 --baud=19200 \\\\.\\CNCA1 --use-driver=tcp 10.1.1.20:9761";
  EXPECT_EQ(BuildHubParams({"COM3", "COM5"}, slots), expected);
}

// Covers the parts of the text that vary with the row's place, the slot number and the connect
// setting. Every table is filled first, and the cases then pair it with the rows in the order
// BuildHubParams receives them.
TEST(BuildHubParams, RowsContributeByPositionSlotAndRecord) {
  struct Case {
    const char* what;
    TBridgeSlots slots;
    std::vector<std::string> rows;
    std::string expected;
  };
  TBridgeSlots one{};
  one[1] = Bridge("COM3", 1, cnAlways);
  TBridgeSlots signals{};
  signals[1] = Bridge("COM1", 1, cnDsr);
  signals[2] = Bridge("COM2", 2, cnCts);
  signals[3] = Bridge("COM3", 3, cnDcd);
  signals[4] = Bridge("COM4", 4, cnRing);
  // cnRing still produces a filter, while the 255 in the next slot gives a plain pair, just as
  // cnAlways does.
  signals[5] = Bridge("COM5", 5, 255);
  TBridgeSlots noDelay{};
  noDelay[1] = Bridge("COM1", 1, cnCts, 0);
  // A negative delay must act like 0: the filter stays, but without its --delay-disconnect option.
  noDelay[2] = Bridge("COM2", 2, cnCts, -3);
  TBridgeSlots indexDiffers{};
  // Slot 2 and Index 7 differ on purpose, so the filter must be called pc2 while the port is
  // CNCA7.
  indexDiffers[2] = Bridge("COM4", 7, cnDsr);
  TBridgeSlots order{};
  // With the rows COM10, COM2, slot 2 comes first: it gets ports 0:1 and filter pc2, and slot 1
  // follows on 2:3.
  order[1] = Bridge("COM2", 1, cnAlways);
  order[2] = Bridge("COM10", 2, cnDcd, 0);

  // Expected filter text, which stands before the pair it belongs to. `delay` is the whole option
  // with its leading blank, so passing "" leaves the option out altogether: filter(2, "dcd", 0,
  // "") ends the quoted part right after "dcd".
  auto filter = [](int slot, const char* word, int serial, const std::string& delay = " --delay-disconnect=500") {
    const std::string name = "pc" + std::to_string(slot);
    return " --create-filter=pin2con," + name + ":\"--connect=" + word + delay +
           "\" --add-filters=" + std::to_string(serial) + ":" + name;
  };
  const Case cases[] = {
      {"a single row has no comma in its port list", one, {"COM3"}, kHead + "0:pinmap" + Pair(0, 1)},
      {"each signal word; 4 and above connect always",
       signals,
       {"COM1", "COM2", "COM3", "COM4", "COM5"},
       kHead + "0,2,4,6,8:pinmap" + filter(1, "dsr", 0) + Pair(0, 1) + filter(2, "cts", 2) + Pair(2, 2) +
           filter(3, "dcd", 4) + Pair(4, 3) + filter(4, "ring", 6) + Pair(6, 4) + Pair(8, 5)},
      {"a delay of 0 or less is not written",
       noDelay,
       {"COM1", "COM2"},
       kHead + "0,2:pinmap" + filter(1, "cts", 0, "") + Pair(0, 1) + filter(2, "cts", 2, "") + Pair(2, 2)},
      {"filter named after the slot, hidden port after Index",
       indexDiffers,
       {"COM4"},
       kHead + "0:pinmap" + filter(2, "dsr", 0) + Pair(0, 7)},
      {"hub ports follow the rows, filters the slots",
       order,
       {"COM10", "COM2"},
       kHead + "0,2:pinmap" + filter(2, "dcd", 0, "") + Pair(0, 2) + Pair(2, 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(BuildHubParams(c.rows, c.slots), c.expected);
  }
}

// Ten rows take the numbers to two digits in the port list, the routes and the CNCA names at once.
TEST(BuildHubParams, TenRowsUseHubPortsUpToNineteen) {
  TBridgeSlots slots{};
  std::vector<std::string> rows;
  std::string expected = kHead + "0,2,4,6,8,10,12,14,16,18:pinmap";
  for (int n = 1; n <= 10; ++n) {
    const std::string com = "COM" + std::to_string(n + 10);  // COM11..COM20 keep text order = slot order
    slots[static_cast<std::size_t>(n)] = Bridge(com, static_cast<std::uint8_t>(n), cnAlways);
    rows.push_back(com);
    // Row n owns the ports 2(n-1) and 2(n-1)+1, so the tenth gets 18 and 19.
    expected += Pair(2 * (n - 1), n);
  }
  const std::string params = BuildHubParams(rows, slots);
  EXPECT_EQ(params, expected);
  // Spells out the last pair without the helpers, so a mistake in Pair's arithmetic can't hide
  // behind the comparison above.
  EXPECT_TRUE(
      params.ends_with("--bi-route=18:19 --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA10 "
                       "--use-driver=tcp 127.0.0.1:9761"));
}

// Negative baud and --ito values go into the text unchanged, and the row is written although its
// fifth field is false. Server port 1 is the lowest one accepted.
TEST(BuildHubParams, FieldValuesAreWrittenAsStored) {
  TBridgeSlots slots{};
  slots[1] = {0, 1, "COM1", -1, false, cnAlways, "dev-server.local", 1, "", 0, 0, -20};
  EXPECT_EQ(BuildHubParams({"COM1"}, slots),
            kHead +
                "0:pinmap --bi-route=0:1 --use-driver=serial --ito=-20 --baud=-1 \\\\.\\CNCA1 "
                "--use-driver=tcp dev-server.local:1");
}

// The port follows the address after a colon, so an IPv6 address needs brackets to keep its own
// colons apart from that one: "::1" becomes "[::1]:9761". Brackets already stored must not be
// doubled, and names keep their letter case.
TEST(BuildHubParams, ServerAddressesReachTheHubInItsForm) {
  struct Case {
    const char* what;
    const char* ip;
    const char* server;
  };
  const Case cases[] = {
      {"an IPv4 address as stored", "10.1.1.20", "10.1.1.20:9761"},
      {"a name as stored", "Dev-Server.local", "Dev-Server.local:9761"},
      {"an IPv6 address gains brackets", "::1", "[::1]:9761"},
      {"an IPv6 address typed in brackets keeps one pair", "[fe80::1]", "[fe80::1]:9761"},
      {"an IPv6 address with its zone", "fe80::1%eth0", "[fe80::1%eth0]:9761"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBridgeSlots slots{};
    slots[1] = Bridge("COM1", 1, cnAlways);
    slots[1].IP = c.ip;
    // The TCP side is the last thing written for a single bridge, so comparing the end is enough
    // to check the whole server text.
    EXPECT_TRUE(BuildHubParams({"COM1"}, slots).ends_with(std::string(" --use-driver=tcp ") + c.server));
  }
}

// The protocol adds to a bridge's own part only, and only for RFC 2217: a
// raw bridge's text stays what it was before bridges had a protocol, whatever
// line format it keeps stored.
TEST(BuildHubParams, AnRfc2217BridgeCarriesItsLineFormatBeforeItsTcpSide) {
  // `option` carries its own leading blank and is empty for a raw bridge, so it can be joined into
  // the expected text without a condition.
  struct Case {
    const char* what;
    BridgeProtocol protocol;
    const char* line;
    std::string option;
  };
  const Case cases[] = {
      {"RFC 2217 with the default line format", BridgeProtocol::Rfc2217, "8N", " --rfc2217=8N"},
      {"RFC 2217 with 7 bits, even parity", BridgeProtocol::Rfc2217, "7E", " --rfc2217=7E"},
      {"RFC 2217 with 5 bits, space parity", BridgeProtocol::Rfc2217, "5S", " --rfc2217=5S"},
      {"raw keeps its text though a line format is stored", BridgeProtocol::Raw, "7E", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only slot 2 gets the protocol under test. Slot 1 must still match Pair(0, 1), which shows
    // that the option doesn't spill over to a neighbour.
    TBridgeSlots slots{};
    slots[1] = Bridge("COM1", 1, cnAlways);
    slots[2] = Bridge("COM2", 2, cnAlways);
    slots[2].Protocol = c.protocol;
    slots[2].Line = ParseLineFormat(c.line);
    // Written out because Pair has no place for an option between the CNCA name and the TCP
    // driver.
    const std::string second = " --bi-route=2:3 --use-driver=serial --ito=10 --baud=9600 \\\\.\\CNCA2" + c.option +
                               " --use-driver=tcp 127.0.0.1:9761";
    EXPECT_EQ(BuildHubParams({"COM1", "COM2"}, slots), kHead + "0,2:pinmap" + Pair(0, 1) + second);
  }
}

// A store edited by hand, or written before the editor checked these
// fields, never hands the hub a server it would refuse or misread.
TEST(BuildHubParams, RefusesABridgeWhoseServerBreaksTheEditorsRulesAndNamesItsPort) {
  // `message` is just the middle of the error; the prefix with the port name and the closing hint
  // are added at the check. The port cases 0 and 65536 lie directly outside the accepted range.
  struct Case {
    const char* what;
    const char* ip;
    std::int32_t port;
    std::string message;
  };
  const std::string blanks = "it may not contain blanks, double quotes or control characters";
  const Case cases[] = {
      {"empty IP", "", 9761, "'' is not a valid server IP address: it is empty"},
      {"blank and option in the IP", "10.1.1.20 --x", 9761,
       "'10.1.1.20 --x' is not a valid server IP address: " + blanks},
      {"quote in the IP", "10.1.1.20\"", 9761, "'10.1.1.20\"' is not a valid server IP address: " + blanks},
      {"newline in the IP", "dev\nice", 9761, "'dev\nice' is not a valid server IP address: " + blanks},
      {"port in the IP", "10.1.1.20:80", 9761,
       "'10.1.1.20:80' is not a valid server IP address: a colon or a bracket may only stand in an IPv6 address"},
      {"port 0", "10.1.1.20", 0, "'0' is not a valid server port: use 1 to 65535"},
      {"port above 65535", "10.1.1.20", 65536, "'65536' is not a valid server port: use 1 to 65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TBridgeSlots slots{};
    slots[1] = Bridge("COM1", 1, cnAlways);
    // The faulty bridge is the second row, so an error that simply named the first port would
    // fail.
    slots[2] = Bridge("COM7", 2, cnAlways);
    slots[2].IP = c.ip;
    slots[2].Port = c.port;
    EXPECT_THAT(
        [&] {
          BuildHubParams({"COM1", "COM7"}, slots);
        },
        testing::ThrowsMessage<UserError>(
            testing::StrEq("cannot start the bridges: COM7: " + c.message + "; edit the bridge")));
  }
}

// COM7 is asked for but no slot holds it. This must throw rather than drop the row silently; only
// the port name in the message is fixed, not its wording.
TEST(BuildHubParams, RefusesARowWithoutSlotAndNamesItsPort) {
  TBridgeSlots slots{};
  slots[1] = Bridge("COM1", 1, cnAlways);
  EXPECT_THAT(
      [&] {
        BuildHubParams({"COM1", "COM7"}, slots);
      },
      testing::ThrowsMessage<UserError>(testing::HasSubstr("COM7")));
}

}  // namespace
}  // namespace brisko
