#pragma once
// The flows' seam to the hub process: find or end the running hub, start a
// new one.

#include <string>
#include <string_view>

#include "DriverTools.h"

namespace brisko {

// How a start went. Room to grow: what the started hub reports of itself.
struct HubStartResult {
  ExitCode code = kToolNotStarted;  // 0 once the hub runs
  std::string reason;               // why it does not, when known
};

class HubControl {
 public:
  virtual ~HubControl() = default;

  // terminate=false: whether a hub runs. terminate=true: ends the hub and
  // tells whether it was found and ended.
  virtual bool Check(bool terminate) = 0;

  // Starts a hub with the parameter text `params` (which begins with its
  // own blank) and does not wait for it. `showOutput` as for the tools.
  virtual HubStartResult Start(std::string_view params, bool showOutput) = 0;
};

}  // namespace brisko
