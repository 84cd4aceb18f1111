#pragma once
// One relay direction of a bridge: bytes read from a source pass through one
// fixed buffer to a sink.
//
// Back-pressure: the source is read only while the buffer has room, so a
// sink that backs up stops the reads of its source instead of growing
// anything. The buffer is refilled from the front only once the writer has
// emptied it, which costs no copies.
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
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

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
    Kick();
  }

  void SetSink(Sink* sink, WithoutSink without = WithoutSink::Hold) {
    sink_ = sink;
    without_ = without;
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
  void Kick() {
    TryRead();
    TryWrite();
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

  void TryRead() {
    if (reading_ || source_ == nullptr) return;
    // Rewinding is safe only while no read or write holds a pointer into the buffer.
    if (begin_ == end_ && !writing_) begin_ = released_ = end_ = 0;
    if (end_ == capacity_) return;  // back-pressure: wait for the writer to empty the buffer
    reading_ = true;
    const std::size_t at = end_;
    source_->async_read_some(asio::buffer(buffer_.get() + at, capacity_ - at),
                             [this, at](const std::error_code& error, std::size_t count) {
                               reading_ = false;
                               if (count > 0) Accept(at, count);
                               if (error && error != asio::error::operation_aborted) {
                                 events_.sourceEnded(error);
                                 return;
                               }
                               Kick();
                             });
  }

  // Bytes landed at [at, at + count); `at` is end_ since nothing else appends.
  void Accept(std::size_t at, std::size_t count) {
    if (sink_ == nullptr && without_ == WithoutSink::Drop) {
      dropped_ += count;
      return;
    }
    end_ = at + count;
    const auto now = Clock::now();
    gatherer_.Arrived(now);
    if (!gatherer_.gathers() || end_ - released_ >= gatherLimit_ || end_ == capacity_) {
      released_ = end_;
    } else {
      ArmTimer(gatherer_.ReleaseAt());
    }
  }

  void TryWrite() {
    if (writing_ || sink_ == nullptr || released_ == begin_) return;
    std::size_t count = released_ - begin_;
    if (pacer_) {
      const auto now = Clock::now();
      pacer_->SetBaud(lineBaud_());
      count = pacer_->Allowance(now, count);
      if (count == 0) {
        ArmTimer(pacer_->ReadyAt());
        return;
      }
    }
    writing_ = true;
    sink_->async_write_some(asio::buffer(buffer_.get() + begin_, count),
                            [this, now = Clock::now()](const std::error_code& error, std::size_t written) {
                              writing_ = false;
                              begin_ += written;
                              if (pacer_ && written > 0) pacer_->Sent(now, written, released_ - begin_);
                              if (std::exchange(discardAfterWrite_, false)) Discard();
                              if (error && error != asio::error::operation_aborted) {
                                events_.sinkFailed(error);
                                return;
                              }
                              if (begin_ == end_ && events_.drained) events_.drained();
                              Kick();
                            });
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
    TryWrite();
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
