#include "Relay.h"

#include <deque>
#include <fstream>

#include "HubRelay.h"
#include "SocatRelay.h"

namespace brisko::bench {

const char* RelayName(RelayKind kind) { return kind == RelayKind::Hub ? "brisko-hub" : "socat"; }

std::unique_ptr<Relay> StartRelay(RelayKind kind, const RelayTools& tools, const std::filesystem::path& folder,
                                  const std::vector<BridgeSetup>& bridges, const RelayOptions& options) {
  if (kind == RelayKind::Hub) return std::make_unique<HubRelay>(tools, folder, bridges, options);
  return std::make_unique<SocatRelay>(folder, bridges, options.cpu);
}

std::string LogTail(const std::filesystem::path& log) {
  std::ifstream file(log);
  std::deque<std::string> lines;
  for (std::string line; std::getline(file, line);) {
    lines.push_back(line);
    if (lines.size() > 5) lines.pop_front();
  }
  std::string tail;
  for (const auto& line : lines) tail += (tail.empty() ? "" : " | ") + line;
  return tail.empty() ? "(no output)" : tail;
}

}  // namespace brisko::bench
