#pragma once
// One relay direction of a bridge: bytes read from a source pass through one
// fixed buffer to a sink.
//
// Back-pressure: the source is read only while the buffer has room, so a
// sink that backs up stops the reads of its source instead of growing
// anything. The buffer is refilled from the front only once the writer has
// emptied it, which costs no copies.
//
// Speculative I/O: each wake-up is costly (a context switch, and one more
// for the peer it wakes), so the pump moves as much as it can per wake-up.
// Once a read completes it keeps reading without waiting until the source
// has nothing more or the buffer is full, and writes what it gathered in one
// call; a write is tried at once and only waits when the sink is full. Both
// streams are switched to non-blocking mode when attached, so these tries
// never block the loop.
//
// The bridge attaches and detaches source and sink as the port is held and
// the TCP connection comes and goes. Without a sink the pump either holds
// what it read (up to the buffer, then pauses) or drops it and keeps
// reading; dropped bytes are counted. Optional: gathering (Gatherer) and
// pacing (Pacer) of the writes. Source and sink are asio streams that the
// bridge owns and closes; after a close their operations end with
// operation_aborted, which is not a failure.

#include <asio/buffer.hpp>
#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "Gatherer.h"
#include "Pacer.h"

namespace brisko::hub {

enum class WithoutSink { Hold, Drop };

template <class Source, class Sink>
class Pump {
 public:
  using Clock = std::chrono::steady_clock;

  struct Events {
    std::function<void(const std::error_code&)> sourceEnded;  // end of data or read failure
    std::function<void(const std::error_code&)> sinkFailed;
    std::function<void()> drained;  // the buffer became empty after a write
    // Asked before bytes are dropped for want of a sink: true keeps them,
    // because a sink is about to be attached (its attach event is still queued).
    std::function<bool()> sinkComing;
  };

  Pump(asio::io_context& io, std::size_t capacity, std::size_t gatherLimit, std::chrono::milliseconds gatherDelay,
       Events events)
      : buffer_(std::make_unique<char[]>(capacity)),
        capacity_(capacity),
        gatherLimit_(gatherLimit),
        gatherer_(gatherDelay),
        timer_(io),
        events_(std::move(events)) {}

  // Paces the writes at the rate `lineBaud` gives at each write.
  void Pace(std::function<unsigned()> lineBaud) {
    lineBaud_ = std::move(lineBaud);
    pacer_.emplace(lineBaud_());
  }

  // nullptr: stop reading (a read under way ends when its stream is closed or cancelled).
  void SetSource(Source* source) {
    source_ = source;
    sourceDry_ = false;
    MakeNonBlocking(source_);
    Kick();
  }

  void SetSink(Sink* sink, WithoutSink without = WithoutSink::Hold) {
    sink_ = sink;
    without_ = without;
    MakeNonBlocking(sink_);
    if (sink_ == nullptr && without_ == WithoutSink::Drop) Discard();
    Kick();
  }

  // Bytes read and not yet written.
  std::size_t Pending() const { return end_ - begin_; }

  // The count of bytes dropped since the last call.
  std::uint64_t TakeDropped() { return std::exchange(dropped_, 0); }

  // Ends the pump's own waits; the bridge closes the streams.
  void Stop() {
    source_ = nullptr;
    sink_ = nullptr;
    timer_.cancel();
    timerArmed_ = false;
  }

 private:
  // Only the stream's own flag makes its synchronous calls return
  // would_block instead of waiting; where it cannot be set they are skipped.
  template <class Stream>
  static void MakeNonBlocking(Stream* stream) {
    std::error_code ignored;
    if (stream != nullptr) stream->non_blocking(true, ignored);
  }

  static bool WouldBlock(const std::error_code& error) {
    return error == asio::error::would_block || error == asio::error::try_again;
  }

  // Reading can bring bytes for the writer, and writing make room for the
  // reader: go round until neither moves anything. One side is always a pty,
  // which runs dry or full within a few calls, so this ends soon.
  void Kick() {
    for (std::uint64_t before = moved_ + 1; before != moved_;) {
      before = moved_;
      TryRead();
      TryWrite();
    }
  }

  void Discard() {
    if (writing_) {
      discardAfterWrite_ = true;
      return;
    }
    dropped_ += end_ - begin_;
    begin_ = released_ = end_;
    // Nothing waits any more: the line starts afresh with the next bytes.
    if (pacer_) pacer_.emplace(pacer_->baud());
  }

  // Rewinding is safe only while no read or write holds a pointer into the buffer.
  void RewindIfEmpty() {
    if (begin_ == end_ && !reading_ && !writing_) begin_ = released_ = end_ = 0;
  }

  // asio waits for readiness edge-triggered: a source left holding bytes
  // (the buffer filled first) may never signal again, so it is read here
  // before any wait. A failure met here is met again by the waiting read,
  // which reports it from the loop.
  void TryRead() {
    if (reading_ || source_ == nullptr) return;
    if (!sourceDry_) static_cast<void>(ReadAhead());
    RewindIfEmpty();
    if (end_ == capacity_) return;  // back-pressure: wait for the writer to empty the buffer
    reading_ = true;
    const std::size_t at = end_;
    source_->async_read_some(asio::buffer(buffer_.get() + at, capacity_ - at),
                             [this, at](const std::error_code& error, std::size_t count) {
                               reading_ = false;
                               if (count > 0) Accept(at, count);
                               const std::error_code ended = error ? error : ReadAhead();
                               if (ended && ended != asio::error::operation_aborted) {
                                 events_.sourceEnded(ended);
                                 return;
                               }
                               Kick();
                             });
  }

