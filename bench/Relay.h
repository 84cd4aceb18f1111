#pragma once
// A relay under test: the processes that join each bridge's port to its TCP
// server, our hub, the standard relay, or the minimal relay (the limit).
//
// Every bridge here connects at start and relays as the standard relay does
// unless its settings ask otherwise (delays 0, emulation off, connect at start).

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "PortDevice.h"

namespace brisko::bench {

enum class RelayKind { Hub, Socat, Minimal };

const char* RelayName(RelayKind kind);

struct BridgeSetup {
  std::uint16_t tcpPort = 0;
  std::int32_t rxDelayMs = 0;  // COM->TCP gathering gap (hub only)
  std::int32_t txDelayMs = 0;  // TCP->COM gathering gap (hub only)
  bool emulate = false;        // strict baud-rate pacing (hub only)
  std::int32_t baud = 115200;
  // Connects while a program holds the port (hub only, up to the manager's ten bridges).
  bool connectOnOpen = false;
  std::int32_t disconnectDelayMs = 0;  // with connectOnOpen
};

// How the relay runs: pinned to a CPU or not; the hub's reconnect time (the
// manager's text has 10 s, which another value replaces).
struct RelayOptions {
  std::optional<int> cpu;
  int reconnectMs = 10000;
};

// Where our own programs are, and the kind of port our hub's bridges get
// (the other relays make pseudo-terminals of their own).
struct RelayTools {
  std::filesystem::path hub;
  std::filesystem::path pairs;
  std::filesystem::path minimalRelay;  // the benchmark's own, beside it
  PortDevice hubPorts = PortDevice::Pty;
};

class Relay {
 public:
  virtual ~Relay() = default;
  Relay() = default;
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // The processes whose cost is the relay's cost.
  virtual std::vector<pid_t> Pids() const = 0;
  // Where a serial program opens bridge `bridge` (0-based).
  virtual std::filesystem::path PortPath(std::size_t bridge) const = 0;
  // Whether bridge `bridge` relays: its port is there and joined to its server's side.
  virtual bool Relays(std::size_t bridge) { return std::filesystem::exists(PortPath(bridge)); }
  // Empty while every process runs; else what ended, with its log.
  virtual std::string Failure() = 0;
  // Ends the relay's hub alone, its ports left held by their keeper, which
  // Pids() then names; false for a relay whose ports end with it.
  virtual bool EndHub() { return false; }
};

// Starts the relay for `bridges` in `folder` (its pairs, ports and logs).
// Throws std::runtime_error when it cannot start.
std::unique_ptr<Relay> StartRelay(RelayKind kind, const RelayTools& tools, const std::filesystem::path& folder,
                                  const std::vector<BridgeSetup>& bridges, const RelayOptions& options);

// The last lines of a log file, for failure messages.
std::string LogTail(const std::filesystem::path& log);

}  // namespace brisko::bench
