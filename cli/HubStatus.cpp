#include "HubStatus.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "BridgeListing.h"
#include "BridgeOptions.h"
#include "PrintableText.h"
#include "ServerAddress.h"
#include "StatusTable.h"
#include "TextColumns.h"
#include "UserError.h"

namespace brisko::cli {

namespace {

// Cursor to the top left corner; erase to the end of the line; erase to the end of the screen.
constexpr const char* kHome = "\x1b[H";
constexpr const char* kEraseLine = "\x1b[K";
constexpr const char* kEraseBelow = "\x1b[J";
constexpr std::chrono::seconds kWatchPeriod{1};

// The hub's texts come from outside (a program's name, a path, an OS error
// text): a control character in them would restyle or clear the terminal.
void WriteFacts(std::ostream& out, const std::string& first, const std::vector<StatusFact>& facts) {
  out << Printable(first) << '\n';
  for (const StatusFact& fact : facts) out << fact.label << ": " << Printable(fact.value) << '\n';
}

// What the store says of the port's kind, which the hub's document does not
// tell: "Kind of port: cuse" for a CUSE port. A pty goes unsaid, as in the
// tables (StatusPortCell), so that its facts read as they always did.
std::vector<StatusFact> KindFacts(const BridgeFlows& flows, const std::string& port) {
  const TBridgeRec* bridge = StoredBridge(flows, port);
  if (bridge == nullptr || bridge->Device == PortDevice::Pty) return {};
  return {{"Kind of port", std::string(PortDeviceWord(bridge->Device))}};
}

// The facts of the bridge of `portText`, or Refused after saying that there is no such bridge.
CliExit WriteBridgeFacts(CliSession& session, const StatusAnswer& live, const std::string& portText) {
  std::string port = portText;
  try {
    port = CheckedPortName(portText);
  } catch (const UserError&) {
    // Not a name the editor writes: the hub may still know it as given.
  }
  std::ostream& out = session.streams.out;
  const std::vector<StatusFact> kind = KindFacts(session.flows, port);
  const auto& bridges = live.document.bridges;
  if (const auto bridge = std::ranges::find(bridges, port, &BridgeStatus::port); bridge != bridges.end()) {
    std::vector<StatusFact> facts = BridgeFacts(*bridge);
    facts.push_back({"Path", bridge->path});
    facts.push_back({"Device", bridge->device});
    facts.insert(facts.end(), kind.begin(), kind.end());
    WriteFacts(out, port + ": " + StateText(*bridge), facts);
    return CliExit::Done;
  }
  const auto& leftOut = live.document.leftOut;
  if (const auto left = std::ranges::find(leftOut, port, &LeftOutBridge::port); left != leftOut.end()) {
    WriteFacts(out, port + ": " + LeftOutText(*left), kind);
    return CliExit::Done;
  }
  if (const std::optional<std::size_t> n = session.flows.Rows().Find(port)) {
    const BridgeRow& row = session.flows.Rows().rows()[*n];
    const bool answered = live.outcome == StatusOutcome::Answered;
    std::vector<StatusFact> facts = {{"Server", ServerArgument(row.serverIp, row.serverPort)}};
    facts.insert(facts.end(), kind.begin(), kind.end());
    WriteFacts(out, port + ": " + (answered ? "not served by the running hub" : "stopped"), facts);
    return CliExit::Done;
  }
  WriteMessage(session.streams.err, "there is no bridge " + portText + "; \"brisko list\" shows the bridges");
  return CliExit::Refused;
}

// `loaded`: the store was read, so its bridges may be shown.
void WriteTable(CliSession& session, const StatusAnswer& live, const StatusRequest& request, bool running,
                bool loaded) {
  std::ostream& out = session.streams.out;
  out << (running ? "The bridges are running." : "The bridges are not running.") << '\n';
  if (live.outcome == StatusOutcome::Answered) {
    out << HubLine(live.document.hub) << "\n\n";
    std::vector<StatusLine> table = request.wide ? StatusTable(live.document) : StatusSummaryTable(live.document);
    MarkPortKinds(table, session.flows);
    WriteColumns(out, std::move(table),
                 request.wide ? std::nullopt : std::optional<std::size_t>(OutputSize(session.streams).columns));
  } else if (loaded && !session.flows.Rows().empty()) {
    out << '\n';
    // A hub that serves no status has published the ports all the same.
    if (running) {
      WriteBridgeTable(out, session.flows);
    } else {
      WriteStoppedTable(out, session.flows, OutputSize(session.streams).columns);
    }
  }
}

// `text` as a frame drawn over the last one: at most `size.rows` lines,
// each cut to `size.columns`, each erased to its end, the last without a
// line feed, so that the terminal never scrolls.
std::string Frame(const std::string& text, const TerminalSize& size) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; lines.size() < size.rows && std::getline(in, line);)
    lines.push_back(FittedText(line, size.columns));
  std::string frame = kHome;
  for (std::size_t i = 0; i < lines.size(); ++i) frame += lines[i] + kEraseLine + (i + 1 < lines.size() ? "\n" : "");
  return frame + kEraseBelow;
}

}  // namespace

CliExit RunStatus(CliSession& session, const StatusRequest& request) {
  const CliExit loaded = session.Load();
  const StatusAnswer live = AskHubStatus(StatusSocketPath());
  const bool answered = live.outcome == StatusOutcome::Answered;
  // A hub that serves no status (one from before it did) runs all the same.
  const bool running = answered || session.flows.CheckRunning();
  if (live.outcome == StatusOutcome::BadAnswer) WriteMessage(session.streams.err, NoStatusLine(live));
  if (request.json) {
    const nlohmann::ordered_json status = {
        {"version", kStatusVersion},
        {"running", running},
        {"bridges", BridgesJson(session.flows)},
        {"status", answered ? nlohmann::ordered_json::parse(live.text) : nlohmann::ordered_json(nullptr)}};
    session.streams.out << status.dump(2) << '\n';
  } else if (request.port) {
    if (const CliExit shown = WriteBridgeFacts(session, live, *request.port); shown != CliExit::Done) return shown;
  } else {
    WriteTable(session, live, request, running, loaded == CliExit::Done);
  }
  if (loaded != CliExit::Done) return loaded;
  return running ? CliExit::Done : CliExit::HubNotStarted;
}

void WatchStatus(const CliStreams& streams, bool debug, const StatusRequest& request) {
  for (bool first = true;; first = false) {
    if (streams.outputIsTerminal) {
      std::ostringstream text;
      {
        CliSession session(
            CliStreams{streams.in, text, streams.err, streams.inputIsTerminal, true, streams.terminalSize}, debug);
        RunStatus(session, request);
      }
      streams.out << Frame(text.str(), OutputSize(streams));
    } else {
      if (!first) streams.out << '\n';
      CliSession session(streams, debug);
      RunStatus(session, request);
    }
    streams.out.flush();
    std::this_thread::sleep_for(kWatchPeriod);
  }
}

}  // namespace brisko::cli
