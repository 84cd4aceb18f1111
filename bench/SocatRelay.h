#pragma once
// The standard relay as a user runs it: one socat process per bridge,
// `socat PTY,link=PATH,raw,echo=0 TCP:127.0.0.1:PORT`.

#include "ChildProcess.h"
#include "Relay.h"

namespace brisko::bench {

class SocatRelay final : public Relay {
 public:
  SocatRelay(const std::filesystem::path& folder, const std::vector<BridgeSetup>& bridges, std::optional<int> cpu);

  std::vector<pid_t> Pids() const override;
  std::filesystem::path PortPath(std::size_t bridge) const override;
  std::string Failure() override;

 private:
  std::filesystem::path folder_;
  std::vector<ChildProcess> processes_;
};

}  // namespace brisko::bench
