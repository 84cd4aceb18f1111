#include "StatusTable.h"

#include <algorithm>
#include <array>
#include <utility>

#include "RemoteSettingsText.h"

namespace brisko {

namespace {

std::string ServerText(const BridgeStatus& bridge) {
  // An IPv6 address is bracketed, so that its port cannot be taken for a part of it.
  const bool bracketed = bridge.server.find(':') != std::string::npos;
  std::string text = (bracketed ? "[" + bridge.server + "]" : bridge.server) + ":" + std::to_string(bridge.serverPort);
  return bridge.protocol == BridgeProtocol::Rfc2217 ? text + " (RFC 2217)" : text;
}

std::string FlowText(const FlowCounts& flow) {
  const std::string delivered = std::to_string(flow.delivered);
  return flow.held == 0 ? delivered : delivered + " (" + std::to_string(flow.held) + " held)";
}

// "3 no program, 1 connect failed"; "" when nothing was dropped.
std::string DropText(const DropCounts& dropped) {
  const std::array<std::pair<std::uint64_t, const char*>, 4> reasons = {{{dropped.noProgram, "no program"},
                                                                         {dropped.noConnection, "no connection"},
                                                                         {dropped.connectFailed, "connect failed"},
                                                                         {dropped.noHub, "no hub"}}};
  std::string text;
  for (const auto& [count, reason] : reasons)
    if (count != 0) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + reason;
  return text;
}

std::string DropsText(const BridgeStatus& bridge) {
  const std::string toServer = DropText(bridge.toServer.dropped);
  const std::string toPort = DropText(bridge.toPort.dropped);
  std::string text = toServer.empty() ? "" : "to server: " + toServer;
  if (!toPort.empty()) text += (text.empty() ? "" : "; ") + std::string("to port: ") + toPort;
  return text.empty() ? "none" : text;
}

std::string HoldersText(const BridgeStatus& bridge) {
  std::string text;
  for (const PortHolder& holder : bridge.holders)
    text += (text.empty() ? "" : ", ") + holder.program + " (" + std::to_string(holder.pid) + ")";
  return text.empty() ? "-" : text;
}

std::string ErrorText(const BridgeStatus& bridge) {
  return bridge.lastError ? bridge.lastError->text + " (" + ClockText(bridge.lastError->at) + ")" : "-";
}

std::string RemoteText(const BridgeStatus& bridge) {
  if (!bridge.remote) return "-";
  const std::string text = RemoteSettingsText(*bridge.remote);
  return text.empty() ? "none yet" : text;
}

}  // namespace

std::vector<StatusLine> StatusTable(const StatusDocument& document) {
  const bool remote =
      std::ranges::any_of(document.bridges, [](const BridgeStatus& bridge) { return bridge.remote.has_value(); });
  std::vector<StatusLine> lines = {
      {"Port", "State", "Server", "To server", "To port", "Dropped", "Program", "Last error", "Path"}};
  if (remote) lines.front().emplace_back("Server settings");
  for (const BridgeStatus& bridge : document.bridges) {
    StatusLine& line = lines.emplace_back(
        StatusLine{bridge.port, StateText(bridge), ServerText(bridge), FlowText(bridge.toServer),
                   FlowText(bridge.toPort), DropsText(bridge), HoldersText(bridge), ErrorText(bridge), bridge.path});
    if (remote) line.push_back(RemoteText(bridge));
  }
  return lines;
}

std::string HubLine(const HubSummary& hub) {
  const std::string line = "Hub " + std::to_string(hub.pid);
  return hub.started ? line + ", started " + ClockText(*hub.started) : line;
}

std::string NoStatusLine(const StatusAnswer& answer) {
  return answer.outcome == StatusOutcome::NoHub ? "No hub runs." : "No live status: " + answer.reason;
}

std::string BridgeHint(const StatusAnswer& answer, std::string_view port) {
  if (answer.outcome != StatusOutcome::Answered) return NoStatusLine(answer);
  const auto bridge = std::ranges::find(answer.document.bridges, port, &BridgeStatus::port);
  if (bridge == answer.document.bridges.end()) return std::string(port) + ": not served by the running hub";
  std::string hint = std::string(port) + ": " + StateText(*bridge) + "\nServer: " + ServerText(*bridge) +
                     "\nBytes: " + FlowText(bridge->toServer) + " to the server, " + FlowText(bridge->toPort) +
                     " to the port\nDropped: " + DropsText(*bridge) + "\nProgram: " + HoldersText(*bridge) +
                     "\nLast error: " + ErrorText(*bridge);
  if (bridge->remote) hint += "\nServer settings: " + RemoteText(*bridge);
  if (bridge->serverWords) hint += "\nThe server said: " + *bridge->serverWords;
  if (bridge->hint) hint += "\nHint: " + *bridge->hint;
  return hint;
}

}  // namespace brisko
