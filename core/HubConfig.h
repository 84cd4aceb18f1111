#pragma once
// What the hub is asked to do, as read from its parameter text
// (HubCommand.h).
//
// The parameter text joins, per bridge, a serial side (the hidden side of a
// port pair) and a TCP client side, optionally behind a connect filter.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BridgeRec.h"
#include "LineFormat.h"

namespace brisko::hub {

struct BridgeConfig {
  unsigned serialHubPort = 0;  // 2i in the parameter text
  unsigned tcpHubPort = 0;     // 2i+1
  unsigned pairIndex = 0;      // n of \\.\CNCA<n>
  std::int32_t baud = 0;
  std::int32_t rxDelayMs = 0;  // --ito: COM->TCP gathering gap; negative counts as 0
  // The modem signal a connect filter waits for (cnDsr to cnRing); none:
  // connect at start. A pseudo-terminal has no modem lines, so every signal
  // means "connect while a program holds the port".
  std::optional<TConnectMode> connectOn;
  std::int32_t disconnectDelayMs = 0;  // after the last holder closed the port
  std::string host;                    // IPv4, a name, or an IPv6 address without brackets
  std::int64_t tcpPort = 0;            // as written; out-of-range values are left for validation
  // The bridge's own options, in the order the text gives them.
  // --rfc2217=<line format>: the TCP side speaks RFC 2217 (Telnet
  // COM-PORT-OPTION) and the server's line gets the data size and parity,
  // as in "8N" or "7E" (LineFormat.h); none: the TCP side carries raw bytes.
  std::optional<LineFormat> rfc2217 = std::nullopt;
  bool operator==(const BridgeConfig&) const = default;
};

struct HubConfig {
  std::int32_t reconnectMs = 0;  // --reconnect
  std::vector<BridgeConfig> bridges;
  bool operator==(const HubConfig&) const = default;
};

}  // namespace brisko::hub
