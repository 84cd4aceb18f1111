#pragma once
// The soak run: one hub (a private copy of it, in private folders) with
// several bridges of mixed kinds to servers of ours on 127.0.0.1, data both
// ways on every bridge, random faults on all of them at once for the length
// of the run, then a quiet end where everything under way arrives, and the
// reckoning: what each side sent and got, and what the hub says it took,
// delivered and dropped.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "SoakBridge.h"

namespace brisko::bench {

struct SoakOptions {
  std::chrono::seconds length{600};
  std::size_t bridges = 6;
  std::uint64_t seed = 0;
  std::filesystem::path driverDir;  // where brisko-hub and brisko-pairs are
};

struct SoakBridgeOutcome {
  BridgeSetup setup;
  DirectionTally toServer;
  DirectionTally toPort;
  std::optional<FlowCounts> hubToServer;  // none when the hub's counts could not be read
  std::optional<FlowCounts> hubToPort;
  std::array<std::uint64_t, kFaultKinds> faults{};
  std::uint64_t resets = 0;
};

struct SoakOutcome {
  SoakOptions options;
  std::chrono::duration<double> ran{};
  std::vector<SoakBridgeOutcome> bridges;
  std::string failure;  // empty when the run went through
};

// The bridges of a run of `count`: kinds in turn, so that any three or more
// mix connect-at-start, connect-on-open and a paced line.
std::vector<SoakBridgeSetup> SoakBridgeSetups(std::size_t count);

// Runs the whole soak. Problems on the way end the run early and are told
// in `failure`, with the tallies up to then.
SoakOutcome RunSoak(const SoakOptions& options);

}  // namespace brisko::bench
