/*
 * Relays each bridge through a socat child process of its own, started in the constructor and
 * watched through Failure(). The bridge's index ties together its process, its port path and its
 * log.
 */
#include "SocatRelay.h"

namespace brisko::bench {

namespace {

std::filesystem::path LogOf(const std::filesystem::path& folder, std::size_t bridge) {
  return folder / ("socat" + std::to_string(bridge) + ".log");
}

}  // namespace

SocatRelay::SocatRelay(const std::filesystem::path& folder, const std::vector<BridgeSetup>& bridges,
                       std::optional<int> cpu)
    : folder_(folder) {
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    ChildOptions options;
    options.logFile = LogOf(folder, i);
    options.cpu = cpu;
    // Of the bridge's setup only the TCP port is used. socat itself makes the link at PortPath(),
    // so the path may not exist yet when the constructor returns.
    processes_.emplace_back(
        std::vector<std::string>{"socat", "PTY,link=" + PortPath(i).string() + ",raw,echo=0",
                                 "TCP:127.0.0.1:" + std::to_string(bridges[i].tcpPort)},
        options);
  }
}

std::vector<pid_t> SocatRelay::Pids() const {
  std::vector<pid_t> pids;
  for (const auto& process : processes_) pids.push_back(process.pid());
  return pids;
}

std::filesystem::path SocatRelay::PortPath(std::size_t bridge) const {
  return folder_ / ("port" + std::to_string(bridge));
}

// Reports the lowest-numbered bridge whose process has ended; an empty string means none has.
std::string SocatRelay::Failure() {
  for (std::size_t i = 0; i < processes_.size(); ++i) {
    if (processes_[i].Ended()) return "socat of bridge " + std::to_string(i) + " ended: " + LogTail(LogOf(folder_, i));
  }
  return {};
}

}  // namespace brisko::bench
