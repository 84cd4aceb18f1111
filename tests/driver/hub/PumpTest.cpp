// The pump over fake streams and a hand-driven clock: every read, write,
// wait and alarm is the test's to decide, so each case is deterministic.
// After every case (and every step of the schedules) the byte accounting
// must balance: taken == delivered + dropped + pending.

#include <gtest/gtest.h>

#include <algorithm>
#include <asio/error.hpp>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "FakeAlarm.h"
#include "FakeStream.h"
#include "Pump.h"

namespace brisko::hub {

// It stands in the namespace of Pump, outside the test's own, so that GoogleTest finds it by the
// argument's type and prints a name when states differ.
void PrintTo(Pump::State state, std::ostream* out) {
  // The names follow the order of Pump::State, whose value is the index. A state added there needs
  // its name here at the same place; one past the end makes at() throw.
  constexpr std::array<const char*, 7> kNames = {"Idle",           "AwaitingInput", "Gathering", "AwaitingSink",
                                                 "AwaitingOutput", "Pacing",        "Stopped"};
  *out << kNames.at(static_cast<std::size_t>(state));
}

namespace test {
namespace {

using namespace std::chrono_literals;
using State = Pump::State;

Bytes Text(std::string_view text) { return {text.begin(), text.end()}; }
std::string TextOf(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Seven is odd, so the values repeat only after 256 bytes, and a lost, doubled or swapped byte
// shows. `from` continues an earlier sequence: Sequence(5) is 3, 10, 17, 24, 31, and Sequence(3,
// 2) is its last three.
Bytes Sequence(std::size_t count, std::size_t from = 0) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + 3);
  return bytes;
}

// The defaults suit the plain cases: a buffer of 64 bytes, no gathering, reads as large as the
// pump asks for, no pacing. A row names just what it changes.
struct PumpSetup {
  std::size_t capacity = 64;
  std::size_t gatherLimit = 16;
  std::chrono::milliseconds gatherDelay{0};
  // The most bytes that one read of the source returns.
  std::size_t readLimit = FakeStream::kUnlimited;
  unsigned paceBaud = 0;  // 0: no pacing
};

// A pump between a fake source and a fake sink, with the events it reported.
struct Rig {
  // The callbacks capture `this`, so a Rig must stay where it was made: a copy or a move would
  // leave the pump reporting to the old one.
  explicit Rig(const PumpSetup& setup)
      : source(setup.readLimit),
        pump(alarm, {setup.capacity, setup.gatherLimit}, setup.gatherDelay,
             {[this](const std::error_code& error) { events.push_back("source ended: " + error.message()); },
              [this](const std::error_code& error) { events.push_back("sink failed: " + error.message()); },
              [this] { events.emplace_back("drained"); }, [this] { return sinkComing; }, [this] { ++shortMessages; },
              [this](std::uint64_t count) { passed += count; }}) {
    // The pump gets a function, not a number, so a test can change `baud` midway and the pump sees
    // the new rate.
    if (setup.paceBaud > 0) pump.Pace([this] { return baud; });
    baud = setup.paceBaud;
  }

  // The source and the sink attached, as while a program holds the port and the server is connected.
  void Connect() {
    pump.AttachSource(source);
    pump.AttachSink(sink);
  }

  // The bytes must be in the source before the wake, since the pump reads during it. They are
  // recorded in `fed` too, which the balance check counts against.
  void Send(const Bytes& bytes) {
    source.Feed(bytes);
    fed.insert(fed.end(), bytes.begin(), bytes.end());
    source.WakeReadable();
  }
  void Send(std::string_view text) { Send(Text(text)); }

