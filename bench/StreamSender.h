#pragma once
// One side's writer of a record stream (SequenceRecord) at a steady rate:
// credit grows with time, and each write puts out a chunk of random size
// (1 byte to 2 KiB) within it, so requests and bulk both occur. A paused
// sender neither writes nor saves credit up.

#include <cstdint>
#include <random>

#include "FdIo.h"

namespace brisko::bench {

class StreamSender {
 public:
  explicit StreamSender(std::uint8_t stream) : stream_(stream) {}

  std::uint8_t stream() const { return stream_; }
  std::uint64_t sent() const { return sent_; }
  bool paused() const { return paused_; }
  void Pause(bool paused) { paused_ = paused; }

  // Writes what the credit allows up to `now` into the non-blocking `fd`;
  // a full descriptor keeps the credit for later. Throws std::system_error
  // as WriteSome does.
  void Send(int fd, Clock::time_point now, double bytesPerSecond, std::mt19937_64& random, const char* what);

 private:
  const std::uint8_t stream_;
  std::uint64_t sent_ = 0;
  double credit_ = 0;
  bool paused_ = false;
  Clock::time_point last_{};
};

}  // namespace brisko::bench
