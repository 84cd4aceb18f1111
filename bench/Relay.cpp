/*
 * Picks the relay implementation for a kind and starts it. The hub takes the whole bridge list and
 * all options in one object; the other two kinds share PerBridgeRelay and differ in their name and
 * in the argument vector a lambda builds per bridge. LogTail condenses a log into one line for
 * failure messages.
 */
#include "Relay.h"

#include <deque>
#include <fstream>

#include "HubRelay.h"
#include "PerBridgeRelay.h"

namespace brisko::bench {

const char* RelayName(RelayKind kind) {
  switch (kind) {
    case RelayKind::Hub:
      return "brisko-hub";
    case RelayKind::Socat:
      return "socat";
    case RelayKind::Minimal:
      return "minimal relay";
  }
  return "?";
}

std::unique_ptr<Relay> StartRelay(RelayKind kind, const RelayTools& tools, const std::filesystem::path& folder,
                                  const std::vector<BridgeSetup>& bridges, const RelayOptions& options) {
  if (kind == RelayKind::Hub) return std::make_unique<HubRelay>(tools, folder, bridges, options);
  const auto socat = [](const std::filesystem::path& port, std::uint16_t tcpPort) {
    return std::vector<std::string>{"socat", "PTY,link=" + port.string() + ",raw,echo=0",
                                    "TCP:127.0.0.1:" + std::to_string(tcpPort)};
  };
  // Capturing tools by reference is enough because PerBridgeRelay calls this only while it is
  // being constructed.
  const auto minimal = [&tools](const std::filesystem::path& port, std::uint16_t tcpPort) {
    return std::vector<std::string>{tools.minimalRelay.string(), port.string(), std::to_string(tcpPort)};
  };
  if (kind == RelayKind::Socat) return std::make_unique<PerBridgeRelay>("socat", socat, folder, bridges, options.cpu);
  return std::make_unique<PerBridgeRelay>(RelayName(kind), minimal, folder, bridges, options.cpu);
}

std::string LogTail(const std::filesystem::path& log) {
  std::ifstream file(log);
  std::deque<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
    // Only five lines are held at a time, however long the log: of seven lines, the third to the
    // seventh remain.
    if (lines.size() > 5) lines.pop_front();
  }
  std::string tail;
  for (const auto& line : lines) tail += (tail.empty() ? "" : " | ") + line;
  return tail.empty() ? "(no output)" : tail;
}

}  // namespace brisko::bench
