/*
 * Runs one child process per bridge and ties port path, log file and process together by the
 * bridge's index. The constructor starts them in that order, and Failure later looks for the first
 * one that has ended.
 */
#include "PerBridgeRelay.h"

namespace brisko::bench {

// argvOf is called only in here and not kept, so it may capture references that live just as long
// as this call.
PerBridgeRelay::PerBridgeRelay(std::string name, const ArgvOf& argvOf, std::filesystem::path folder,
                               const std::vector<BridgeSetup>& bridges, std::optional<int> cpu)
    : name_(std::move(name)), folder_(std::move(folder)) {
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    ChildOptions options;
    options.logFile = LogOf(i);
    options.cpu = cpu;
    processes_.emplace_back(argvOf(PortPath(i), bridges[i].tcpPort), options);
  }
}

std::vector<pid_t> PerBridgeRelay::Pids() const {
  std::vector<pid_t> pids;
  for (const auto& process : processes_) pids.push_back(process.pid());
  return pids;
}

std::filesystem::path PerBridgeRelay::PortPath(std::size_t bridge) const {
  return folder_ / ("port" + std::to_string(bridge));
}

std::string PerBridgeRelay::Failure() {
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (processes_[i].Ended()) {
      // For the name "socat", bridge 1 reports the tail of socat1.log.
      return name_ + " of bridge " + std::to_string(i) + " ended: " + LogTail(LogOf(i));
    }
  }
  return {};
}

std::filesystem::path PerBridgeRelay::LogOf(std::size_t bridge) const {
  return folder_ / (name_ + std::to_string(bridge) + ".log");
}

}  // namespace brisko::bench
