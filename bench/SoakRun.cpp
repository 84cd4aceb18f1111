#include "SoakRun.h"

#include <unistd.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <system_error>

#include "HubCounts.h"
#include "HubRelay.h"
#include "TempFolder.h"

namespace brisko::bench {

namespace fs = std::filesystem;

namespace {

using std::chrono::milliseconds;

// Faults come and go within a run: a lost connection is tried again within a second.
constexpr int kReconnectMs = 1000;
constexpr auto kPublishLimit = std::chrono::seconds(5);
constexpr auto kTick = milliseconds(10);
// At the end, everything under way arrives within seconds; what has not
// after this long is left to the counts to show.
constexpr auto kEndLimit = std::chrono::seconds(30);

SoakBridgeSetup SetupOfKind(std::size_t kind) {
  SoakBridgeSetup setup;
  BridgeSetup& relay = setup.relay;
  switch (kind % 6) {
    case 0:
      break;
    case 1:
      relay.connectOnOpen = true;
      relay.disconnectDelayMs = 100;
      break;
    case 2:
      relay.emulate = true;
      break;
    case 3:
      relay.connectOnOpen = true;
      relay.rxDelayMs = 5;
      relay.txDelayMs = 5;
      break;
    case 4:
      relay.rxDelayMs = 2;
      break;
    default:
      relay.connectOnOpen = true;
      relay.emulate = true;
      break;
  }
  return setup;
}

// The programs run under names of their own, so that nothing taken for
// some other hub on the machine is ever ended or confused with ours.
RelayTools StageTools(const fs::path& driverDir, const fs::path& folder) {
  fs::create_directories(folder);
  RelayTools tools{folder / ("brisko-hub-soak-" + std::to_string(::getpid())), folder / "brisko-pairs", {}};
  fs::copy_file(driverDir / "brisko-hub", tools.hub);
  fs::copy_file(driverDir / "brisko-pairs", tools.pairs);
  // Both start the port keeper beside them.
  fs::copy_file(driverDir / "brisko-ports", folder / "brisko-ports");
  return tools;
}

void WaitPublished(Relay& relay, std::size_t bridges) {
  const auto deadline = Clock::now() + kPublishLimit;
  for (std::size_t i = 0; i < bridges; ++i) {
    while (!relay.Relays(i)) {
      if (const std::string failure = relay.Failure(); !failure.empty()) throw std::runtime_error(failure);
      if (Clock::now() > deadline)
        throw std::runtime_error(relay.PortPath(i).string() + " was not published within 5 s");
      SleepUntil(Clock::now() + milliseconds(5));
    }
  }
}

// One turn of the loop: every bridge writes and moves its fault on, then
// whatever became readable within a tick is read.
void Turn(std::vector<SoakBridge>& bridges, bool faultsAllowed, std::mt19937_64& random, HubCounts& hub) {
  const auto now = Clock::now();
  for (SoakBridge& bridge : bridges) bridge.Tick(now, faultsAllowed, random, hub);
  std::vector<pollfd> watched;
  std::vector<std::size_t> counts;
  for (const SoakBridge& bridge : bridges) {
    const std::size_t before = watched.size();
    bridge.Watch(watched);
    counts.push_back(watched.size() - before);
  }
  if (::poll(watched.data(), watched.size(), static_cast<int>(kTick.count())) < 0 && errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "cannot wait for the bridges");
  }
  const auto ready = Clock::now();
  std::size_t first = 0;
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    bridges[i].OnReady(std::span(watched).subspan(first, counts[i]), ready);
    first += counts[i];
  }
}

void Drive(std::vector<SoakBridge>& bridges, Relay& relay, const SoakOptions& options, std::mt19937_64& random,
           HubCounts& hub) {
  const auto faultsEnd = Clock::now() + options.length;
  auto checkAlive = [&relay] {
    if (const std::string failure = relay.Failure(); !failure.empty()) throw std::runtime_error(failure);
  };
  // Faults start until the end of the run and are all seen through.
  while (Clock::now() < faultsEnd ||
         std::any_of(bridges.begin(), bridges.end(), [](const SoakBridge& b) { return b.InFault(); })) {
    Turn(bridges, Clock::now() < faultsEnd, random, hub);
    checkAlive();
  }
  for (SoakBridge& bridge : bridges) bridge.StopSending();
  const auto endLimit = Clock::now() + kEndLimit;
  for (;;) {
    Turn(bridges, false, random, hub);
    checkAlive();
    const auto now = Clock::now();
    if (std::all_of(bridges.begin(), bridges.end(), [now, &hub](const SoakBridge& b) { return b.Settled(now, hub); })) {
      return;
    }
    // What never settles shows in the counts.
    if (now > endLimit) return;
  }
}

}  // namespace

std::vector<SoakBridgeSetup> SoakBridgeSetups(std::size_t count) {
  std::vector<SoakBridgeSetup> setups;
  for (std::size_t i = 0; i < count; ++i) setups.push_back(SetupOfKind(i));
  return setups;
}

SoakOutcome RunSoak(const SoakOptions& options) {
  SoakOutcome outcome{options, {}, {}, {}};
  std::mt19937_64 random(options.seed);
  TempFolder scratch;
  std::vector<SoakBridge> bridges;
  const auto setups = SoakBridgeSetups(options.bridges);
  for (std::size_t i = 0; i < setups.size(); ++i) bridges.emplace_back(i, setups[i]);
  std::vector<BridgeSetup> relaySetups;
  relaySetups.reserve(bridges.size());
  for (const SoakBridge& bridge : bridges) relaySetups.push_back(bridge.relaySetup());

  const auto started = Clock::now();
  const fs::path folder = scratch.NewSubfolder("soak");
  std::unique_ptr<HubRelay> relay;
  HubCounts hub((folder / "ports" / kStatusSocketName).string());
  try {
    relay = std::make_unique<HubRelay>(StageTools(options.driverDir, folder / "driver"), folder, relaySetups,
                                       RelayOptions{std::nullopt, kReconnectMs});
    WaitPublished(*relay, bridges.size());
    for (std::size_t i = 0; i < bridges.size(); ++i) bridges[i].Start(relay->PortPath(i));
    Drive(bridges, *relay, options, random, hub);
  } catch (const std::exception& error) {
    outcome.failure = error.what();
    if (relay) outcome.failure += " (hub log: " + LogTail(folder / "hub.log") + ")";
  }
  outcome.ran = Clock::now() - started;
  for (SoakBridge& bridge : bridges) {
    bridge.Finish();
    SoakBridgeOutcome tally{bridge.relaySetup(), bridge.toServer(), bridge.toPort(), std::nullopt,
                            std::nullopt,        bridge.faults(),   bridge.resets()};
    // The counts as the run ended, also after a failure while the hub still answers.
    try {
      if (relay) {
        const BridgeStatus& status = hub.Of(bridge.portName(), Clock::now());
        tally.hubToServer = status.toServer;
        tally.hubToPort = status.toPort;
      }
    } catch (const std::exception& error) {
      if (outcome.failure.empty()) outcome.failure = error.what();
    }
    outcome.bridges.push_back(tally);
  }
  return outcome;
}

}  // namespace brisko::bench
