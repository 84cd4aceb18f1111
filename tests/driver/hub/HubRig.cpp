/*
 * Builds the set-up for hub tests: bridges go into slots and captions, from which the hub's
 * parameters are made as text, split into arguments and handed to a HubProcess. Bridges can also
 * be entered in the pair store, which the pair tool is run against in the same staged environment.
 * The folder listings at the end tell the hub's own files from those that stay with the installed
 * pairs. Bridges have to be added before a hub is started, since the arguments are built at the
 * start.
 */
#include "HubRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "BridgeBuilder.h"
#include "CommandLine.h"
#include "DriverTools.h"
#include "HubParams.h"
#include "KeeperClient.h"
#include "PairStore.h"
#include "PortLink.h"
#include "ServerAddress.h"

namespace brisko::hub::test {

// The port name follows the index, so index 3 gives COM3 and two bridges with different indexes
// never share a name.
TBridgeRec PlainBridge(std::uint8_t index, unsigned port) {
  return brisko::test::BridgeBuilder::Blank()
      .Index(index)
      .Com("COM" + std::to_string(index))
      .Baud(9600)
      .Connect(cnAlways)
      .Server("127.0.0.1", static_cast<std::int32_t>(port));
}

HubRig::HubRig() = default;

void HubRig::AddBridge(const TBridgeRec& bridge, bool installPair) {
  // at() throws for an index without a slot, so a wrong index fails at once.
  slots_.at(bridge.Index) = bridge;
  if (!IsServerPort(bridge.Port)) {
    // A port that IsServerPort rejects is kept aside under the bridge's row, and the slot gets a
    // valid one in its place until Arguments() puts the real server back. The row is the number of
    // captions so far, so this has to run before the caption is added: the second bridge gets row
    // 1.
    serverArguments_[captions_.size()] = ServerArgument(bridge.IP.str(), bridge.Port);
    slots_.at(bridge.Index).Port = kLowestServerPort;
  }
  captions_.push_back(bridge.COM.str());
  if (!installPair) return;
  installed_.push_back(bridge.COM.str());
  pairs::PairStore((stateDir() / "pairs").string()).Update([&bridge](std::vector<pairs::PortPair>& pairs) {
    pairs.push_back(pairs::PortPair{bridge.Index, bridge.COM.str(), bridge.Emulate, 0, bridge.TXDelay, bridge.Device});
  });
}

// The pairs in the store and the names in installed_ stay, so Kept() goes on listing their files.
void HubRig::ClearBridges() {
  slots_ = {};
  captions_.clear();
}

std::string HubRig::Params() const { return BuildHubParams(captions_, slots_); }

fs::path HubRig::StageHub(const std::string& name) const { return staged_.StageDriverTool(kHubToolName, name); }

std::string HubRig::ParamsAsRun(int reconnectMs) const {
  std::string params = Params();
  // The manager's fixed ten seconds would make every reconnect test slow.
  const std::string manager = "--reconnect=10000";
  if (const auto at = params.find(manager); at != std::string::npos)
    params.replace(at, manager.size(), "--reconnect=" + std::to_string(reconnectMs));
  return params;
}

std::vector<std::string> HubRig::Arguments(int reconnectMs) const {
  auto args = SplitCommandLine(QuotedCommand(BRISKO_HUB_PATH, ParamsAsRun(reconnectMs)));
  std::size_t row = 0;
  for (auto arg = args.begin(); arg != args.end(); ++arg) {
    // Each tcp driver counts as one row, in the order of the captions, and the argument after it
    // is the server. With an entry for row 1, only the argument after the second match is
    // replaced.
    if (*arg != "--use-driver=tcp") continue;
    if (const auto server = serverArguments_.find(row++); server != serverArguments_.end())
      *std::next(arg) = server->second;
  }
  return args;
}

std::unique_ptr<HubProcess> HubRig::StartHub(const std::string& label,
                                             const std::map<std::string, std::string>& environment) const {
  auto merged = environment;
  // merge() adds only the names that are not there yet, so the caller's values win over the rig's.
  merged.merge(Environment());
  // Hubs that run at the same time need different labels, as each start empties the file of its
  // label.
  return std::make_unique<HubProcess>(Arguments(), merged, (staged_.root() / (label + ".stderr")).string());
}

// After five seconds the hub is returned even if the port was not published, so the caller's own
// checks have to notice it.
std::unique_ptr<HubProcess> HubRig::StartHubAndWait(std::string_view portName) const {
  auto hub = StartHub();
  const std::string published = std::string(portName) + ": published at";
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (hub->Stderr().find(published) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  return hub;
}

std::vector<std::string> HubRig::Listing(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& entry : fs::directory_iterator(folder, ignored)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

brisko::test::ProgramRun HubRig::RunPairTool(const std::vector<std::string>& args) const {
  const fs::path tool = staged_.StageDriverTool(kPortPairToolName);
  std::vector<std::string> environment;
  for (const auto& [name, value] : Environment()) environment.push_back(std::string(name).append("=").append(value));
  return brisko::test::RunProgram(tool, args, environment, staged_.root());
}

int HubRig::BringPortsInStep() const {
  const auto run = RunPairTool({"list"});
  // Any text on stderr fails the running test but does not end it; the exit code is left to the
  // caller.
  EXPECT_EQ(run.err, "");
  return run.exitCode;
}

// The keeper's lock and socket, and for each installed pair the port name and its lock. Sorted
// like Listing(), so the two can be compared directly.
std::vector<std::string> HubRig::Kept() const {
  std::vector<std::string> names{std::string(ports::kKeeperLockName), std::string(ports::kKeeperSocketName)};
  for (const auto& name : installed_) {
    names.push_back(name);
    names.push_back(PortLockName(name));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> HubRig::HubsOwn(const fs::path& folder) const {
  std::vector<std::string> names = Listing(folder);
  const std::vector<std::string> kept = Kept();
  // Removes by exact name and keeps the sorted order, so what is left can be compared with a plain
  // list.
  std::erase_if(names,
                [&kept](const std::string& name) { return std::find(kept.begin(), kept.end(), name) != kept.end(); });
  return names;
}

}  // namespace brisko::hub::test
