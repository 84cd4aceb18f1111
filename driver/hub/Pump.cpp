#include "Pump.h"

#include <algorithm>
#include <asio/error.hpp>
#include <utility>

namespace brisko::hub {

Pump::Pump(Alarm& alarm, Sizes sizes, std::chrono::milliseconds gatherDelay, Events events)
    : buffer_(std::make_unique_for_overwrite<std::byte[]>(sizes.capacity)),  // NOLINT(modernize-avoid-c-arrays)
      sizes_(sizes),
      gatherer_(gatherDelay),
      alarm_(alarm),
      onReadable_([this](const std::error_code& error) { OnReadable(error); }),
      onWritable_([this](const std::error_code& error) { OnWritable(error); }),
      events_(std::move(events)) {
  alarm_.Bind([this] { OnAlarm(); });
}

void Pump::Pace(std::function<unsigned()> lineBaud) {
  lineBaud_ = std::move(lineBaud);
  pacer_.emplace(lineBaud_());
}

void Pump::AttachSource(ByteStream& source) {
  if (state_ == State::Stopped) return;
  source_ = &source;
  if (state_ == State::Idle || state_ == State::AwaitingInput) AwaitInput();
  if (state_ == State::Gathering) source_->AwaitReadable(onReadable_);
}

void Pump::DetachSource() {
  source_ = nullptr;
  sourceHoldsMore_ = false;
  if (state_ == State::AwaitingInput) state_ = State::Idle;
}

void Pump::AttachSink(ByteStream& sink) {
  if (state_ == State::Stopped) return;
  sink_ = &sink;
  if (state_ == State::AwaitingSink) PutOut();
  Report();
}

void Pump::DetachSinkHolding() {
  sink_ = nullptr;
  withoutSink_ = WithoutSink::Hold;
  if (state_ == State::AwaitingOutput || state_ == State::Pacing) state_ = State::AwaitingSink;
}

void Pump::CountDropped(DropReason why, std::uint64_t bytes) {
  counters_.taken += bytes;
  counters_.dropped.at(static_cast<std::size_t>(why)) += bytes;
}

void Pump::DetachSinkDropping(DropReason why) {
  sink_ = nullptr;
  withoutSink_ = WithoutSink::Drop;
  dropReason_ = why;
  if (state_ == State::Stopped || Pending() == 0) return;
  Drop();
  AwaitInput();
  Report();
}

void Pump::Stop() {
  state_ = State::Stopped;
  source_ = nullptr;
  sink_ = nullptr;
  alarmAt_.reset();
  alarm_.Cancel();
}

void Pump::Recall(std::uint64_t bytes, DropReason why) {
  const std::uint64_t lost = std::min(bytes, counters_.delivered);
  counters_.delivered -= lost;
  counters_.dropped.at(static_cast<std::size_t>(why)) += lost;
}

// A cancelled wait is asked for again when the direction still waits for
// its stream: the bridge cancels the pty's waits at each close, and a
// program that opens the port again at once finds the direction waiting.
void Pump::OnReadable(const std::error_code& error) {
  const bool waiting = state_ == State::AwaitingInput || state_ == State::Gathering;
  if (!waiting || source_ == nullptr) return;
  if (error == asio::error::operation_aborted) {
    source_->AwaitReadable(onReadable_);
    return;
  }
  refillDue_ = true;
  const std::uint64_t before = counters_.taken;
  bool emptied = false;
  if (error) {
    sourceEnd_ = error;
    source_ = nullptr;
  } else {
    emptied = TakeIn();
  }
  AfterInput();
  shortMessage_ = emptied && state_ == State::AwaitingInput && counters_.taken - before <= kShortMessage;
  Report();
}

void Pump::OnWritable(const std::error_code& error) {
  if (state_ != State::AwaitingOutput || sink_ == nullptr) return;
  if (error == asio::error::operation_aborted) {
    sink_->AwaitWritable(onWritable_);
    return;
  }
  refillDue_ = true;
  if (error) {
    sinkFailure_ = error;
    sink_ = nullptr;
    state_ = State::AwaitingSink;
  } else {
    PutOut();
  }
  Report();
}

void Pump::OnAlarm() {
  alarmAt_.reset();
  if (state_ == State::Pacing) {
    PutOut();
  } else if (state_ == State::Gathering) {
    if (gatherer_.Released(alarm_.Now())) {
      PutOut();
    } else {
      SetAlarm(gatherer_.ReleaseAt());
    }
  }
  Report();
}

// Reads until the source must wait, ends, or the buffer is full: one
// wake-up takes all the source holds, up to a buffer, so other bridges get
// their turn. True when the source must wait: it gave all it had.
bool Pump::TakeIn() {
  sourceHoldsMore_ = false;
  while (source_ != nullptr && end_ < sizes_.capacity) {
    const Transfer got = source_->Read({buffer_.get() + end_, sizes_.capacity - end_});
    if (got.bytes > 0) {
      end_ += got.bytes;
      counters_.taken += got.bytes;
      if (gatherer_.gathers()) gatherer_.Arrived(alarm_.Now());
    }
    if (got.ended) {
      sourceEnd_ = got.ended;
      source_ = nullptr;
    }
    if (got.mustWait) return true;
  }
  sourceHoldsMore_ = source_ != nullptr;
  return false;
}

void Pump::AfterInput() {
  if (Pending() == 0) {
    AwaitInput();
    return;
  }
  const bool gatherMore = gatherer_.gathers() && Pending() < sizes_.gatherLimit && end_ < sizes_.capacity;
  if (!gatherMore) {
    PutOut();
    return;
  }
  state_ = State::Gathering;
  if (source_ != nullptr) source_->AwaitReadable(onReadable_);
  SetAlarm(gatherer_.ReleaseAt());
}

void Pump::PutOut() {
  while (Pending() > 0) {
    if (sink_ == nullptr) {
      if (withoutSink_ == WithoutSink::Hold || (events_.sinkComing && events_.sinkComing())) {
        state_ = State::AwaitingSink;
        return;
      }
      Drop();
      break;
    }
    // Only pacing needs the time; the clock is not read otherwise.
    const auto now = pacer_ ? alarm_.Now() : Clock::time_point{};
    std::size_t count = Pending();
    if (pacer_) {
      pacer_->SetBaud(lineBaud_());
      count = pacer_->Allowance(now, count);
      if (count == 0) {
        state_ = State::Pacing;
        SetAlarm(pacer_->ReadyAt());
        return;
      }
    }
    const Transfer put = sink_->Write({buffer_.get() + begin_, count});
    begin_ += put.bytes;
    counters_.delivered += put.bytes;
    passed_ += put.bytes;
    if (pacer_ && put.bytes > 0) pacer_->Sent(now, put.bytes, Pending());
    if (put.bytes > 0 && Pending() == 0) drained_ = true;
    if (put.ended) {
      sinkFailure_ = put.ended;
      sink_ = nullptr;
      state_ = State::AwaitingSink;
      return;
    }
    if (put.mustWait) {
      state_ = State::AwaitingOutput;
      sink_->AwaitWritable(onWritable_);
      return;
    }
  }
  if (std::exchange(sourceHoldsMore_, false) && std::exchange(refillDue_, false)) {
    begin_ = end_ = 0;
    TakeIn();
    AfterInput();
    return;
  }
  AwaitInput();
}

// Nothing is pending here, so the buffer starts again from its front.
void Pump::AwaitInput() {
  begin_ = end_ = 0;
  if (source_ == nullptr) {
    state_ = State::Idle;
    return;
  }
  state_ = State::AwaitingInput;
  source_->AwaitReadable(onReadable_);
}

void Pump::Drop() {
  counters_.dropped.at(static_cast<std::size_t>(dropReason_)) += Pending();
  passed_ += Pending();
  begin_ = end_;
  // Nothing waits any more: the line starts afresh with the next bytes.
  if (pacer_) pacer_.emplace(pacer_->baud());
}

// The alarm is only ever moved earlier, never pushed back on each arrival:
// when it rings early for a gap it is set again for the rest.
void Pump::SetAlarm(Clock::time_point at) {
  if (alarmAt_ && *alarmAt_ <= at) return;
  alarmAt_ = at;
  alarm_.Set(at);
}

// Tells the bridge what happened, last of all: its handlers may attach or
// detach streams, which settles the pump again.
void Pump::Report() {
  if (const auto ended = std::exchange(sourceEnd_, {}); ended && events_.sourceEnded) events_.sourceEnded(ended);
  if (const auto failed = std::exchange(sinkFailure_, {}); failed && events_.sinkFailed) events_.sinkFailed(failed);
  if (std::exchange(drained_, false) && events_.drained) events_.drained();
  if (std::exchange(shortMessage_, false) && events_.shortMessage) events_.shortMessage();
  if (const auto passed = std::exchange(passed_, 0); passed > 0 && events_.passed) events_.passed(passed);
}

}  // namespace brisko::hub
