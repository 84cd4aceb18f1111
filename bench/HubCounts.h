#pragma once
// The hub's own byte counts, as its status socket tells them: taken,
// delivered, held and dropped by reason, per bridge and direction.
//
// A document is asked for only when a count is wanted, and reused for a
// tenth of a second, so waiting on the counts costs the hub little.

#include <chrono>
#include <string>

#include "BridgeStatus.h"
#include "FdIo.h"

namespace brisko::bench {

class HubCounts {
 public:
  explicit HubCounts(std::string socketPath) : socketPath_(std::move(socketPath)) {}

  // The status of the bridge published as `port`, at most 100 ms old.
  // Throws std::runtime_error when the hub gives no document or has no such bridge.
  const BridgeStatus& Of(const std::string& port, Clock::time_point now);

 private:
  std::string socketPath_;
  StatusDocument document_;
  Clock::time_point read_{};
};

}  // namespace brisko::bench
