// A bridge's parts put together as the status document and the log tell
// them: each row's parts, written as the document writes a bridge, must
// give exactly the expected text.

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>

#include "BridgeParts.h"
#include "ComPort.h"
#include "StatusSamples.h"

namespace brisko::hub::test {
namespace {

using namespace std::chrono_literals;

// The bridge's entry as the document writes it, without the rest.
std::string EntryJson(const BridgeStatus& bridge) {
  // Wraps the bridge in the smallest document, with a fixed pid and no start time, so that the
  // text around the entry is constant and can be cut off by its length.
  const std::string document = ToJson(StatusDocument{HubSummary{1, std::nullopt}, {bridge}});
  const std::string before = R"({"version":2,"hub":{"pid":1,"started":null},"bridges":[)";
  const std::string after = R"(],"left_out":[]})";
  // These two checks make the cut below trustworthy: if the document's frame changes, they fail
  // and show it, where otherwise each row would differ in a puzzling way.
  EXPECT_EQ(document.substr(0, before.size()), before);
  EXPECT_EQ(document.substr(document.size() - after.size()), after);
  return document.substr(before.size(), document.size() - before.size() - after.size());
}

// Fills in one reason for dropping at most; the JSON rows expect the other reasons to be zero.
FlowCounters Counters(std::uint64_t taken, std::uint64_t delivered, DropReason why = DropReason::NoConnection,
                      std::uint64_t dropped = 0) {
  FlowCounters counters;
  counters.taken = taken;
  counters.delivered = delivered;
  // The reason's enum value is the index into the array, and at() throws if it lies outside.
  counters.dropped.at(static_cast<std::size_t>(why)) = dropped;
  return counters;
}

// A connected raw bridge on a pty port, bytes under way toward the server.
BridgeParts Connected() {
  // The base that the other builders copy and alter, so a change here reaches the expected text of
  // all the rows.
  BridgeParts parts;
  parts.port = "COM5";
  parts.path = "/p/COM5";
  parts.device = "/dev/pts/4";
  parts.server = "127.0.0.1";
  parts.serverPort = 7000;
  parts.link.state = BridgeState::Connected;
  parts.link.since = brisko::test::DecemberSixteenth(9, 50, 1);
  // The number after the counters is what is still held. The program's 10 bytes are accounted for
  // in full: 7 delivered, 1 dropped and 2 held.
  parts.toServer = {Counters(10, 7, DropReason::NoConnection, 1), 2};
  parts.toPort = {Counters(5, 5), 0};
  return parts;
}

struct PartsCase {
  std::string name;
  BridgeParts parts;
  std::string json;
};

// GoogleTest finds this by argument-dependent lookup and prints a row by its name, not as a dump
// of its bytes.
void PrintTo(const PartsCase& row, std::ostream* out) { *out << row.name; }

BridgeParts RefusedCuse() {
  // The flows and `since` stay those of the connected bridge. The error has a time of its own,
  // 09:51:00, so the row would show the two times being mixed up.
  BridgeParts parts = Connected();
  parts.kind = PortDevice::Cuse;
  parts.device = "/dev/brisko-COM5";
  parts.link.state = BridgeState::Refused;
  parts.link.lastError =
      StatusError{"cannot connect to 127.0.0.1:7000: Connection refused", brisko::test::DecemberSixteenth(9, 51, 0)};
  parts.retryIn = 4500ms;
  return parts;
}

BridgeParts Rfc2217(const RemoteStatus& remote) {
  BridgeParts parts = Connected();
  parts.protocol = BridgeProtocol::Rfc2217;
  parts.remote = remote;
  return parts;
}

BridgeParts Rfc2217Told() {
  RemoteStatus remote;
  remote.comPort = rfc2217::ComPortStatus::Agreed;
  // Only the baud is set among the applied values, so the row expects "baud" as text and no entry
  // for data bits, parity or the like.
  remote.applied.baud = 9600;
  // One modem state byte yields four entries: CTS is true, while DSR, DCD and RI are written as
  // false and not left out.
  remote.modemState = rfc2217::modem_state::kCts;
  remote.words = "Port already in use";
  return Rfc2217(remote);
}

BridgeParts Rfc2217Unanswered() {
  RemoteStatus remote;
  // With nothing else told, "remote" holds the option alone, without modem lines. No hint is set
  // here either: StatusOf must derive it from the missing answer.
  remote.comPort = rfc2217::ComPortStatus::Unanswered;
  return Rfc2217(remote);
}

BridgeParts RawTelnet() {
  BridgeParts parts = Connected();
  // Appears unchanged as the bridge's "hint".
  parts.openingHint = "the server speaks Telnet";
  return parts;
}

// Opens the entry's brace and leaves it open; each row adds the protocol, the flows and the
// closing brace. The comparison is of plain text, so the order of the keys counts too.
const std::string kHead = R"({"port":"COM5","path":"/p/COM5","device":"/dev/pts/4","kind":"pty",)"
                          R"("server":"127.0.0.1","server_port":7000,)";
// Ends without a closing brace, so that "remote", "server_words" or "hint" can follow.
const std::string kConnectedFlows =
    R"("state":"connected","since":"2026-12-16T09:50:01Z","retry_in_ms":null,)"
    R"("to_server":{"taken":10,"delivered":7,"held":2,)"
    R"("dropped":{"no_program":0,"no_connection":1,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
    R"("to_port":{"taken":5,"delivered":5,"held":0,)"
    R"("dropped":{"no_program":0,"no_connection":0,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
    R"("holders":[],"last_error":null)";

class BridgePartsStatus : public testing::TestWithParam<PartsCase> {};

TEST_P(BridgePartsStatus, WritesTheBridgeAsTheDocumentHasIt) {
  EXPECT_EQ(EntryJson(StatusOf(GetParam().parts)), GetParam().json);
}

// The refused row is spelled out in full, because its device, kind and state differ inside the
// shared pieces. The hint's seconds come from kAnswerBound, so that row follows the constant when
// it changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgePartsStatus,
    testing::Values(
        PartsCase{"a_connected_raw_pty_bridge", Connected(), kHead + R"("protocol":"raw",)" + kConnectedFlows + "}"},
        PartsCase{"a_refused_cuse_bridge_with_its_next_try", RefusedCuse(),
                  R"({"port":"COM5","path":"/p/COM5","device":"/dev/brisko-COM5","kind":"cuse",)"
                  R"("server":"127.0.0.1","server_port":7000,"protocol":"raw",)"
                  R"("state":"refused","since":"2026-12-16T09:50:01Z","retry_in_ms":4500,)"
                  R"("to_server":{"taken":10,"delivered":7,"held":2,)"
                  R"("dropped":{"no_program":0,"no_connection":1,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
                  R"("to_port":{"taken":5,"delivered":5,"held":0,)"
                  R"("dropped":{"no_program":0,"no_connection":0,"connect_failed":0,"no_hub":0,"link_lost":0}},)"
                  R"("holders":[],"last_error":{"text":"cannot connect to 127.0.0.1:7000: Connection refused",)"
                  R"("at":"2026-12-16T09:51:00Z"}})"},
        PartsCase{"an_rfc2217_bridge_with_what_its_server_told", Rfc2217Told(),
                  kHead + R"("protocol":"rfc2217",)" + kConnectedFlows +
                      R"(,"remote":{"option":"agreed","baud":"9600","cts":"true","dsr":"false","dcd":"false",)"
                      R"("ri":"false"},"server_words":"Port already in use"})"},
        PartsCase{"an_rfc2217_server_that_never_answered_is_hinted_at", Rfc2217Unanswered(),
                  kHead + R"("protocol":"rfc2217",)" + kConnectedFlows +
                      R"(,"remote":{"option":"no-answer"},"hint":"the server does not speak RFC 2217 (no answer to )"
                      R"(the COM port option within )" +
                      std::to_string(rfc2217::Requests::kAnswerBound.count()) +
                      R"( s): if it is a raw TCP server, use --protocol raw"})"},
        PartsCase{"a_raw_server_that_opened_with_telnet_is_hinted_at", RawTelnet(),
                  kHead + R"("protocol":"raw",)" + kConnectedFlows + R"(,"hint":"the server speaks Telnet"})"}),
    [](const testing::TestParamInfo<PartsCase>& row) { return row.param.name; });

