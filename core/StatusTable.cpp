/*
 * Turns a StatusDocument into table rows and into the lines of a hint. Small helpers each word one
 * aspect of a bridge, and StatusTable and BridgeFacts share them, so the full table and the hint
 * agree; StatusSummaryTable uses shorter forms. Bridges that run come first, then AddLeftOut
 * appends those left out. Nothing is kept between calls: each result is built from the document
 * passed in.
 */
#include "StatusTable.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include "RemoteSettingsText.h"
#include "ServerAddress.h"

namespace brisko {

namespace {

std::string AddressText(const BridgeStatus& bridge) { return ServerArgument(bridge.server, bridge.serverPort); }

std::string ServerText(const BridgeStatus& bridge) {
  const std::string text = AddressText(bridge);
  return bridge.protocol == BridgeProtocol::Rfc2217 ? text + " (RFC 2217)" : text;
}

std::string FlowText(const FlowCounts& flow) {
  const std::string delivered = std::to_string(flow.delivered);
  // With 1500 bytes delivered and 20 held this gives "1500 (20 held)"; with none held, just
  // "1500".
  return flow.held == 0 ? delivered : delivered + " (" + std::to_string(flow.held) + " held)";
}

// "3 no program, 1 connect failed"; "" when nothing was dropped.
std::string DropText(const DropCounts& dropped) {
  std::string text;
  for (const DropReasonName& reason : kDropReasonNames) {
    // Each entry of the table pairs a pointer to a DropCounts member with its words, so the table
    // alone decides which reasons are shown and in what order.
    const std::uint64_t count = dropped.*reason.count;
    if (count != 0) text += (text.empty() ? "" : ", ") + std::to_string(count) + " " + std::string(reason.words);
  }
  return text;
}

std::string DropsText(const BridgeStatus& bridge) {
  const std::string toServer = DropText(bridge.toServer.dropped);
  const std::string toPort = DropText(bridge.toPort.dropped);
  std::string text = toServer.empty() ? "" : "to server: " + toServer;
  // The separator depends on whether the first direction wrote anything, so drops toward the port
  // alone give "to port: ..." without a leading "; ". The std::string is needed because two C
  // strings cannot be added.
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
  // Settings that are present but yield no words differ from a bridge that has none at all, which
  // shows "-".
  return text.empty() ? "none yet" : text;
}

// The state without its times: the facts of the bridge tell them.
std::string BriefStateText(BridgeStatus bridge) {
  // The bridge was taken by value, so clearing its times leaves the caller's document as it was.
  bridge.since.reset();
  bridge.retryIn.reset();
  return StateText(bridge);
}

std::string BriefHoldersText(const BridgeStatus& bridge) {
  if (bridge.holders.empty()) return "-";
  // Cannot wrap below zero, as an empty list has already returned. Three holders give the first
  // one's program and " +2".
  const std::size_t others = bridge.holders.size() - 1;
  return bridge.holders.front().program + (others == 0 ? "" : " +" + std::to_string(others));
}

// A line for each bridge left out: its port and why, then "-" up to
// `columns` cells.
void AddLeftOut(std::vector<StatusLine>& lines, const std::vector<LeftOutBridge>& leftOut, std::size_t columns) {
  for (const LeftOutBridge& bridge : leftOut) {
    StatusLine line = {bridge.port.empty() ? "pair " + std::to_string(bridge.pair) : bridge.port, LeftOutText(bridge)};
    // The larger size wins, so the two cells are never cut: the brief table passes 0 and keeps
    // just those two, while the full table passes its heading's length and gets "-" in the rest.
    line.resize(std::max(columns, line.size()), "-");
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::vector<StatusLine> StatusSummaryTable(const StatusDocument& document) {
  std::vector<StatusLine> lines = {{"Port", "State", "Server", "To server", "To port", "Program"}};
  for (const BridgeStatus& bridge : document.bridges)
    lines.push_back({bridge.port, BriefStateText(bridge), AddressText(bridge), CountText(bridge.toServer.delivered),
                     CountText(bridge.toPort.delivered), BriefHoldersText(bridge)});
  AddLeftOut(lines, document.leftOut, 0);
  return lines;
}

std::vector<StatusFact> BridgeFacts(const BridgeStatus& bridge) {
  std::vector<StatusFact> facts = {
      {"Server", ServerText(bridge)},
      {"Bytes", FlowText(bridge.toServer) + " to the server, " + FlowText(bridge.toPort) + " to the port"},
      {"Dropped", DropsText(bridge)},
      {"Program", HoldersText(bridge)},
      {"Last error", ErrorText(bridge)}};
  // The optional facts follow the five fixed ones, each only when the bridge has it, so their
  // labels never stand beside an empty placeholder.
  if (bridge.remote) facts.push_back({"Server settings", RemoteText(bridge)});
  if (bridge.serverWords) facts.push_back({"The server said", *bridge.serverWords});
  if (bridge.hint) facts.push_back({"Hint", *bridge.hint});
  return facts;
}

std::string LeftOutText(const LeftOutBridge& bridge) { return "left out: " + bridge.reason; }

std::string CountText(std::uint64_t count) {
  constexpr std::uint64_t kExactBelow = 100000;
  // The last exact count is 99999; 100000 already prints as "97.7 KiB".
  if (count < kExactBelow) return std::to_string(count);
  constexpr std::array<const char*, 6> kUnits = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  // What would print as 1000.0 goes to the next unit, so four digits never show.
  constexpr double kNextUnitFrom = 999.95;
  auto scaled = static_cast<double>(count) / 1024;
  std::size_t unit = 0;
  // Stops at the last unit, which keeps the index within kUnits. 123456789 bytes are 120563.3 KiB,
  // then 117.7 MiB; 1023980 bytes are 999.98 KiB, which would round to 1000.0, so they print as
  // "1.0 MiB".
  for (; unit + 1 < kUnits.size() && scaled >= kNextUnitFrom; ++unit) scaled /= 1024;
  std::array<char, 32> text{};
  std::snprintf(text.data(), text.size(), "%.1f %s", scaled, kUnits.at(unit));
  return text.data();
}

std::vector<StatusLine> StatusTable(const StatusDocument& document) {
  // Decided over all bridges before any row is built, because one bridge with remote settings
  // gives every row the extra cell.
  const bool remote =
      std::ranges::any_of(document.bridges, [](const BridgeStatus& bridge) { return bridge.remote.has_value(); });
  std::vector<StatusLine> lines = {
      {"Port", "State", "Server", "To server", "To port", "Dropped", "Program", "Last error", "Path"}};
  if (remote) lines.front().emplace_back("Server settings");
  for (const BridgeStatus& bridge : document.bridges) {
    // The reference holds only until the next row is added, as growing the vector may move the
    // rows.
    StatusLine& line = lines.emplace_back(
        StatusLine{bridge.port, StateText(bridge), ServerText(bridge), FlowText(bridge.toServer),
                   FlowText(bridge.toPort), DropsText(bridge), HoldersText(bridge), ErrorText(bridge), bridge.path});
    if (remote) line.push_back(RemoteText(bridge));
  }
  // The heading's length is read after the optional column has joined it, so these rows match the
  // others with 9 or 10 cells.
  AddLeftOut(lines, document.leftOut, lines.front().size());
  return lines;
}

std::string HubLine(const HubSummary& hub) {
  const std::string line = "Hub " + std::to_string(hub.pid);
  return hub.started ? line + ", started " + ClockText(*hub.started) : line;
}

std::string NoStatusLine(const StatusAnswer& answer) {
  // Meant for an answer without a document; callers rule out Answered first, as BridgeHint does.
  return answer.outcome == StatusOutcome::NoHub ? "No hub runs." : "No live status: " + answer.reason;
}

std::string BridgeHint(const StatusAnswer& answer, std::string_view port) {
  if (answer.outcome != StatusOutcome::Answered) return NoStatusLine(answer);
  const auto bridge = std::ranges::find(answer.document.bridges, port, &BridgeStatus::port);
  if (bridge == answer.document.bridges.end()) {
    // Searched only when no running bridge has the port, so a port found in both lists is told as
    // running.
    const auto leftOut = std::ranges::find(answer.document.leftOut, port, &LeftOutBridge::port);
    if (leftOut != answer.document.leftOut.end()) return std::string(port) + ": " + LeftOutText(*leftOut);
    return std::string(port) + ": not served by the running hub";
  }
  std::string hint = std::string(port) + ": " + StateText(*bridge);
  for (const StatusFact& fact : BridgeFacts(*bridge)) hint += "\n" + fact.label + ": " + fact.value;
  return hint;
}

}  // namespace brisko
