#pragma once
// Moves a pattern stream through one or more channels at once and checks
// every byte that comes out.
//
// One thread drives every channel with epoll, writing as much as each
// source takes and reading whatever each sink has, so the benchmark needs
// one CPU and leaves the other to the relay. Any lost, extra or changed byte
// fails the transfer.

#include <chrono>
#include <cstdint>
#include <span>
#include <string>

namespace brisko::bench {

struct Channel {
  int source = -1;  // we write the stream here (non-blocking)
  int sink = -1;    // and read it back here (non-blocking)
  std::string name; // for failure messages, e.g. "bridge 3 COM->TCP"
};

struct TransferResult {
  std::chrono::nanoseconds elapsed{};  // from the first write to the last byte checked
  std::uint64_t bytes = 0;             // over all channels
  std::uint64_t reads = 0;             // read calls that returned data, over all sinks

  double MiBPerSecond() const;
};

// Throws std::runtime_error naming the channel and offset on corruption, on
// an early end, and when no byte moves for `stallLimit`.
TransferResult MoveAndVerify(std::span<const Channel> channels, std::uint64_t bytesPerChannel,
                             std::chrono::milliseconds stallLimit = std::chrono::seconds(5));

}  // namespace brisko::bench
