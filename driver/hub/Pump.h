#pragma once
// One relay direction of a bridge: bytes read from a source pass through one
// fixed buffer to a sink.
//
// A direction is either taking bytes in or putting them out, never both:
// it reads only while its buffer is empty (or gathering), and once bytes are
// released it writes them all before it reads again. A sink that backs up
// therefore stops the reads of its source (back-pressure) and nothing grows;
// the bytes wait in the kernel's buffers instead. Nothing in flight ever
// points into the buffer (the streams are only asked for readiness), so it
// is refilled from the front whenever it empties, without copies.
//
// Each wake-up moves as much as it can: a readable source is read until it
// must wait or the buffer is full, and what came is written at once, without
// waiting first; only a full sink is waited for. A buffer written out whole
// while the source still holds more is filled once more in the same wake-up,
// without a wait in between: a wait asked for a source known to be readable
// costs the event loop a re-arm and a turn for nothing. Once, so that other
// bridges get their turn. A short read means the
// source is empty for now, so its bytes go out before any further read: a
// single request reaches the other side after one read and one write.
//
// States and what moves a direction on (anything else leaves it as it is):
//
//   Idle            no source, nothing pending
//     source attached ............................. AwaitingInput
//   AwaitingInput   nothing pending; the source is waited on
//     source readable: read; bytes came ........... put out (see below)
//     source detached ............................. Idle
//   Gathering       bytes held back until the source has been quiet for the
//                   gathering delay; the source is waited on, the alarm set
//     source readable: read; the gather limit or
//       the buffer filled ......................... put out
//     alarm, quiet for the whole delay ............ put out
//   AwaitingSink    bytes pending, no sink, held for one; the source is not read
//     sink attached ............................... put out
//   AwaitingOutput  the sink is full; it is waited on
//     sink writable ............................... put out
//   Pacing          the line is busy at the program's baud rate; the alarm is set
//     alarm ....................................... put out
//   Stopped         Stop() was called; nothing moves any more
//
// "Put out" writes until the buffer is empty (then AwaitingInput, or Idle
// without a source), the sink is full (AwaitingOutput), pacing makes it
// wait (Pacing), or there is no sink: the bytes are held (AwaitingSink) or,
// when the bridge said so, dropped and counted (then AwaitingInput). A sink
// detached while bytes are pending takes the direction to AwaitingSink, or
// drops them. A source that ends or fails is detached and reported; what it
// gave before still goes out. A sink that fails is detached (holding) and
// reported; the bridge then decides what becomes of the bytes.
//
// The bridge learns of ends, failures and an emptied buffer through Events,
// always after the pump has settled: a handler may attach or detach streams
// at once. Streams and the alarm belong to the bridge; the bridge cancels
// their waits when it closes them, and a cancelled wait is not a failure.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

#include "Alarm.h"
#include "ByteStream.h"
#include "FlowCounters.h"
#include "Gatherer.h"
#include "Pacer.h"

namespace brisko::hub {

class Pump {
 public:
  using Clock = Alarm::Clock;

  enum class State { Idle, AwaitingInput, Gathering, AwaitingSink, AwaitingOutput, Pacing, Stopped };

  struct Events {
    std::function<void(const std::error_code&)> sourceEnded;  // end of data (eof) or read failure
    std::function<void(const std::error_code&)> sinkFailed;
    std::function<void()> drained;  // a write emptied the buffer
    // Asked before bytes are dropped for want of a sink: true holds them
    // instead, because a sink is about to be attached.
    std::function<bool()> sinkComing;
    // A short message went through at once (a read that emptied the
    // source brought it, and all of it was written): an answer may follow.
    std::function<void()> shortMessage;
    // Bytes that left the buffer since the last report, written or
    // dropped: what a source that wants to hear of it may count as gone.
    std::function<void(std::uint64_t)> passed;
  };

  // The most bytes a message may have to count as short: serial requests
  // and answers are a few bytes to a few hundred, bulk moves kilobytes.
  static constexpr std::size_t kShortMessage = 1024;

  struct Sizes {
    std::size_t capacity;     // the fixed buffer
    std::size_t gatherLimit;  // gathered bytes go once this many are held
  };

  Pump(Alarm& alarm, Sizes sizes, std::chrono::milliseconds gatherDelay, Events events);
  Pump(const Pump&) = delete;
  Pump& operator=(const Pump&) = delete;

  // Paces the writes at the rate that `lineBaud` gives at each write.
  void Pace(std::function<unsigned()> lineBaud);

  void AttachSource(ByteStream& source);
  // Stops reading; bytes already taken still go out.
  void DetachSource();
  void AttachSink(ByteStream& sink);
  // Without a sink, bytes wait for the next one; the source is read until some do.
  void DetachSinkHolding();
  // Without a sink, bytes are dropped and counted under `why`, those pending included.
  void DetachSinkDropping(DropReason why);
  // Ends the pump's own waits for good; the bridge closes the streams.
  void Stop();
  // `bytes` that the sink took were lost there after all (what the kernel
  // still held when the program or the link went): they count as dropped
  // under `why` instead of delivered.
  void Recall(std::uint64_t bytes, DropReason why);

  State state() const { return state_; }
  // Bytes taken and neither delivered nor dropped yet.
  std::size_t Pending() const { return end_ - begin_; }
  const FlowCounters& counters() const { return counters_; }
  // Counts `bytes` as taken and dropped for `why` before they reached the
  // pump (the port keeper's, while no hub ran), keeping the counters' sum.
  void CountDropped(DropReason why, std::uint64_t bytes);

 private:
  enum class WithoutSink { Hold, Drop };

  void OnReadable(const std::error_code& error);
  void OnWritable(const std::error_code& error);
  void OnAlarm();

  bool TakeIn();
  void AfterInput();
  void PutOut();
  void AwaitInput();
  void Drop();
  void SetAlarm(Clock::time_point at);
  void Report();

  // Left uninitialised: its pages cost no memory until bytes pass through them.
  std::unique_ptr<std::byte[]> buffer_;  // NOLINT(modernize-avoid-c-arrays): the owner of a raw buffer
  const Sizes sizes_;
  // Pending bytes lie in [begin_, end_).
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  State state_ = State::Idle;
  FlowCounters counters_;

  ByteStream* source_ = nullptr;
  ByteStream* sink_ = nullptr;
  WithoutSink withoutSink_ = WithoutSink::Hold;
  DropReason dropReason_ = DropReason::NoConnection;

  Gatherer gatherer_;
  std::optional<Pacer> pacer_;
  std::function<unsigned()> lineBaud_;
  Alarm& alarm_;
  std::optional<Clock::time_point> alarmAt_;  // while the alarm is set

  const ByteStream::Wake onReadable_;
  const ByteStream::Wake onWritable_;
  Events events_;
  // Found while settling, reported once settled.
  std::error_code sourceEnd_;
  std::error_code sinkFailure_;
  bool drained_ = false;
  bool shortMessage_ = false;
  std::uint64_t passed_ = 0;
  // The last read filled the buffer before the source ran dry.
  bool sourceHoldsMore_ = false;
  // This wake-up may still read one more buffer once the one it had is out.
  bool refillDue_ = false;
};

}  // namespace brisko::hub