  FakeAlarm alarm;
  FakeStream source;
  FakeStream sink;
  // In the order reported: some cases depend on whether "drained" comes before or after the end of
  // the source.
  std::vector<std::string> events;
  int shortMessages = 0;
  std::uint64_t passed = 0;  // told as gone, written or dropped
  // While true, a pump that was told to drop for want of a sink holds the bytes instead.
  bool sinkComing = false;
  unsigned baud = 0;
  Bytes fed;  // everything the source was given
  // Declared last, so it is built after the alarm, the streams and the values its callbacks use,
  // and destroyed before them.
  Pump pump;
};

// What must hold at any moment: every byte taken is delivered, dropped or
// pending, the streams saw exactly that many bytes go, and every byte that
// went was told as gone, once.
void ExpectBalanced(const Rig& rig) {
  const FlowCounters& counters = rig.pump.counters();
  // With ten bytes taken, three written and the peer then lost, this reads 10 = 3 + 0 + 7 while
  // the rest is held, and 10 = 3 + 7 + 0 once it is dropped.
  EXPECT_EQ(counters.taken, counters.delivered + counters.DroppedTotal() + rig.pump.Pending());
  // Pending bytes are not yet gone, so they must not have been told.
  EXPECT_EQ(rig.passed, counters.delivered + counters.DroppedTotal());
  // What the source still has was not taken: of 100 bytes fed with 84 unread, 16 were taken.
  EXPECT_EQ(counters.taken, rig.fed.size() - rig.source.unread());
  EXPECT_EQ(counters.delivered, rig.sink.written().size());
}

// The state and the waits agree: a direction that waits for a stream has asked it.
void ExpectWaitsMatchState(const Rig& rig) {
  // A state that waits without having asked for a wake-up would stay there for good. Idle,
  // AwaitingSink and Stopped are not checked, as they wait for a call from outside or for nothing.
  const State state = rig.pump.state();
  if (state == State::AwaitingInput) {
    EXPECT_TRUE(rig.source.readAwaited());
  }
  if (state == State::AwaitingOutput) {
    EXPECT_TRUE(rig.sink.writeAwaited());
  }
  if (state == State::Gathering || state == State::Pacing) {
    EXPECT_TRUE(rig.alarm.setFor().has_value());
  }
}

// What a case must leave behind.
struct Outcome {
  std::string written;  // what the sink received, in order
  State state;
  std::size_t pending = 0;
  // All zero unless the row says otherwise, so a row that expects no drops still checks that there
  // were none.
  std::array<std::uint64_t, kDropReasonCount> dropped{};  // by DropReason
  std::vector<std::string> events;
  int reads = -1;   // of the source; -1: not checked
  int writes = -1;  // to the sink
  int shortMessages = -1;
};

// The script is a plain function that drives the Rig; the setup and the expected outcome are data,
// so one script can be judged under different limits.
struct FlowCase {
  std::string name;
  PumpSetup setup;
  void (*run)(Rig&);
  Outcome expected;
};

void PrintTo(const FlowCase& row, std::ostream* out) { *out << row.name; }

class PumpFlow : public testing::TestWithParam<FlowCase> {};

// Runs the script, then compares everything the pump left behind. The counts of reads and writes
// are exact, so a needless call to a stream fails a row even when all bytes arrive.
TEST_P(PumpFlow, MovesEveryByteOnceAndAccountsForIt) {
  const FlowCase& row = GetParam();
  const Outcome& expected = row.expected;
  Rig rig(row.setup);
  row.run(rig);
  EXPECT_EQ(TextOf(rig.sink.written()), expected.written);
  EXPECT_EQ(rig.pump.state(), expected.state);
  EXPECT_EQ(rig.pump.Pending(), expected.pending);
  EXPECT_EQ(rig.pump.counters().dropped, expected.dropped);
  EXPECT_EQ(rig.events, expected.events);
  if (expected.reads >= 0) {
    EXPECT_EQ(rig.source.reads(), expected.reads) << "reads of the source";
  }
  if (expected.writes >= 0) {
    EXPECT_EQ(rig.sink.writes(), expected.writes) << "writes to the sink";
  }
  if (expected.shortMessages >= 0) {
    EXPECT_EQ(rig.shortMessages, expected.shortMessages) << "short messages told";
  }
  ExpectBalanced(rig);
  ExpectWaitsMatchState(rig);
}

// Real error codes, so the expected texts below are made from the same message() as the reported
// ones.
const std::error_code kEof = asio::error::eof;
const std::error_code kBrokenPipe{EPIPE, asio::error::get_system_category()};
const std::error_code kIoError{EIO, asio::error::get_system_category()};

// Must build the same text as the callback in Rig, and likewise the next one.
std::string Ended(const std::error_code& error) { return "source ended: " + error.message(); }
std::string SinkFailed(const std::error_code& error) { return "sink failed: " + error.message(); }

// The count stands at one reason and zero at the others, so a drop counted under the wrong reason
// fails the row.
constexpr std::array<std::uint64_t, kDropReasonCount> Dropped(DropReason reason, std::uint64_t count) {
  std::array<std::uint64_t, kDropReasonCount> dropped{};
  dropped.at(static_cast<std::size_t>(reason)) = count;
  return dropped;
}

// The cases' scripts. Bytes fed without a wake are recorded as fed all the same.
void FeedQuietly(Rig& rig, std::string_view text) {
  // Without a wake the pump does not learn of the bytes yet: this is how bytes arrive while it is
  // busy or detached.
  rig.source.Feed(Text(text));
  rig.fed.insert(rig.fed.end(), text.begin(), text.end());
}

// The read returns four bytes where 64 would fit, which shows that the source is empty; no second
// read is made before the write.
void Request(Rig& rig) {
  rig.Connect();
  rig.Send("ping");
}

// All 2000 bytes fit the row's buffer of 4096, so one read and one write move them, and still they
// are not told as a short message.
void Bulk(Rig& rig) {
  rig.Connect();
  rig.Send(std::string(2000, 'b'));
}

// Reads of 4, 4 and 2 bytes: a read that reaches the limit may have left more behind, the shorter
// third one has not. One write then takes all ten.
void TenBytesInReadsOfFour(Rig& rig) {
  rig.Connect();
  rig.Send("abcdefghij");
}

// The buffer holds 64, so 64 bytes are read and written, then the other 36, all on one wake.
void HundredBytes(Rig& rig) {
  rig.Connect();
  rig.Send(std::string(100, 'm'));
}

// Two fills of 64 make the 128 bytes the row expects. The other 72 stay in the source until its
// next wake, so that one busy direction gives way to others.
void TwoHundredBytes(Rig& rig) {
  rig.Connect();
  rig.Send(std::string(200, 'm'));
}

// Four bytes reach the read limit exactly, so the pump needs a second read, which finds nothing,
// to learn that the source is empty.
void FourBytesInReadsOfFour(Rig& rig) {
  rig.Connect();
  rig.Send("abcd");
}

void WakeWithNothing(Rig& rig) {
  rig.Connect();
  rig.source.WakeReadable();
}

void AttachOnly(Rig& rig) { rig.Connect(); }

// The writes are "abc", then "defgh" once there is room, then "XYZ", each batch ending in
// "drained". XYZ comes without a wake because the pump has no read wait at that moment.
void PartialWriteThenMore(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(3);
  rig.Send("abcdefgh");
  EXPECT_FALSE(rig.source.readAwaited()) << "a full sink stops the reads";
  FeedQuietly(rig, "XYZ");
  rig.sink.SetRoom(FakeStream::kUnlimited);
  rig.sink.WakeWritable();
  rig.source.WakeReadable();
}

void NoRoom(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(0);
  rig.Send("abc");
}

// The second write moves nothing either, so the pump must ask for another wake instead of giving
// up or trying in a loop.
void NoRoomAfterAWake(Rig& rig) {
  NoRoom(rig);
  rig.sink.WakeWritable();
}

// With a buffer of 16 and reads of four, four reads fill it and leave 84 of the 100 bytes in the
// source. The second wake must change nothing, as no read wait is open.
void BackPressure(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(0);
  rig.Send(Sequence(100));
  EXPECT_EQ(rig.source.unread(), 84U) << "a full buffer stops the reads";
  rig.source.WakeReadable();
  EXPECT_EQ(rig.source.unread(), 84U);
}

void LastBytesThenEnd(Rig& rig) {
  rig.Connect();
  // Set before the bytes are sent, so the end already stands behind "bye": the first wake reads
  // the bytes, the second one the end.
  rig.source.EndInput(kEof);
  rig.Send("bye");
  rig.source.WakeReadable();  // the end makes the source readable again
}

void ReadFails(Rig& rig) {
  rig.Connect();
  rig.source.EndInput(kIoError);
  rig.source.WakeReadable();
}

// The wait itself brings the error, so the end is reported without a read, where ReadFails above
// needs one.
void WaitFails(Rig& rig) {
  rig.Connect();
  rig.source.WakeReadable(kIoError);
}

// Three of ten bytes go out, then the next write fails. The other seven stay pending and the pump
// waits for a sink, so whoever hears of the failure decides whether they are held or dropped.
void PeerClosesMidWrite(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(3);
  rig.Send("abcdefghij");
  rig.sink.FailWrites(kBrokenPipe);
  rig.sink.WakeWritable();
}

void PeerClosesThenDropped(Rig& rig) {
  PeerClosesMidWrite(rig);
  rig.pump.DetachSinkDropping(DropReason::NoConnection);
}

// A pump that has had no sink holds what it read and stops reading. Attaching the sink writes
// "held" without a further wake and lets the reads go on.
void HeldUntilASinkComes(Rig& rig) {
  rig.pump.AttachSource(rig.source);
  rig.Send("held");
  EXPECT_FALSE(rig.source.readAwaited());
  FeedQuietly(rig, "more");
  rig.pump.AttachSink(rig.sink);
  rig.source.WakeReadable();
}

void HeldForNoSink(Rig& rig) {
  rig.pump.AttachSource(rig.source);
  rig.Send("x");
}

void DroppedForNoSink(Rig& rig) {
  rig.pump.AttachSource(rig.source);
  // No sink was attached; the call switches the pump from holding to dropping. It then keeps
  // reading, and 4 + 4 bytes are counted under this reason.
  rig.pump.DetachSinkDropping(DropReason::NoProgram);
  rig.Send("gone");
  rig.Send("also");
}

void HeldForAComingSink(Rig& rig) {
  rig.pump.AttachSource(rig.source);
  rig.pump.DetachSinkDropping(DropReason::NoProgram);
  // Set after the switch to dropping, so it must win over it: "early" is kept and goes out when
  // the sink is attached.
  rig.sinkComing = true;
  rig.Send("early");
  rig.pump.AttachSink(rig.sink);
}

// Two of six bytes are written before the sink goes; the other four are counted as dropped under
// the reason given, and the pump reads on.
void SinkDetachedDropping(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(2);
  rig.Send("abcdef");
  rig.pump.DetachSinkDropping(DropReason::ConnectFailed);
}

void SinkDetachedHolding(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(2);
  rig.Send("abcdef");
  rig.pump.DetachSinkHolding();
  // The sink still has its wake to give, but the pump has let go of it: the row expects no second
  // write and four bytes kept.
  rig.sink.WakeWritable();
}

// A cancelled wait is no end of the source: no event is reported, nothing is read, and the pump
// must ask again, which ExpectWaitsMatchState checks.
void ReadWaitCancelled(Rig& rig) {
  rig.Connect();
  rig.source.CancelWaits();
}

void WriteWaitCancelled(Rig& rig) {
  NoRoom(rig);
  rig.sink.CancelWaits();
}

void WakeAfterDetach(Rig& rig) {
  rig.Connect();
  rig.pump.DetachSource();
  // The bytes remain in the source as unread, so the balance still holds with nothing taken.
  FeedQuietly(rig, "late");
  rig.source.WakeReadable();
}

void Stopped(Rig& rig) {
  rig.Connect();
  rig.pump.Stop();
  FeedQuietly(rig, "late");
  rig.source.WakeReadable();
  // Attaching after Stop must not bring the pump back to life.
  rig.pump.AttachSource(rig.source);
}

// The bytes come at 0, 5 and 10 ms, and the clock then stands at 15 ms. After 14 ms more it is 19
// ms past the last byte, and one more makes the 20. As that is 30 ms after the first byte, each
// byte must have started the delay anew.
void ThreeBytesWithShortGaps(Rig& rig) {
  rig.Connect();
  for (const char* piece : {"a", "b", "c"}) {
    rig.Send(piece);
    rig.alarm.Pass(5ms);
  }
  rig.alarm.Pass(14ms);
  EXPECT_TRUE(rig.sink.written().empty()) << "19 ms after the last byte";
  rig.alarm.Pass(1ms);
}

// The second piece brings the gathered bytes to the row's limit of four, so they go out although
// the clock has not moved.
void GatherLimitReached(Rig& rig) {
  rig.Connect();
  rig.Send("ab");
  rig.Send("cd");
}

// The end is reported at once, but "last" waits for its gap of 20 ms, so here "drained" follows
// the end, unlike in LastBytesThenEnd.
void EndWhileGathering(Rig& rig) {
  rig.Connect();
  rig.source.EndInput(kIoError);
  rig.Send("last");
  rig.source.WakeReadable();
  EXPECT_TRUE(rig.sink.written().empty());
  rig.alarm.Pass(20ms);
}

// Gathering ends after 20 ms, but the sink takes one byte. The other two then wait for the sink,
// not for another gap.
void GatheredForAFullSink(Rig& rig) {
  rig.Connect();
  rig.sink.SetRoom(1);
  rig.Send("xyz");
  rig.alarm.Pass(20ms);
}

void PacedSlice(Rig& rig) {
  rig.Connect();
  rig.Send(std::string(100, 'p'));
  ASSERT_TRUE(rig.alarm.setFor().has_value());
  EXPECT_EQ(*rig.alarm.setFor() - rig.alarm.Now(), 9375us) << "9 bytes of 10 bits at 9600 baud";
}

void SinkDetachedWhilePacing(Rig& rig) {
  rig.Connect();
  rig.Send(std::string(100, 'p'));
  rig.pump.DetachSinkHolding();
  // The alarm was set for the slice already written. When it rings there is no sink, so the 91
  // bytes must stay held.
  rig.alarm.RingLate();
}

constexpr PumpSetup kReadsOfFour{.readLimit = 4};
constexpr PumpSetup kGather20{.gatherDelay = 20ms};
// The buffer takes all 100 bytes of the pacing cases in one read, so what is left pending is due
// to the pace, not to the buffer.
constexpr PumpSetup kPaced{.capacity = 256, .paceBaud = 9600};
const std::string kNine(9, 'p');

// Each outcome reads: written, state, pending, dropped, events, reads, writes, short messages.
// Counts left out at the end stay -1 and are not checked.
INSTANTIATE_TEST_SUITE_P(
    Rows, PumpFlow,
    testing::Values(
        FlowCase{"a_request_goes_out_after_one_read_and_one_write",
                 {},
                 Request,
                 {"ping", State::AwaitingInput, 0, {}, {"drained"}, 1, 1, 1}},
        FlowCase{"bulk_is_no_short_message",
                 {.capacity = 4096},
                 Bulk,
                 {std::string(2000, 'b'), State::AwaitingInput, 0, {}, {"drained"}, 1, 1, 0}},
        FlowCase{"whole_reads_are_followed_by_more_reads_before_one_write",
                 kReadsOfFour,
                 TenBytesInReadsOfFour,
                 {"abcdefghij", State::AwaitingInput, 0, {}, {"drained"}, 3, 1}},
        FlowCase{"a_buffer_written_whole_is_filled_once_more_without_a_wait",
                 {},
                 HundredBytes,
                 {std::string(100, 'm'), State::AwaitingInput, 0, {}, {"drained"}, 2, 2, 0}},
        FlowCase{"one_wake_up_fills_the_buffer_twice_at_most",
                 {},
                 TwoHundredBytes,
                 {std::string(128, 'm'), State::AwaitingInput, 0, {}, {"drained"}, 2, 2, 0}},
        FlowCase{"a_whole_read_that_emptied_the_source_costs_one_read_more",
                 kReadsOfFour,
                 FourBytesInReadsOfFour,
                 {"abcd", State::AwaitingInput, 0, {}, {"drained"}, 2, 1}},
        FlowCase{"a_source_with_nothing_is_waited_on_again",
                 {},
                 WakeWithNothing,
                 {"", State::AwaitingInput, 0, {}, {}, 1, 0}},
        FlowCase{"attaching_waits_for_the_source_without_reading",
                 {},
                 AttachOnly,
                 {"", State::AwaitingInput, 0, {}, {}, 0, 0}},
        FlowCase{"a_partial_write_waits_for_the_sink_and_reads_nothing_meanwhile",
                 {},
                 PartialWriteThenMore,
                 {"abcdefghXYZ", State::AwaitingInput, 0, {}, {"drained", "drained"}, 2, 3}},
        FlowCase{"a_sink_with_no_room_is_waited_on", {}, NoRoom, {"", State::AwaitingOutput, 3, {}, {}, 1, 1, 0}},
        FlowCase{"a_wake_of_a_sink_still_full_waits_again",
                 {},
                 NoRoomAfterAWake,
                 {"", State::AwaitingOutput, 3, {}, {}, 1, 2}},
        FlowCase{"back_pressure_takes_one_buffer_and_no_more",
                 {.capacity = 16, .readLimit = 4},
                 BackPressure,
                 {"", State::AwaitingOutput, 16, {}, {}, 4, 1}},
        FlowCase{"the_sources_last_bytes_go_out_before_its_end_is_reported",
                 {},
                 LastBytesThenEnd,
                 {"bye", State::Idle, 0, {}, {"drained", Ended(kEof)}, 2, 1}},
        FlowCase{
            "a_read_failure_is_reported_as_the_end", {}, ReadFails, {"", State::Idle, 0, {}, {Ended(kIoError)}, 1, 0}},
        FlowCase{
            "a_failed_wait_is_reported_as_the_end", {}, WaitFails, {"", State::Idle, 0, {}, {Ended(kIoError)}, 0, 0}},
        FlowCase{"a_peer_that_closes_mid_write_is_reported_and_the_rest_held",
                 {},
                 PeerClosesMidWrite,
                 {"abc", State::AwaitingSink, 7, {}, {SinkFailed(kBrokenPipe)}, 1, 2}},
        FlowCase{"the_bridge_drops_what_a_failed_peer_left",
                 {},
                 PeerClosesThenDropped,
                 {"abc", State::AwaitingInput, 0, Dropped(DropReason::NoConnection, 7), {SinkFailed(kBrokenPipe)}}},
        FlowCase{"without_a_sink_bytes_are_held_and_the_source_paused",
                 {},
                 HeldUntilASinkComes,
                 {"heldmore", State::AwaitingInput, 0, {}, {"drained", "drained"}, 2, 2}},
        FlowCase{"a_held_byte_waits_as_long_as_no_sink_comes",
                 {},
                 HeldForNoSink,
                 {"", State::AwaitingSink, 1, {}, {}, 1, 0, 0}},
        FlowCase{"without_a_sink_bytes_are_dropped_and_counted",
                 {},
                 DroppedForNoSink,
                 {"", State::AwaitingInput, 0, Dropped(DropReason::NoProgram, 8), {}, 2, 0}},
        FlowCase{"bytes_for_a_sink_that_is_coming_are_held_for_it",
                 {},
                 HeldForAComingSink,
                 {"early", State::AwaitingInput, 0, {}, {"drained"}, 1, 1}},
        FlowCase{"detaching_the_sink_drops_what_waits_for_it",
                 {},
                 SinkDetachedDropping,
                 {"ab", State::AwaitingInput, 0, Dropped(DropReason::ConnectFailed, 4), {}, 1, 1}},
        FlowCase{"detaching_the_sink_holding_keeps_what_waits",
                 {},
                 SinkDetachedHolding,
                 {"ab", State::AwaitingSink, 4, {}, {}, 1, 1}},
        FlowCase{"a_cancelled_read_wait_is_asked_for_again",
                 {},
                 ReadWaitCancelled,
                 {"", State::AwaitingInput, 0, {}, {}, 0, 0}},
        FlowCase{"a_cancelled_write_wait_is_asked_for_again",
                 {},
                 WriteWaitCancelled,
                 {"", State::AwaitingOutput, 3, {}, {}, 1, 1}},
        FlowCase{"a_wake_after_the_source_was_detached_reads_nothing",
                 {},
                 WakeAfterDetach,
                 {"", State::Idle, 0, {}, {}, 0, 0}},
        FlowCase{"stop_ends_every_wait_for_good", {}, Stopped, {"", State::Stopped, 0, {}, {}, 0, 0}},
        FlowCase{"gathering_holds_bytes_until_the_line_is_quiet",
                 kGather20,
                 ThreeBytesWithShortGaps,
                 {"abc", State::AwaitingInput, 0, {}, {"drained"}, 3, 1, 0}},
        FlowCase{"the_gather_limit_releases_at_once",
                 {.gatherLimit = 4, .gatherDelay = 20ms},
                 GatherLimitReached,
                 {"abcd", State::AwaitingInput, 0, {}, {"drained"}, 2, 1}},
        FlowCase{"a_source_that_ends_while_gathering_still_releases_at_the_gap",
                 kGather20,
                 EndWhileGathering,
                 {"last", State::Idle, 0, {}, {Ended(kIoError), "drained"}, 2, 1}},
        FlowCase{"gathered_bytes_for_a_full_sink_wait_for_it",
                 kGather20,
                 GatheredForAFullSink,
                 {"x", State::AwaitingOutput, 2, {}, {}, 1, 1}},
        FlowCase{"pacing_hands_out_a_slice_then_waits_for_the_line",
                 kPaced,
                 PacedSlice,
                 {kNine, State::Pacing, 91, {}, {}, 1, 1}},
        FlowCase{"a_sink_detached_while_pacing_holds_the_rest",
                 kPaced,
                 SinkDetachedWhilePacing,
                 {kNine, State::AwaitingSink, 91, {}, {}, 1, 1}}),
    [](const auto& row) { return row.param.name; });

// Paces `total` bytes through the pump, ringing each alarm `late` after its
// time; returns when the last bytes were handed to the sink.
std::chrono::microseconds PacedTime(unsigned baud, std::size_t total, std::chrono::microseconds late) {
  // The buffer takes all bytes of the cases at once, so the pace is the one thing that holds them
  // back.
  Rig rig(PumpSetup{.capacity = 4096, .paceBaud = baud});
  rig.Connect();
  const auto start = rig.alarm.Now();
  rig.Send(Bytes(total, 0x55));
  // Also ends when no alarm is left to ring, so a pump that stops setting alarms fails the check
  // below instead of looping for good.
  while (rig.sink.written().size() < total && rig.alarm.RingLate(late)) {
  }
  EXPECT_EQ(rig.sink.written().size(), total);
  ExpectBalanced(rig);
  // Measured to the moment the last slice is handed over, not to the end of its line time.
  return std::chrono::duration_cast<std::chrono::microseconds>(rig.alarm.Now() - start);
}

struct PaceCase {
  std::string name;
  unsigned baud;
  std::size_t bytes;
  std::chrono::microseconds late;
  std::chrono::microseconds expected;  // the line time of all the bytes
};

void PrintTo(const PaceCase& row, std::ostream* out) { *out << row.name; }

class PumpPacing : public testing::TestWithParam<PaceCase> {};

// The last slice leaves within a slice or two of the end of the line time
// (10 bits per byte), however late the alarms ring: lateness is made up.
TEST_P(PumpPacing, WritesAtTheLineRate) {
  const PaceCase& row = GetParam();
  const auto took = PacedTime(row.baud, row.bytes, row.late);
  // In microseconds, so 25 ms either way. For 960 bytes at 9600 baud in slices of nine, the last
  // slice is the 107th and leaves at 993.75 ms. If lateness were not made up, 106 alarms of 15 ms
  // each would add about 1.6 s.
  EXPECT_NEAR(static_cast<double>(took.count()), static_cast<double>(row.expected.count()), 25000.0);
}

INSTANTIATE_TEST_SUITE_P(Rows, PumpPacing,
                         testing::Values(PaceCase{"one_second_at_9600", 9600, 960, 0us, 1s},
                                         PaceCase{"late_alarms_are_made_up", 9600, 960, 15ms, 1s},
                                         PaceCase{"twice_the_rate_half_the_time", 19200, 960, 0us, 500ms}),
                         [](const auto& row) { return row.param.name; });

TEST(PumpPacingRate, FollowsTheRateTheProgramSets) {
  Rig rig(PumpSetup{.capacity = 4096, .paceBaud = 9600});
  rig.Connect();
  rig.Send(Bytes(1000, 0x55));
  EXPECT_EQ(rig.sink.written().size(), 9U);
  // The alarm for the first slice still stands. When it rings the pump takes the new rate: 115200
  // baud is 11520 bytes a second, so 115 whole bytes fit into 10 ms, as nine did at 9600.
  rig.baud = 115200;
  rig.alarm.RingLate();
  EXPECT_EQ(rig.sink.written().size(), 9U + 115U) << "a slice at the new rate";
  ExpectBalanced(rig);
}

// Nine of the first 100 bytes are written and 91 dropped. The next nine must go out at once,
// without an alarm; if the old line time still counted, the sink would stay at nine.
TEST(PumpPacingRate, DroppingStartsTheLineAfresh) {
  Rig rig(PumpSetup{.capacity = 4096, .paceBaud = 9600});
  rig.Connect();
  rig.Send(Bytes(100, 0x55));
  rig.pump.DetachSinkDropping(DropReason::NoProgram);
  rig.pump.AttachSink(rig.sink);
  rig.Send(Bytes(100, 0x66));
  EXPECT_EQ(rig.sink.written().size(), 18U) << "the new bytes need not wait for the dropped ones' line time";
  ExpectBalanced(rig);
}

// Random schedules: bytes arrive in random pieces, the sink takes random
// amounts, the source and the sink come and go (holding), alarms ring late.
// Whatever happens, every byte arrives once and in order, and the counters
// balance after each step.
struct ScheduleCase {
  std::string name;
  PumpSetup setup;
  // Fixed for each row, so a failing schedule fails again at the same step with the same standard
  // library.
  unsigned seed;
  // At least 1, because the test subtracts one from it without a sign.
  std::size_t maxPiece;  // most bytes fed at once
  std::size_t maxRoom;   // most room given at once
};

void PrintTo(const ScheduleCase& row, std::ostream* out) { *out << row.name; }

class PumpSchedule : public testing::TestWithParam<ScheduleCase> {};

TEST_P(PumpSchedule, DeliversEveryByteOnceInOrder) {
  const ScheduleCase& row = GetParam();
  Rig rig(row.setup);
  rig.Connect();
  std::mt19937 random(row.seed);
  // Both ends are included, so upTo(7) picks among eight actions, and a room of 0 can come up too.
  const auto upTo = [&random](std::size_t most) { return std::uniform_int_distribution<std::size_t>(0, most)(random); };
  bool sourceOn = true;
  bool sinkOn = true;
  for (int step = 0; step < 3000; ++step) {
    switch (upTo(7)) {
      case 0:
      case 1: {
        const std::size_t count = 1 + upTo(row.maxPiece - 1);
        // Both sequences start at the same offset, as `fed` grows only afterwards. All pieces
        // together thus form one unbroken sequence: after ten bytes, the next piece begins with 10
        // * 7 + 3 = 73.
        rig.source.Feed(Sequence(count, rig.fed.size()));
        const Bytes piece = Sequence(count, rig.fed.size());
        rig.fed.insert(rig.fed.end(), piece.begin(), piece.end());
        rig.source.WakeReadable();
        break;
      }
      case 2:
        rig.sink.SetRoom(upTo(row.maxRoom));
        rig.sink.WakeWritable();
        break;
      case 3:
        rig.alarm.RingLate(std::chrono::microseconds(upTo(3000)));
        break;
      case 4:
        rig.alarm.Pass(std::chrono::microseconds(upTo(5000)));
        break;
      case 5:
        if (sinkOn) {
          // Holding, not dropping: a dropped byte would break the check at the end that all
          // arrive.
          rig.pump.DetachSinkHolding();
        } else {
          rig.pump.AttachSink(rig.sink);
        }
        // Mirrors what the pump has, so attaching and detaching take turns and the end of the test
        // knows what to put back.
        sinkOn = !sinkOn;
        break;
      case 6:
        if (sourceOn) {
          rig.pump.DetachSource();
        } else {
          rig.pump.AttachSource(rig.source);
        }
        sourceOn = !sourceOn;
        break;
      default:
        // Cancelled waits must be asked for again, at any point of the schedule.
        rig.source.CancelWaits();
        break;
    }
    ExpectBalanced(rig);
    ExpectWaitsMatchState(rig);
    // The checks above do not stop the test by themselves. Ending at the first bad step names it
    // and spares thousands of failures that follow from it.
    if (testing::Test::HasFailure()) FAIL() << "at step " << step;
  }
  // Open everything up and let the rest flow.
  if (!sinkOn) rig.pump.AttachSink(rig.sink);
  if (!sourceOn) rig.pump.AttachSource(rig.source);
  rig.sink.SetRoom(FakeStream::kUnlimited);
  // Each turn wakes whatever the pump may be waiting for: the sink, the source or the alarm. The
  // bound makes a stuck pump fail the check below instead of hanging the test.
  for (int turn = 0; turn < 10000 && rig.sink.written().size() < rig.fed.size(); ++turn) {
    rig.sink.WakeWritable();
    rig.source.WakeReadable();
    rig.alarm.RingLate();
  }
  // Compares the contents, not just the counts: bytes that were swapped, or one lost and another
  // doubled, would still balance.
  EXPECT_EQ(rig.sink.written(), rig.fed) << "every byte once, in order";
  EXPECT_EQ(rig.pump.counters().DroppedTotal(), 0U);
  ExpectBalanced(rig);
}

// After the setup come the seed, the largest piece and the largest room. The rows let different
// limits bind: a buffer of 8 with reads of 3, a sink that takes at most 7 bytes against pieces of
// up to 100, a gather limit of 12 with a 2 ms delay, and a paced line.
INSTANTIATE_TEST_SUITE_P(
    Rows, PumpSchedule,
    testing::Values(ScheduleCase{"small_buffer_small_pieces", {.capacity = 8, .readLimit = 3}, 1, 5, 4},
                    ScheduleCase{"pty_like_reads_into_a_socket", {.capacity = 64, .readLimit = 16}, 2, 40, 200},
                    ScheduleCase{"socket_reads_into_a_slow_port", {.capacity = 64}, 3, 100, 7},
                    ScheduleCase{"gathering", {.capacity = 32, .gatherLimit = 12, .gatherDelay = 2ms}, 4, 6, 20},
                    ScheduleCase{"pacing", {.capacity = 48, .paceBaud = 19200}, 5, 30, 30}),
    [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace test
}  // namespace brisko::hub
