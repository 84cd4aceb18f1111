#include "HubRelay.h"

#include <stdexcept>

#include "BridgeRec.h"
#include "CommandLine.h"
#include "HubParams.h"
#include "PortPairCommands.h"

namespace brisko::bench {

namespace {

std::string PortName(std::size_t bridge) { return "COM" + std::to_string(bridge + 1); }

TBridgeRec RecordOf(const BridgeSetup& setup, std::size_t bridge) {
  TBridgeRec record;
  record.Index = static_cast<std::uint8_t>(bridge + 1);
  record.COM = PortName(bridge);
  record.Baud = setup.baud;
  record.Emulate = setup.emulate;
  record.Connect = cnAlways;
  record.IP = "127.0.0.1";
  record.Port = setup.tcpPort;
  record.TXDelay = setup.txDelayMs;
  record.RXDelay = setup.rxDelayMs;
  return record;
}

std::vector<std::string> Argv(const std::filesystem::path& program, const std::string& parameterText) {
  std::vector<std::string> argv{program.string()};
  for (auto& argument : SplitCommandLine(parameterText)) argv.push_back(std::move(argument));
  return argv;
}

ChildOptions DriverOptions(const RelayTools& tools, const std::filesystem::path& folder, const std::string& log) {
  ChildOptions options;
  options.environment = {{"XDG_STATE_HOME", (folder / "state").string()},
                         {"BRISKO_PORTS_DIR", (folder / "ports").string()}};
  options.workingDir = tools.hub.parent_path().string();
  options.logFile = (folder / log).string();
  return options;
}

}  // namespace

HubRelay::HubRelay(const RelayTools& tools, const std::filesystem::path& folder,
                   const std::vector<BridgeSetup>& bridges, std::optional<int> cpu)
    : folder_(folder) {
  TBridgeSlots slots{};
  std::vector<std::string> rows;
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    const int slot = static_cast<int>(i) + kFirstBridgeSlot;
    slots.at(static_cast<std::size_t>(slot)) = RecordOf(bridges[i], i);
    rows.push_back(PortName(i));
    ChildProcess pairs(Argv(tools.pairs, BuildInstallCommand(slots.at(static_cast<std::size_t>(slot)), slot)),
                       DriverOptions(tools, folder, "pairs.log"));
    if (const int code = pairs.Wait(); code != 0) {
      throw std::runtime_error("the pair tool failed (" + std::to_string(code) + ") for " + PortName(i) + ": " +
                               LogTail(folder / "pairs.log"));
    }
  }
  ChildOptions options = DriverOptions(tools, folder, "hub.log");
  options.cpu = cpu;
  hub_.emplace(Argv(tools.hub, BuildHubParams(rows, slots)), options);
}

std::vector<pid_t> HubRelay::Pids() const { return {hub_->pid()}; }

std::filesystem::path HubRelay::PortPath(std::size_t bridge) const { return folder_ / "ports" / PortName(bridge); }

std::string HubRelay::Failure() {
  return hub_->Ended() ? "the hub ended: " + LogTail(folder_ / "hub.log") : std::string();
}

}  // namespace brisko::bench
