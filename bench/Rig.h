#pragma once
// One relay under test with everything around it: a TCP server per bridge on
// 127.0.0.1, the relay connected to them, and (unless asked otherwise) each
// published port opened by us as the serial program, in raw mode.

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ProcessStats.h"
#include "Relay.h"
#include "TcpListener.h"
#include "TempFolder.h"
#include "UniqueFd.h"

namespace brisko::bench {

struct RigOptions {
  bool openPorts = true;
  std::optional<int> relayCpu;
  int reconnectMs = 10000;  // for more bridges than the manager keeps
};

// One bridge seen from its two ends.
struct BridgeEnds {
  UniqueFd tcp;   // the server's connection
  UniqueFd port;  // the serial program's descriptor (invalid when not opened)
};

class Rig {
 public:
  // `bridges` without their TCP ports: the rig gives each its own server.
  // Throws std::runtime_error when the relay does not start, connect or
  // publish its ports within a few seconds.
  Rig(RelayKind kind, const RelayTools& tools, TempFolder& scratch, std::vector<BridgeSetup> bridges,
      const RigOptions& options);

  std::vector<BridgeEnds>& ends() { return ends_; }
  BridgeEnds& end(std::size_t bridge) { return ends_.at(bridge); }
  // The relay's processes, and their cost.
  std::vector<pid_t> Pids() const { return relay_->Pids(); }
  ProcessStats Stats() const { return ReadProcessStats(Pids()); }
  // The relay's folder (its state, ports and logs) and its bridges with
  // their servers' ports, for a program to be set up beside it.
  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<BridgeSetup>& bridges() const { return bridges_; }
  // Where a serial program opens bridge `bridge`.
  std::filesystem::path PortPath(std::size_t bridge) const { return relay_->PortPath(bridge); }
  // Throws std::runtime_error when a relay process has ended.
  void CheckAlive() const;

  // Ends the relay's hub alone; its ports stay held by their keeper. Throws
  // std::runtime_error for a relay whose ports would end with it.
  void EndHub();

  // Opens every port not open yet, as a serial program would.
  void OpenPorts();

  // The servers go away (every connection and listener closed) for `away`,
  // then listen again on the same ports. Returns when each bridge came back
  // connected, per bridge; throws std::runtime_error when not all did within `limit`.
  std::vector<Clock::time_point> RestartServers(std::chrono::milliseconds away, std::chrono::milliseconds limit);

 private:
  std::vector<TcpListener> listeners_;
  std::vector<BridgeSetup> bridges_;
  std::filesystem::path folder_;
  std::unique_ptr<Relay> relay_;
  std::vector<BridgeEnds> ends_;
};

}  // namespace brisko::bench
