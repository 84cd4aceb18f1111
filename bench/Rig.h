#pragma once
// One relay under test with everything around it: a TCP server per bridge on
// 127.0.0.1, the relay connected to them, and (unless asked otherwise) each
// published port opened by us as the serial program, in raw mode.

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
  ProcessStats Stats() const { return ReadProcessStats(relay_->Pids()); }
  // Throws std::runtime_error when a relay process has ended.
  void CheckAlive() const;

 private:
  std::vector<TcpListener> listeners_;
  std::unique_ptr<Relay> relay_;
  std::vector<BridgeEnds> ends_;
};

}  // namespace brisko::bench
