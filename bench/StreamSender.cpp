#include "StreamSender.h"

#include <algorithm>
#include <array>

#include "SequenceRecord.h"

namespace brisko::bench {

namespace {

constexpr std::size_t kLargestChunk = 2048;
// Credit saved up while the descriptor was full goes out no faster than
// a tenth of a second's worth at once.
constexpr double kBurstSeconds = 0.1;

}  // namespace

void StreamSender::Send(int fd, Clock::time_point now, double bytesPerSecond, std::mt19937_64& random,
                        const char* what) {
  const double elapsed = last_ == Clock::time_point{} ? 0.0 : std::chrono::duration<double>(now - last_).count();
  last_ = now;
  if (paused_) {
    credit_ = 0;
    return;
  }
  credit_ = std::min(credit_ + elapsed * bytesPerSecond, std::max(bytesPerSecond * kBurstSeconds, 1.0));
  std::uniform_int_distribution<std::size_t> chunkSize(1, kLargestChunk);
  std::array<std::byte, kLargestChunk> chunk{};
  while (credit_ >= 1.0) {
    const std::size_t count = std::min(chunkSize(random), static_cast<std::size_t>(credit_));
    StreamBytes(stream_, sent_, std::span(chunk).first(count));
    const std::size_t put = WriteSome(fd, std::span(chunk).first(count), what);
    sent_ += put;
    credit_ -= static_cast<double>(put);
    if (put < count) return;
  }
}

}  // namespace brisko::bench
