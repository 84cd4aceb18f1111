#pragma once
// A relay of one process per bridge, each started from its own argument
// vector: the standard relay as a user runs it,
// `socat PTY,link=PATH,raw,echo=0 TCP:127.0.0.1:PORT`, and the minimal relay
// (MinimalRelayTool.cpp), which takes the same two things.

#include <functional>

#include "ChildProcess.h"
#include "Relay.h"

namespace brisko::bench {

class PerBridgeRelay final : public Relay {
 public:
  // The argument vector of the process that publishes `port` and relays it
  // to 127.0.0.1:`tcpPort`.
  using ArgvOf = std::function<std::vector<std::string>(const std::filesystem::path& port, std::uint16_t tcpPort)>;

  // `name` names the processes in logs and failures.
  PerBridgeRelay(std::string name, const ArgvOf& argvOf, std::filesystem::path folder,
                 const std::vector<BridgeSetup>& bridges, std::optional<int> cpu);

  std::vector<pid_t> Pids() const override;
  std::filesystem::path PortPath(std::size_t bridge) const override;
  std::string Failure() override;

 private:
  std::filesystem::path LogOf(std::size_t bridge) const;

  std::string name_;
  std::filesystem::path folder_;
  std::vector<ChildProcess> processes_;
};

}  // namespace brisko::bench
