/*
 * Moves the running bridges to a new configuration in three steps that must follow one another.
 * PlanFor only compares and changes nothing in the set, Retire empties the set into the plan and a
 * list of stopped bridges, and Carry refills it in the plan's order. bridges_ and recipes_ match
 * index by index, and a step's `keep` is such an index, so it holds only until the set next
 * changes.
 */
#include "BridgeSet.h"

#include <algorithm>
#include <exception>

#include "PairStore.h"
#include "PrintableText.h"

namespace brisko::hub {

namespace {

// Works on a copy, so the caller's config keeps its ports: two configs that differ only in ports
// 2, 3 and 0, 1 compare equal.
BridgeConfig WithoutHubPorts(BridgeConfig config) {
  config.serialHubPort = 0;
  config.tcpHubPort = 0;
  return config;
}

}  // namespace

bool SameRecipe(const BridgeRecipe& a, const BridgeRecipe& b) {
  return WithoutHubPorts(a.config) == WithoutHubPorts(b.config) && a.pair == b.pair && a.reconnect == b.reconnect;
}

bool BridgeSet::Plan::Empty() const {
  // Also true for a plan without steps.
  return std::ranges::all_of(steps, [](const Step& step) { return step.out.has_value(); });
}

std::vector<LeftOutBridge> BridgeSet::Plan::LeftOut() const {
  std::vector<LeftOutBridge> leftOut;
  for (const Step& step : steps) {
    if (step.out) leftOut.push_back(*step.out);
  }
  return leftOut;
}

BridgeSet::BridgeSet(HubLog& log, Make make) : log_(log), make_(std::move(make)) {}

void BridgeSet::LeaveOut(std::vector<LeftOutBridge>& leftOut, unsigned pair, const std::string& portName,
                         const std::string& why) const {
  const std::string name = portName.empty() ? "bridge of pair " + std::to_string(pair) : portName;
  log_.Write(name + ": " + why + "; bridge left out");
  leftOut.push_back(LeftOutBridge{pair, portName, Printable(why)});
}

BridgeSet::Plan BridgeSet::PlanFor(const HubConfig& config, const std::vector<pairs::PortPair>& pairs) const {
  Plan plan;
  // Lets each running bridge be claimed once, so two equal recipes in the text cannot both keep
  // the same one.
  std::vector<bool> taken(bridges_.size(), false);
  for (const BridgeConfig& bridgeConfig : config.bridges) {
    Step step{BridgeRecipe{bridgeConfig, {}, std::chrono::milliseconds(config.reconnectMs)}, {}, {}, nullptr};
    const auto pair = pairs::FindPair(pairs, bridgeConfig.pairIndex);
    if (pair) step.recipe.pair = *pair;
    const std::optional<std::string> unusable =
        pair ? Bridge::Unusable(bridgeConfig) : "no such port pair; install it with brisko-pairs";
    if (unusable) {
      step.out = LeftOutBridge{bridgeConfig.pairIndex, pair ? pair->portName : "", Printable(*unusable)};
      plan.steps.push_back(std::move(step));
      continue;
    }
    for (std::size_t i = 0; i < recipes_.size() && !step.keep; ++i) {
      if (!taken[i] && SameRecipe(recipes_[i], step.recipe)) {
        taken[i] = true;
        step.keep = i;
      }
    }
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

std::vector<std::unique_ptr<Bridge>> BridgeSet::Retire(Plan& plan) {
  for (Step& step : plan.steps) {
    // The move leaves null behind in bridges_, which is how the loop below tells a kept bridge
    // from one to stop.
    if (step.keep) step.kept = std::move(bridges_[*step.keep]);
  }
  std::vector<std::unique_ptr<Bridge>> retired;
  for (auto& bridge : bridges_) {
    if (!bridge) continue;
    bridge->Stop();
    retired.push_back(std::move(bridge));
  }
  bridges_.clear();
  recipes_.clear();
  return retired;
}

BridgeSet::Carried BridgeSet::Carry(Plan plan) {
  Carried carried;
  for (Step& step : plan.steps) {
    const BridgeRecipe& recipe = step.recipe;
    if (step.out) {
      LeaveOut(carried.setup.leftOut, step.out->pair, step.out->port, step.out->reason);
      continue;
    }
    std::unique_ptr<Bridge> bridge = std::move(step.kept);
    if (!bridge) {
      // A throw costs this one bridge: those before it are already in the set, and the steps after
      // it still get their turn.
      try {
        bridge = make_(recipe);
      } catch (const std::exception& error) {
        LeaveOut(carried.setup.leftOut, recipe.config.pairIndex, recipe.pair.portName, error.what());
        continue;
      }
      // Stays valid when the owner moves into bridges_ below, since only the unique_ptr moves, not
      // the bridge.
      carried.made.push_back(bridge.get());
    }
    carried.setup.published.push_back(
        PublishedBridge{recipe.config.pairIndex, recipe.pair.portName, bridge->linkPath()});
    bridges_.push_back(std::move(bridge));
    recipes_.push_back(recipe);
  }
  leftOut_ = carried.setup.leftOut;
  return carried;
}

}  // namespace brisko::hub
