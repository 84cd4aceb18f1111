// The server side of a bridge over a fake connector, fake streams and a
// hand-driven clock, joined to two pumps as the bridge joins them: each
// case runs a schedule of events (connect, bytes, loss, retry, stop) and
// checks the step and state after each, then what the bridge was told in
// order and which bytes reached either end.

#include <gtest/gtest.h>

#include <array>
#include <asio/error.hpp>
#include <functional>
#include <string>
#include <vector>

#include "FakeAlarm.h"
#include "FakeConnector.h"
#include "FakeStream.h"
#include "Pump.h"
#include "ServerConnection.h"

namespace brisko::hub::test {
namespace {

using namespace std::chrono_literals;
using LinkStep = ServerLink::Step;

constexpr std::chrono::milliseconds kReconnect = 1000ms;
constexpr Pump::Sizes kSizes{64, 16};

std::string TextOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Names just the two reasons the cases expect the closed hook to give; a third would show up as
// "other" in `told`.
std::string DropName(DropReason why) {
  return why == DropReason::NoConnection    ? "no connection"
         : why == DropReason::ConnectFailed ? "connect failed"
                                            : "other";
}

// A program's port and a server side, joined by two pumps; every hook the
// server side calls is written down in order.
struct Rig {
  // The connector is made as a raw pointer so that the rig can go on driving it after `server` has
  // taken ownership; the pointer is good as long as `server` lives. The pumps' error hooks call
  // `server`, which is declared after them and so built later. That works because nothing is
  // attached to the pumps until the body runs, when all members exist.
  Rig()
      : connector(new FakeConnector),
        toServer(toServerAlarm, kSizes, 0ms,
                 {nullptr, [this](const std::error_code& error) { server.Lost(error); }, nullptr, nullptr, nullptr,
                  nullptr}),
        toProgram(toProgramAlarm, kSizes, 0ms,
                  {[this](const std::error_code& error) { server.Lost(error); }, nullptr, nullptr, nullptr, nullptr,
                   nullptr}),
        server(std::unique_ptr<Connector>(connector), retryAlarm, RetryDelay(kReconnect, 7), Hooks()) {
    toServer.AttachSource(program);
    toProgram.AttachSink(program);
    server.Start();
  }

  // The hooks are given by position, so their order here must match that of
  // ServerConnection::Hooks. Those that stand for a change of the connection note it in `told` and
  // then move the pumps' ends, so one run checks both the order of the calls and where the bytes
  // went.
  ServerConnection::Hooks Hooks() {
    return {[this] { return wanted; },
            [] { return std::string("waiting to open the port"); },
            [this] {
              // The sink is detached holding, so what the program writes during the try is kept:
              // "early" is written while connecting and reaches the server after Accepted.
              told.emplace_back("connecting");
              toServer.DetachSinkHolding();
            },
            [this] {
              told.emplace_back("connected");
              toProgram.AttachSource(connector->stream());
              toServer.AttachSink(connector->stream());
            },
            [this](std::uint64_t unacknowledged) {
              // This runs before the closed hook detaches the sink. With 8 bytes written and 5
              // unacknowledged, Recall makes 5 of them count as dropped for LinkLost. A disconnect
              // that the bridge asks for does not come through here: that case expects no "ended"
              // entry.
              told.push_back("ended, " + std::to_string(unacknowledged) + " unacknowledged");
              toServer.Recall(unacknowledged, DropReason::LinkLost);
            },
            [this](DropReason why, bool wasConnected) {
              // The first detach counts the held bytes under `why`, such as the 4 of "lost" under
              // ConnectFailed. The second then leaves NoConnection as the reason, since the failed
              // try is over and the sink now stays detached for want of a connection.
              told.push_back("closed, dropping for " + DropName(why) + (wasConnected ? ", was connected" : ""));
              toProgram.DetachSource();
              toServer.DetachSinkDropping(why);
              if (why != DropReason::NoConnection) toServer.DetachSinkDropping(DropReason::NoConnection);
            },
            [this](const std::string& text) { told.push_back("say: " + text); },
            [this](const std::string& text, const std::string& detail) {
              // Only whether there is a detail is written down, not its words. The cases expect it
              // to be there exactly when a try was scheduled: a refusal while unwanted is told
              // without " [retry]".
              told.push_back("fail: " + text + (detail.empty() ? "" : " [retry]"));
            }};
  }

