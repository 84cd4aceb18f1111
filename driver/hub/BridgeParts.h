#pragma once
// What a bridge tells of itself, put together from its parts: its entry in
// the status document and the log lines of its byte counts. The bridge
// only gathers the parts; the hub's scan adds the holders of the port.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "BridgeStatus.h"
#include "FlowCounters.h"
#include "LinkState.h"
#include "Rfc2217Stage.h"

namespace brisko::hub {

// One direction: its counters, and what it has taken and not yet put out.
struct FlowPart {
  FlowCounters counters;
  std::size_t held = 0;
};

struct BridgeParts {
  std::string port;
  std::string path;    // the keeper's link to the port
  std::string device;  // what programs open
  PortDevice kind = PortDevice::Pty;
  std::string server;
  unsigned serverPort = 0;
  LinkState link;
  std::optional<std::chrono::milliseconds> retryIn;  // while a try is scheduled
  FlowPart toServer;
  FlowPart toPort;
  BridgeProtocol protocol = BridgeProtocol::Raw;
  // What the device server reported, on an RFC 2217 bridge.
  std::optional<RemoteStatus> remote;
  // What a raw bridge's server showed as its connection opened.
  std::optional<std::string> openingHint;
};

// The bridge's entry in the status document, without its holders.
BridgeStatus StatusOf(const BridgeParts& parts);

// "bytes to <peer>: <to the server>; to the port: <to the port>", each
// direction as FlowText tells it.
std::string FlowLine(const std::string& peer, const FlowPart& toServer, const FlowPart& toPort);
// The bytes dropped since the last word of it, in each direction, for the log.
std::string DroppedFromServerLine(std::uint64_t bytes, const std::string& peer);
std::string DroppedFromProgramLine(std::uint64_t bytes, const std::string& peer);
// The program's bytes that the port keeper dropped while no hub ran.
std::string DroppedBeforeHubLine(std::uint64_t bytes);

}  // namespace brisko::hub