  // Takes what the source holds (a pty gives at most about 4 KiB a read)
  // without waiting, up to a buffer's worth so that other bridges get their
  // turn. Returns a failure of the source; running dry is none.
  std::error_code ReadAhead() {
    sourceDry_ = false;
    for (std::size_t budget = capacity_; source_ != nullptr && source_->non_blocking() && budget > 0;) {
      RewindIfEmpty();
      if (end_ == capacity_) break;
      const std::size_t at = end_;
      std::error_code error;
      const std::size_t count =
          source_->read_some(asio::buffer(buffer_.get() + at, std::min(capacity_ - at, budget)), error);
      if (count > 0) {
        budget -= count;
        Accept(at, count);
      }
      if (WouldBlock(error)) {
        sourceDry_ = true;
        break;
      }
      if (error && error != asio::error::interrupted) return error;
    }
    return {};
  }

  // Bytes landed at [at, at + count); `at` is end_ since nothing else appends.
  void Accept(std::size_t at, std::size_t count) {
    if (sink_ == nullptr && without_ == WithoutSink::Drop && !(events_.sinkComing && events_.sinkComing())) {
      dropped_ += count;
      return;
    }
    end_ = at + count;
    moved_ += count;
    const auto now = Clock::now();
    gatherer_.Arrived(now);
    if (!gatherer_.gathers() || end_ - released_ >= gatherLimit_ || end_ == capacity_) {
      released_ = end_;
    } else {
      ArmTimer(gatherer_.ReleaseAt());
    }
  }

  // Writes what may go now until the sink is full, then waits for it. A
  // failure is left to the waiting write, which meets it again and reports
  // it from the loop: never from inside the bridge's call that attached a
  // stream.
  void TryWrite() {
    while (!writing_ && sink_ != nullptr && released_ != begin_) {
      const auto now = Clock::now();
      std::size_t count = released_ - begin_;
      if (pacer_) {
        pacer_->SetBaud(lineBaud_());
        count = pacer_->Allowance(now, count);
        if (count == 0) {
          ArmTimer(pacer_->ReadyAt());
          return;
        }
      }
      std::error_code error;
      const std::size_t written =
          sink_->non_blocking() ? sink_->write_some(asio::buffer(buffer_.get() + begin_, count), error) : 0;
      if (written == 0) {
        if (error == asio::error::interrupted) continue;
        WriteWhenReady(now, count);
        return;
      }
      Wrote(now, written);
      if (begin_ == end_) {
        if (events_.drained) events_.drained();
        return;
      }
    }
  }

  void WriteWhenReady(Clock::time_point now, std::size_t count) {
    writing_ = true;
    sink_->async_write_some(asio::buffer(buffer_.get() + begin_, count),
                            [this, now](const std::error_code& error, std::size_t written) {
                              writing_ = false;
                              Wrote(now, written);
                              if (std::exchange(discardAfterWrite_, false)) Discard();
                              if (error && error != asio::error::operation_aborted) {
                                events_.sinkFailed(error);
                                return;
                              }
                              if (begin_ == end_ && events_.drained) events_.drained();
                              Kick();
                            });
  }

  // Books `written` bytes that left at `now`.
  void Wrote(Clock::time_point now, std::size_t written) {
    begin_ += written;
    moved_ += written;
    if (pacer_ && written > 0) pacer_->Sent(now, written, released_ - begin_);
  }

  // One timer serves both the gathering gap and the pacing wait; it is only
  // moved earlier, never pushed back on each arrival: when it fires late for
  // the gap it simply waits the rest.
  void ArmTimer(Clock::time_point at) {
    if (timerArmed_ && timerAt_ <= at) return;
    timerArmed_ = true;
    timerAt_ = at;
    timer_.expires_at(at);
    timer_.async_wait([this](const std::error_code& error) {
      if (error == asio::error::operation_aborted) return;  // re-armed or stopped
      timerArmed_ = false;
      OnTimer();
    });
  }

  void OnTimer() {
    if (released_ != end_) {
      const auto now = Clock::now();
      if (gatherer_.Released(now)) {
        released_ = end_;
      } else {
        ArmTimer(gatherer_.ReleaseAt());
      }
    }
    Kick();
  }

  std::unique_ptr<char[]> buffer_;
  const std::size_t capacity_;
  const std::size_t gatherLimit_;
  // Data lies in [begin_, end_); [begin_, released_) may be written now.
  std::size_t begin_ = 0;
  std::size_t released_ = 0;
  std::size_t end_ = 0;
  bool reading_ = false;
  bool writing_ = false;
  bool discardAfterWrite_ = false;
  bool sourceDry_ = false;  // the last read without waiting found nothing more
  std::uint64_t moved_ = 0;  // bytes taken in and written out, to tell progress
  std::uint64_t dropped_ = 0;

  Source* source_ = nullptr;
  Sink* sink_ = nullptr;
  WithoutSink without_ = WithoutSink::Hold;

  Gatherer gatherer_;
  std::optional<Pacer> pacer_;
  std::function<unsigned()> lineBaud_;
  asio::steady_timer timer_;
  bool timerArmed_ = false;
  Clock::time_point timerAt_{};

  Events events_;
};

}  // namespace brisko::hub