// `line` is already the finished result of the function under test, called while the table is
// built. That lets functions with different parameters share one table and one comparison.
struct LineCase {
  std::string name;
  std::string line;
  std::string expected;
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << row.name; }

class BridgePartsLine : public testing::TestWithParam<LineCase> {};

TEST_P(BridgePartsLine, TellsTheCountsInTheLogsWords) { EXPECT_EQ(GetParam().line, GetParam().expected); }

// The flow row builds its expectation with FlowText itself, so it checks how the line is put
// together and not how the counts are worded. Addresses go in as given: "[::1]:7000" already
// carries its brackets.
INSTANTIATE_TEST_SUITE_P(
    Cases, BridgePartsLine,
    testing::Values(LineCase{"flow", FlowLine("127.0.0.1:7000", Connected().toServer, Connected().toPort),
                             "bytes to 127.0.0.1:7000: " + FlowText(Counters(10, 7, DropReason::NoConnection, 1), 2) +
                                 "; to the port: " + FlowText(Counters(5, 5), 0)},
                    LineCase{"dropped_from_the_server", DroppedFromServerLine(3, "127.0.0.1:7000"),
                             "dropped 3 bytes from 127.0.0.1:7000 while no program held the port"},
                    LineCase{"dropped_from_the_program", DroppedFromProgramLine(4, "[::1]:7000"),
                             "dropped 4 bytes from the program while not connected to [::1]:7000"},
                    LineCase{"dropped_before_the_hub", DroppedBeforeHubLine(5),
                             "dropped 5 bytes from the program while no hub relayed the port"}),
    [](const testing::TestParamInfo<LineCase>& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
