/*
 * Serves reads from a queue and writes into a vector, and reports in each Transfer the count,
 * whether it stopped short, and any error. A wait is a borrowed pointer, cleared before it is
 * called, so that the callback can register the next wait without losing it.
 */
#include "FakeStream.h"

#include <algorithm>
#include <asio/error.hpp>
#include <utility>

namespace brisko::hub::test {

bool FakeStream::WakeReadable(std::error_code error) {
  const Wake* wake = std::exchange(readWake_, nullptr);
  if (wake != nullptr) (*wake)(error);
  return wake != nullptr;
}

bool FakeStream::WakeWritable(std::error_code error) {
  const Wake* wake = std::exchange(writeWake_, nullptr);
  if (wake != nullptr) (*wake)(error);
  return wake != nullptr;
}

void FakeStream::CancelWaits() {
  WakeReadable(asio::error::operation_aborted);
  WakeWritable(asio::error::operation_aborted);
}

// Like a real stream: a read that returns less than asked for and less
// than a whole read's worth found the stream empty.
Transfer FakeStream::Read(std::span<std::byte> into) {
  ++reads_;
  const std::size_t count = std::min({into.size(), readLimit_, input_.size()});
  if (count == 0 && end_) return {0, false, *end_};
  for (std::size_t i = 0; i < count; ++i) {
    into[i] = std::byte{input_.front()};
    input_.pop_front();
  }
  // With a limit of 4, 10 fed bytes and room for 16, reads give 4, 4 and 2; only the last, below
  // 4, says the stream ran empty.
  return {count, count < std::min(into.size(), readLimit_), {}};
}

Transfer FakeStream::Write(std::span<const std::byte> from) {
  ++writes_;
  if (writeFailure_) return {0, false, writeFailure_};
  const std::size_t count = std::min(from.size(), room_);
  for (std::size_t i = 0; i < count; ++i) written_.push_back(std::to_integer<std::uint8_t>(from[i]));
  // Unlimited room is a marker, not an amount, so it never shrinks.
  if (room_ != kUnlimited) room_ -= count;
  return {count, count < from.size(), {}};
}

}  // namespace brisko::hub::test
