#pragma once
// A ByteStream for the pump's tests: no descriptor, no event loop.
//
// Reads take bytes that the test fed, at most `readLimit` per call, and
// then what the test said the input ends with; writes take at most the
// room the test gave, and fail when told to. Waits are only recorded: the
// test decides when a stream becomes ready (Wake...), or cancels the waits.
// Every call is counted, so a test sees the system calls a real stream
// would have made.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

#include "ByteStream.h"

namespace brisko::hub::test {

using Bytes = std::vector<std::uint8_t>;

class FakeStream final : public ByteStream {
 public:
  static constexpr std::size_t kUnlimited = std::numeric_limits<std::size_t>::max();

  explicit FakeStream(std::size_t readLimit = kUnlimited) : readLimit_(readLimit) {}

  // Input: bytes to read, then (once they are read) the end.
  void Feed(const Bytes& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  void EndInput(std::error_code end) { end_ = end; }
  // A new connection on the same stream: neither its end nor a write failure stays.
  void Reopen() {
    end_.reset();
    writeFailure_ = {};
  }
  std::size_t unread() const { return input_.size(); }

  // Output: room for `bytes` more (kUnlimited: any amount), or a failure
  // that the next write meets.
  void SetRoom(std::size_t bytes) { room_ = bytes; }
  void FailWrites(std::error_code failure) { writeFailure_ = failure; }
  const Bytes& written() const { return written_; }

  // Readiness, decided by the test: calls the pump's waiting callback.
  // Returns false when no wait of that kind was under way.
  bool WakeReadable(std::error_code error = {});
  bool WakeWritable(std::error_code error = {});
  // Ends both waits with operation_aborted, as closing a descriptor does.
  void CancelWaits();
  bool readAwaited() const { return readWake_ != nullptr; }
  bool writeAwaited() const { return writeWake_ != nullptr; }

  int reads() const { return reads_; }
  int writes() const { return writes_; }

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override;
  void AwaitReadable(const Wake& wake) override { readWake_ = &wake; }
  void AwaitWritable(const Wake& wake) override { writeWake_ = &wake; }

 private:
  std::size_t readLimit_;
  std::deque<std::uint8_t> input_;
  std::optional<std::error_code> end_;
  std::size_t room_ = kUnlimited;
  std::error_code writeFailure_;
  Bytes written_;
  const Wake* readWake_ = nullptr;
  const Wake* writeWake_ = nullptr;
  int reads_ = 0;
  int writes_ = 0;
};

}  // namespace brisko::hub::test
