#include "HubRelay.h"

#include <csignal>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "CommandLine.h"
#include "HubParams.h"
#include "KeeperClient.h"
#include "PortOptions.h"
#include "PortPairCommands.h"
#include "ProcessHandle.h"

namespace brisko::bench {

namespace {

// The bridges one manager keeps; more are composed here as the manager would.
constexpr std::size_t kManagerBridges = kLastBridgeSlot - kFirstBridgeSlot + 1;

// The first port number of a relay of `count` bridges. A CUSE port's device
// is named after its user and port name alone (/dev/brisko-<uid>-<PORT>),
// so relays alive at once must not share port names: each relay of the
// process numbers its ports after the last one's. A manager's bridge has a
// port number of at most two digits (its pair commands take two), so the
// numbers go round below 100, far more than the relays alive at once use;
// a relay of more bridges than a manager keeps is set up past them.
std::size_t ReservePorts(std::size_t count) {
  constexpr std::size_t kTwoDigitPorts = 99;
  static std::mutex mutex;
  static std::size_t next = 0;
  if (count > kManagerBridges) return kTwoDigitPorts;
  const std::lock_guard lock(mutex);
  if (next + count > kTwoDigitPorts) next = 0;
  return std::exchange(next, next + count);
}

std::vector<std::string> Argv(const std::filesystem::path& program, const std::string& parameterText) {
  std::vector<std::string> argv{program.string()};
  for (auto& argument : SplitCommandLine(parameterText)) argv.push_back(std::move(argument));
  return argv;
}

// The manager's text with another reconnect time, for runs whose faults
// must come and go faster than its 10 s.
std::vector<std::string> WithReconnect(std::vector<std::string> argv, int reconnectMs) {
  const std::string option = "--reconnect=";
  for (std::string& argument : argv) {
    if (argument.starts_with(option)) argument = option + std::to_string(reconnectMs);
  }
  return argv;
}

// The hub's arguments for more bridges than the manager keeps: the same
// grammar, bridge i on pair i (0 to 255) and hub ports 2i and 2i+1.
std::vector<std::string> ManyBridgeArgv(const std::filesystem::path& program, const std::vector<BridgeSetup>& bridges,
                                        int reconnectMs) {
  std::string pinmap;
  for (std::size_t i = 0; i < bridges.size(); ++i) pinmap += (i == 0 ? "" : ",") + std::to_string(2 * i);
  std::vector<std::string> argv{program.string(), "--reconnect=" + std::to_string(reconnectMs),
                                "--no-default-fc-route=All:All", "--create-filter=pinmap:--dtr=connect",
                                "--add-filters=" + pinmap + ":pinmap"};
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    const BridgeSetup& bridge = bridges[i];
    for (std::string argument : {"--bi-route=" + std::to_string(2 * i) + ":" + std::to_string(2 * i + 1),
                                 std::string("--use-driver=serial"), "--ito=" + std::to_string(bridge.rxDelayMs),
                                 "--baud=" + std::to_string(bridge.baud), R"(\\.\CNCA)" + std::to_string(i),
                                 std::string("--use-driver=tcp"), "127.0.0.1:" + std::to_string(bridge.tcpPort)}) {
      argv.push_back(std::move(argument));
    }
  }
  return argv;
}

std::vector<std::string> ManyBridgeInstall(const RelayTools& tools, const BridgeSetup& bridge, std::size_t i,
                                           const std::string& portName) {
  return {tools.pairs.string(), "install", std::to_string(i), "HiddenMode=yes",
          PortOptionsText(portName, bridge.emulate, 0, bridge.txDelayMs, tools.hubPorts)};
}

ChildOptions DriverOptions(const RelayTools& tools, const std::filesystem::path& folder, const std::string& log) {
  ChildOptions options;
  options.environment = {{"XDG_STATE_HOME", (folder / "state").string()},
                         {"BRISKO_PORTS_DIR", (folder / "ports").string()}};
  options.workingDir = tools.hub.parent_path().string();
  options.logFile = (folder / log).string();
  return options;
}

void RunPairTool(const RelayTools& tools, const std::filesystem::path& folder, const std::vector<std::string>& argv,
                 const std::string& portName) {
  ChildProcess pairs(argv, DriverOptions(tools, folder, "pairs.log"));
  if (const int code = pairs.Wait(); code != 0) {
    throw std::runtime_error("the pair tool failed (" + std::to_string(code) + ") for " + portName + ": " +
                             LogTail(folder / "pairs.log"));
  }
}

}  // namespace

