#pragma once
// Bridges of the hub's status document for the tests, built in one line.

#include <chrono>
#include <cstdint>
#include <string>
#include <utility>

#include "BridgeStatus.h"

namespace brisko::test {

// A bridge with its port, path, server and state; nothing counted or known else.
inline BridgeStatus LiveBridge(std::string port, std::string path, std::string server, std::uint16_t serverPort,
                               BridgeState state) {
  BridgeStatus bridge;
  bridge.port = std::move(port);
  bridge.path = std::move(path);
  bridge.server = std::move(server);
  bridge.serverPort = serverPort;
  bridge.state = state;
  return bridge;
}

// 2026-12-16 at the given UTC clock time.
constexpr StatusTime DecemberSixteenth(int hour, int minute, int second) {
  return std::chrono::sys_days(std::chrono::year(2026) / 12 / 16) + std::chrono::hours(hour) +
         std::chrono::minutes(minute) + std::chrono::seconds(second);
}

}  // namespace brisko::test
