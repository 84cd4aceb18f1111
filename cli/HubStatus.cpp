#include "HubStatus.h"

#include <chrono>
#include <thread>

#include "BridgeListing.h"
#include "StatusTable.h"
#include "TextColumns.h"

namespace brisko::cli {

namespace {

// Cursor to the top left corner, then erase to the end of the screen.
constexpr const char* kHomeAndClear = "\x1b[H\x1b[J";
constexpr std::chrono::seconds kWatchPeriod{1};

}  // namespace

CliExit RunStatus(CliSession& session, bool json) {
  const CliExit loaded = session.Load();
  const StatusAnswer live = AskHubStatus(StatusSocketPath());
  const bool answered = live.outcome == StatusOutcome::Answered;
  // A hub that serves no status (one from before it did) runs all the same.
  const bool running = answered || session.flows.CheckRunning();
  if (live.outcome == StatusOutcome::BadAnswer) WriteMessage(session.streams.err, NoStatusLine(live));
  std::ostream& out = session.streams.out;
  if (json) {
    const nlohmann::ordered_json status = {
        {"running", running},
        {"bridges", BridgesJson(session.flows)},
        {"status", answered ? nlohmann::ordered_json::parse(live.text) : nlohmann::ordered_json(nullptr)}};
    out << status.dump(2) << '\n';
  } else {
    out << (running ? "The bridges are running." : "The bridges are not running.") << '\n';
    if (answered) {
      out << HubLine(live.document.hub) << "\n\n";
      WriteColumns(out, StatusTable(live.document));
    } else if (loaded == CliExit::Done && !session.flows.Rows().empty()) {
      out << '\n';
      WriteBridgeTable(out, session.flows);
    }
  }
  if (loaded != CliExit::Done) return loaded;
  return running ? CliExit::Done : CliExit::HubNotStarted;
}

void WatchStatus(const CliStreams& streams, bool debug, bool json) {
  for (bool first = true;; first = false) {
    if (streams.outputIsTerminal) {
      streams.out << kHomeAndClear;
    } else if (!first) {
      streams.out << '\n';
    }
    {
      CliSession session(streams, debug);
      RunStatus(session, json);
    }
    streams.out.flush();
    std::this_thread::sleep_for(kWatchPeriod);
  }
}

}  // namespace brisko::cli