TBridgeRec RecordOf(const BridgeSetup& setup, std::size_t bridge, const std::string& portName, PortDevice device) {
  TBridgeRec record;
  record.Index = static_cast<std::uint8_t>(bridge + 1);
  record.COM = portName;
  record.Baud = setup.baud;
  record.Emulate = setup.emulate;
  // A pty has no modem lines: any connect signal means "while the port is held".
  record.Connect = setup.connectOnOpen ? cnDsr : cnAlways;
  record.Delay = setup.disconnectDelayMs;
  record.IP = "127.0.0.1";
  record.Port = setup.tcpPort;
  record.TXDelay = setup.txDelayMs;
  record.RXDelay = setup.rxDelayMs;
  record.Device = device;
  return record;
}

HubRelay::HubRelay(const RelayTools& tools, const std::filesystem::path& folder,
                   const std::vector<BridgeSetup>& bridges, const RelayOptions& relayOptions)
    : folder_(folder), firstPort_(ReservePorts(bridges.size())) {
  ChildOptions options = DriverOptions(tools, folder, "hub.log");
  options.cpu = relayOptions.cpu;
  if (bridges.size() > kManagerBridges) {
    for (std::size_t i = 0; i < bridges.size(); ++i) {
      RunPairTool(tools, folder, ManyBridgeInstall(tools, bridges[i], i, PortName(i)), PortName(i));
    }
    hub_.emplace(ManyBridgeArgv(tools.hub, bridges, relayOptions.reconnectMs), options);
    return;
  }
  TBridgeSlots slots{};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    const int slot = static_cast<int>(i) + kFirstBridgeSlot;
    slots.at(static_cast<std::size_t>(slot)) = RecordOf(bridges[i], i, PortName(i), tools.hubPorts);
    rows.push_back(PortName(i));
    RunPairTool(tools, folder, Argv(tools.pairs, BuildInstallCommand(slots.at(static_cast<std::size_t>(slot)), slot)),
                PortName(i));
  }
  hub_.emplace(WithReconnect(Argv(tools.hub, BuildHubParams(rows, slots)), relayOptions.reconnectMs), options);
}

std::vector<pid_t> HubRelay::Pids() const {
  std::vector<pid_t> pids;
  if (!hubEnded_) pids.push_back(hub_->pid());
  if (keeper_ > 0) pids.push_back(keeper_);
  return pids;
}

HubRelay::~HubRelay() {
  hub_.reset();
  // The relay's ports end with it, before its folder is removed.
  if (const auto keeper = keeper_ > 0 ? ProcessHandle::Open(keeper_) : std::nullopt) keeper->End();
}

bool HubRelay::EndHub() {
  hub_->Stop();
  hubEnded_ = true;
  return true;
}

std::string HubRelay::PortName(std::size_t bridge) const { return "COM" + std::to_string(firstPort_ + bridge + 1); }

std::filesystem::path HubRelay::PortPath(std::size_t bridge) const { return folder_ / "ports" / PortName(bridge); }

bool HubRelay::Relays(std::size_t bridge) {
  std::ifstream log(folder_ / "hub.log");
  const std::string published = PortName(bridge) + ": published at";
  for (std::string line; std::getline(log, line);) {
    if (line.find(published) == std::string::npos) continue;
    if (keeper_ == 0) keeper_ = ports::KeeperConnection::ServingPid((folder_ / "ports").string());
    return true;
  }
  return false;
}

std::string HubRelay::Failure() {
  if (hubEnded_) return keeper_ > 0 && ::kill(keeper_, 0) == 0 ? std::string() : "the port keeper ended";
  return hub_->Ended() ? "the hub ended: " + LogTail(folder_ / "hub.log") : std::string();
}

}  // namespace brisko::bench
