#pragma once
// The hub's bridges, and how a new parameter text changes them in place.
//
// Each bridge is kept with its recipe: its part of the parameter text, its
// port pair and the reconnect time. A change (Plan, Retire, Carry) compares
// each bridge of the new text with those that run, by pair:
//   - same recipe: the running bridge is kept as it is, its connection and
//     every byte in flight untouched. A bridge's hub port numbers (2i, 2i+1)
//     count for nothing: they follow its place in the text, and a bridge
//     that moves up when another is removed has changed nothing;
//   - another recipe, or a pair that no bridge runs: a bridge is made anew
//     (a changed one is retired first, so that its locks and port are free);
//   - a running bridge that the text no longer has is retired.
// A bridge whose pair is not in the pairs file, or whose settings the hub
// cannot take, is left out when the plan is made, before anything is
// touched: a plan with no bridge to keep or make is refused by its caller
// and leaves every bridge as it runs.
//
// Retired bridges are stopped and handed back, not destroyed: their
// cancelled waits still sit in the loop's queue and must run before the
// bridges go (see Hub::Apply). Single-threaded, on the loop's thread.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Bridge.h"
#include "HubConfig.h"
#include "HubLog.h"
#include "HubReport.h"
#include "PortPair.h"

namespace brisko::hub {

// Which bridges a setup set up, and which it left out and why.
struct HubSetup {
  std::vector<PublishedBridge> published;
  std::vector<LeftOutBridge> leftOut;
};

struct BridgeRecipe {
  BridgeConfig config;
  pairs::PortPair pair;
  std::chrono::milliseconds reconnect{0};
};

// Whether a bridge of `a` relays exactly as one of `b`.
bool SameRecipe(const BridgeRecipe& a, const BridgeRecipe& b);

class BridgeSet {
 public:
  // Makes a bridge, or throws std::runtime_error naming the port (as Bridge's constructor).
  using Make = std::function<std::unique_ptr<Bridge>(const BridgeRecipe&)>;

  // One bridge of the text: left out already, kept, or to be made.
  struct Step {
    BridgeRecipe recipe;
    std::optional<LeftOutBridge> out;
    std::optional<std::size_t> keep;  // the running bridge that stays for it
    std::unique_ptr<Bridge> kept;     // taken from the set by Retire
  };
  struct Plan {
    std::vector<Step> steps;  // in the text's order
    // No bridge to keep or to make.
    bool Empty() const;
    // Those left out already.
    std::vector<LeftOutBridge> LeftOut() const;
  };
  // What Carry made of a plan: the bridges that run and those left out, and
  // the new ones among them (not started yet).
  struct Carried {
    HubSetup setup;
    std::vector<Bridge*> made;
  };

  BridgeSet(HubLog& log, Make make);

  Plan PlanFor(const HubConfig& config, const std::vector<pairs::PortPair>& pairs) const;
  // Stops every running bridge that `plan` does not keep and hands it back;
  // moves those it keeps into its steps.
  std::vector<std::unique_ptr<Bridge>> Retire(Plan& plan);
  // Makes the plan's new bridges, each completely or not at all (left out,
  // with a log line), and runs the plan's bridges in its order.
  Carried Carry(Plan plan);

  // The running bridges, in the order of the text that set them up.
  const std::vector<std::unique_ptr<Bridge>>& bridges() const { return bridges_; }
  // The bridges of that text that the last Carry left out, and why.
  const std::vector<LeftOutBridge>& leftOut() const { return leftOut_; }

 private:
  void LeaveOut(std::vector<LeftOutBridge>& leftOut, unsigned pair, const std::string& portName,
                const std::string& why) const;

  HubLog& log_;
  Make make_;
  std::vector<std::unique_ptr<Bridge>> bridges_;
  std::vector<BridgeRecipe> recipes_;  // one for each bridge
  std::vector<LeftOutBridge> leftOut_;
};

}  // namespace brisko::hub