  // Members are built in this order and destroyed in reverse. The alarms and the program's stream
  // come before the pumps and the server side that use them, so they also outlive them.
  FakeAlarm retryAlarm;
  FakeAlarm toServerAlarm;
  FakeAlarm toProgramAlarm;
  FakeStream program;
  FakeConnector* connector;  // the server side's
  // Read through the first hook when the server side asks. Changing it alone moves nothing: after
  // "unwanted meanwhile" the link is still Connecting, and the change shows only when the try
  // fails.
  bool wanted = false;
  std::vector<std::string> told;
  Pump toServer;
  Pump toProgram;
  ServerConnection server;
};

// One event of a schedule, with the link's step and reported state expected right after it. `what`
// labels a failed check with the event it followed.
struct Step {
  std::string what;
  std::function<void(Rig&)> act;
  LinkStep then;
  BridgeState state;
};

// The defaults fit a bridge that may connect. A case that has stopped the server side passes
// Closed and Waiting, as Ensure then has no effect.
Step Want(LinkStep then = LinkStep::Connecting, BridgeState state = BridgeState::Connecting) {
  return {"wanted",
          [](Rig& rig) {
            rig.wanted = true;
            rig.server.Ensure();
          },
          then, state};
}
// No longer wanted: the bridge disconnects.
Step Unwant() {
  return {"unwanted",
          [](Rig& rig) {
            rig.wanted = false;
            rig.server.Disconnect("the port was closed");
          },
          LinkStep::Closed, BridgeState::Waiting};
}
// Completes the pending try. After Stop a case passes Connecting for both, because the outcome
// must then change nothing.
Step Accepted(LinkStep then = LinkStep::Connected, BridgeState state = BridgeState::Connected) {
  return {"accepted", [](Rig& rig) { rig.connector->Succeed(); }, then, state};
}
Step Refused(LinkStep then = LinkStep::Waiting, BridgeState state = BridgeState::Refused) {
  return {"refused", [](Rig& rig) { rig.connector->Fail(asio::error::connection_refused); }, then, state};
}
Step NotFound() {
  return {"not found", [](Rig& rig) { rig.connector->Fail(asio::error::host_not_found, true); }, LinkStep::Waiting,
          BridgeState::HostNotFound};
}
// The text is captured by value because the step is stored in a case and run long after this call
// has returned. The bytes are fed before the wake, so that the pump finds them when it reads.
Step ProgramWrites(const std::string& text, LinkStep then, BridgeState state) {
  return {"program writes " + text,
          [text](Rig& rig) {
            rig.program.Feed(Bytes(text.begin(), text.end()));
            rig.program.WakeReadable();
          },
          then, state};
}
// Feeds the connection's stream, so it belongs in a schedule only while connected; the expected
// step and state are fixed to that.
Step ServerWrites(const std::string& text) {
  return {"server writes " + text,
          [text](Rig& rig) {
            rig.connector->stream().Feed(Bytes(text.begin(), text.end()));
            rig.connector->stream().WakeReadable();
          },
          LinkStep::Connected, BridgeState::Connected};
}
// The connection's input ends with `end`; the server had not acknowledged
// `unacknowledged` bytes.
Step InputEnds(std::error_code end, std::uint64_t unacknowledged = 0, LinkStep then = LinkStep::Waiting,
               BridgeState state = BridgeState::Retrying) {
  return {"input ends: " + end.message(),
          [end, unacknowledged](Rig& rig) {
            // Set before the wake, because the loss is reported during the wake and the count must
            // be there by then. It matters only for some ends: with eof and 3 the case still
            // expects "ended, 0 unacknowledged", while timed_out with 5 expects 5.
            rig.connector->SetUnacknowledged(unacknowledged);
            rig.connector->stream().EndInput(end);
            rig.connector->stream().WakeReadable();
          },
          then, state};
}
// Passing the whole of kReconnect is enough for any delay drawn, since the wait lies between half
// of it and all of it, 500 to 1000 ms. Where the try was called off or the server side stopped,
// the case passes the unchanged step and state, to show that the time brings nothing.
Step RetryDue(LinkStep then = LinkStep::Connecting, BridgeState state = BridgeState::Connecting) {
  return {"retry due", [](Rig& rig) { rig.retryAlarm.Pass(kReconnect); }, then, state};
}
// Stopping leaves the step and the state as they were, so each case passes the ones it had before.
Step Stop(LinkStep then, BridgeState state) {
  return {"stop", [](Rig& rig) { rig.server.Stop(); }, then, state};
}

// What a whole schedule must have led to. `dropped` starts as all zeros, so a case that names no
// drop also checks that not one byte toward the server was dropped.
struct Expected {
  std::vector<std::string> told;
  std::string toServer;   // what the server received
  std::string toProgram;  // what the program received
  int tries;
  std::array<std::uint64_t, kDropReasonCount> dropped{};  // toward the server, by DropReason
};

struct ConnectionCase {
  std::string name;
  std::vector<Step> steps;
  Expected expected;
};

// Counts for a single reason, all others zero. `at` throws if the reason lies outside the array.
std::array<std::uint64_t, kDropReasonCount> Dropped(DropReason why, std::uint64_t bytes) {
  std::array<std::uint64_t, kDropReasonCount> dropped{};
  dropped.at(static_cast<std::size_t>(why)) = bytes;
  return dropped;
}

// gtest finds this by argument lookup and prints the case's name; without it a failure would show
// the raw bytes of the struct.
void PrintTo(const ConnectionCase& row, std::ostream* out) { *out << row.name; }

class ServerConnectionTest : public testing::TestWithParam<ConnectionCase> {};

// Each row gets a fresh rig. The step and state are checked after every event, the record and the
// byte counts once at the end, so a wrong turn is reported at the event that caused it.
TEST_P(ServerConnectionTest, ConnectsRelaysLosesAndRetries) {
  const ConnectionCase& row = GetParam();
  Rig rig;
  // The rig has already called Start, so this shows that starting alone opens no connection; that
  // takes Ensure.
  EXPECT_EQ(rig.server.step(), LinkStep::Closed);
  for (const Step& step : row.steps) {
    SCOPED_TRACE("after: " + step.what);
    step.act(rig);
    EXPECT_EQ(rig.server.step(), step.then);
    EXPECT_EQ(rig.server.link().state().state, step.state);
    // A try is scheduled exactly while the reported state is a failure.
    const bool failed = step.state == BridgeState::Refused || step.state == BridgeState::HostNotFound ||
                        step.state == BridgeState::Retrying;
    // This follows the reported state, not the alarm: after Stop in "stopped_tries_no_more" the
    // state stays Refused and RetryIn still has a value, though no further try is made.
    EXPECT_EQ(rig.server.link().RetryIn().has_value(), failed);
  }
  const Expected& expected = row.expected;
  EXPECT_EQ(rig.told, expected.told);
  // The fake keeps what was written across connections: "one" goes out before the loss and "three"
  // after it, and the case expects "onethree".
  EXPECT_EQ(TextOf(rig.connector->stream().written()), expected.toServer);
  EXPECT_EQ(TextOf(rig.program.written()), expected.toProgram);
  EXPECT_EQ(rig.connector->tries(), expected.tries);
  EXPECT_EQ(rig.toServer.counters().dropped, expected.dropped);
  const FlowCounters& counters = rig.toServer.counters();
  // Each byte taken from the program must be delivered, dropped or still pending. For "12345678"
  // with 5 unacknowledged, 8 were taken and 5 dropped, so delivered and pending must come to 3,
  // even though the stream saw all 8.
  EXPECT_EQ(counters.taken, counters.delivered + counters.DroppedTotal() + rig.toServer.Pending());
}

// These strings are built at run time in the order they stand here, so the lists below that use
// them must stay below them.
const std::string kConnecting = "say: connecting to 127.0.0.1:7000";
const std::string kConnected = "say: connected to 127.0.0.1:7000";
const std::string kWaiting = "say: waiting to open the port";
const std::string kRefused = "fail: cannot connect to 127.0.0.1:7000: Connection refused";
const std::string kClosedAfterConnection = "closed, dropping for no connection, was connected";
// What a first try that the server refuses tells, and then the bridge's
// disconnect while it waits for the next.
const std::vector<std::string> kRefusedOnce = {kConnecting, "connecting", "ended, 0 unacknowledged",
                                               "closed, dropping for connect failed", kRefused + " [retry]"};
// The disconnect calls the closed hook a second time, though the refusal had already closed the
// link. The entry lacks "was connected" because the try never succeeded.
const std::vector<std::string> kRefusedThenUnwanted = [] {
  std::vector<std::string> told = kRefusedOnce;
  told.insert(told.end(), {"closed, dropping for no connection", kWaiting});
  return told;
}();

// A try after a failure is not announced: the record then has the hook's "connecting" without
// kConnecting, while a connect after a disconnect has both. "refused_tries_again_after_the_delay"
// shows it: kConnecting stands once though there are 2 tries. The steps after a Stop repeat the
// step and state before it. The last argument makes the row's name part of the test's name, so
// names must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerConnectionTest,
    testing::Values(
        ConnectionCase{"relays_both_ways_once_connected",
                       {Want(), Accepted(), ProgramWrites("ping", LinkStep::Connected, BridgeState::Connected),
                        ServerWrites("pong")},
                       {{kConnecting, "connecting", kConnected, "connected"}, "ping", "pong", 1}},
        ConnectionCase{"bytes_written_while_connecting_go_out_once_connected",
                       {Want(), ProgramWrites("early", LinkStep::Connecting, BridgeState::Connecting), Accepted()},
                       {{kConnecting, "connecting", kConnected, "connected"}, "early", "", 1}},
        ConnectionCase{"refused_tries_again_after_the_delay",
                       {Want(), Refused(), RetryDue(), Accepted(),
                        ProgramWrites("late", LinkStep::Connected, BridgeState::Connected)},
                       {{kConnecting, "connecting", "ended, 0 unacknowledged", "closed, dropping for connect failed",
                         kRefused + " [retry]", "connecting", kConnected, "connected"},
                        "late",
                        "",
                        2}},
        ConnectionCase{"bytes_held_for_a_failed_connect_are_dropped_as_such",
                       {Want(), ProgramWrites("lost", LinkStep::Connecting, BridgeState::Connecting), Refused()},
                       {kRefusedOnce, "", "", 1, Dropped(DropReason::ConnectFailed, 4)}},
        ConnectionCase{
            "a_name_that_does_not_resolve",
            {Want(), NotFound()},
            {{kConnecting, "connecting", "ended, 0 unacknowledged", "closed, dropping for connect failed",
              "fail: cannot resolve 127.0.0.1: " + std::error_code(asio::error::host_not_found).message() + " [retry]"},
             "",
             "",
             1}},
        ConnectionCase{
            "lost_when_the_server_closes_and_connected_again",
            {Want(), Accepted(), InputEnds(asio::error::eof, 3), RetryDue(), Accepted(), ServerWrites("back")},
            {{kConnecting, "connecting", kConnected, "connected", "ended, 0 unacknowledged", kClosedAfterConnection,
              "fail: connection to 127.0.0.1:7000 lost: closed by the server [retry]", "connecting", kConnected,
              "connected"},
             "",
             "back",
             2}},
        ConnectionCase{
            "a_whole_life_connect_relay_lose_retry_relay_stop",
            {Want(), Accepted(), ProgramWrites("one", LinkStep::Connected, BridgeState::Connected), ServerWrites("two"),
             InputEnds(asio::error::connection_reset), RetryDue(), Accepted(),
             ProgramWrites("three", LinkStep::Connected, BridgeState::Connected),
             Stop(LinkStep::Connected, BridgeState::Connected), RetryDue(LinkStep::Connected, BridgeState::Connected)},
            {{kConnecting, "connecting", kConnected, "connected", "ended, 0 unacknowledged", kClosedAfterConnection,
              "fail: connection to 127.0.0.1:7000 lost: " + std::error_code(asio::error::connection_reset).message() +
                  " [retry]",
              "connecting", kConnected, "connected"},
             "onethree",
             "two",
             2}},
        ConnectionCase{
            "a_dead_link_takes_back_what_the_server_never_acknowledged",
            {Want(), Accepted(), ProgramWrites("12345678", LinkStep::Connected, BridgeState::Connected),
             InputEnds(asio::error::timed_out, 5)},
            {{kConnecting, "connecting", kConnected, "connected", "ended, 5 unacknowledged", kClosedAfterConnection,
              "fail: connection to 127.0.0.1:7000 lost: no answer from the server for 15 s [retry]"},
             "12345678",
             "",
             1,
             Dropped(DropReason::LinkLost, 5)}},
        ConnectionCase{"a_failure_while_unwanted_schedules_no_try",
                       {Want(),
                        {"unwanted meanwhile", [](Rig& rig) { rig.wanted = false; }, LinkStep::Connecting,
                         BridgeState::Connecting},
                        Refused(LinkStep::Closed, BridgeState::Waiting),
                        RetryDue(LinkStep::Closed, BridgeState::Waiting)},
                       {{kConnecting, "connecting", "ended, 0 unacknowledged", "closed, dropping for connect failed",
                         kRefused, kWaiting},
                        "",
                        "",
                        1}},
        ConnectionCase{"disconnected_while_connected_says_why",
                       {Want(), Accepted(), Unwant(), Want()},
                       {{kConnecting, "connecting", kConnected, "connected",
                         "say: disconnected from 127.0.0.1:7000: the port was closed", kClosedAfterConnection, kWaiting,
                         kConnecting, "connecting"},
                        "",
                        "",
                        2}},
        ConnectionCase{"disconnected_while_waiting_calls_the_try_off",
                       {Want(), Refused(), Unwant(), RetryDue(LinkStep::Closed, BridgeState::Waiting)},
                       {kRefusedThenUnwanted, "", "", 1}},
        ConnectionCase{"stopped_tries_no_more",
                       {Want(), Refused(), Stop(LinkStep::Waiting, BridgeState::Refused),
                        RetryDue(LinkStep::Waiting, BridgeState::Refused)},
                       {kRefusedOnce, "", "", 1}},
        ConnectionCase{"wanted_after_stop_tries_nothing",
                       {Want(), Refused(), Unwant(), Stop(LinkStep::Closed, BridgeState::Waiting),
                        Want(LinkStep::Closed, BridgeState::Waiting)},
                       {kRefusedThenUnwanted, "", "", 1}},
        ConnectionCase{"an_outcome_that_comes_after_stop_is_not_told",
                       {Want(), Stop(LinkStep::Connecting, BridgeState::Connecting),
                        Accepted(LinkStep::Connecting, BridgeState::Connecting)},
                       {{kConnecting, "connecting"}, "", "", 1}},
        ConnectionCase{"a_loss_after_stop_is_not_told",
                       {Want(), Accepted(), Stop(LinkStep::Connected, BridgeState::Connected),
                        InputEnds(asio::error::eof, 0, LinkStep::Connected, BridgeState::Connected)},
                       {{kConnecting, "connecting", kConnected, "connected"}, "", "", 1}}),
    [](const testing::TestParamInfo<ConnectionCase>& row) { return row.param.name; });

// Stopping closes the connection; the aborted outcome of a close is no failure.
TEST(ServerConnectionStopTest, ClosesTheConnectionAndIgnoresTheAbortedTry) {
  Rig rig;
  rig.wanted = true;
  rig.server.Ensure();
  // A closed connector reports its pending try as aborted. Taken for a failure, it would move the
  // link to Waiting and set the retry alarm; the two checks below rule out both.
  rig.connector->Fail(asio::error::operation_aborted);
  EXPECT_EQ(rig.server.step(), LinkStep::Connecting);
  EXPECT_FALSE(rig.retryAlarm.setFor().has_value());
  rig.server.Stop();
  // Exactly one close also shows that the aborted try before Stop closed nothing.
  EXPECT_EQ(rig.connector->closes(), 1);
  EXPECT_EQ(rig.told, (std::vector<std::string>{kConnecting, "connecting"}));
}

}  // namespace
}  // namespace brisko::hub::test
