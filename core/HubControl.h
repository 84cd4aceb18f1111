#pragma once
// The flows' seam to the hub process: whether a hub serves this user's
// ports, ending it, starting a new one, changing the running one's bridges.

#include <string>
#include <string_view>

#include "ServingHub.h"

namespace brisko {

// What the flows make of a start or a change (HubStart.h tells the whole
// of it): whether it counts, which it does only once the hub has confirmed
// that it serves, and what the user is told.
struct HubVerdict {
  bool started = false;
  // Not started: why (the hub's own reason when it refused), then a line
  // for each bridge left out. Started: a line for each bridge that was left
  // out, with why; empty when every bridge runs.
  std::string reason;
};

class HubControl {
 public:
  virtual ~HubControl() = default;

  // Whether a hub serves the ports folder of this user's bridges.
  virtual bool Running() = 0;

  // Ends that hub, and no other process: whether there was one, and whether it has gone.
  virtual HubEnding End() = 0;

  // Starts a hub with the parameter text `params` (which begins with its
  // own blank) and waits, for a bounded time, until it confirms or refuses.
  // `showOutput` as for the tools.
  virtual HubVerdict Start(std::string_view params, bool showOutput) = 0;

  // Has the running hub set up the bridges of `params` in place of its own
  // (HubApply.h), and waits, for a bounded time, until it confirms or
  // refuses; the result as for Start. A hub that refuses keeps its bridges.
  virtual HubVerdict Apply(std::string_view params) = 0;
};

}  // namespace brisko
