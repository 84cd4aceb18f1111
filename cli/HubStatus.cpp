#include "HubStatus.h"

#include "BridgeListing.h"

namespace brisko::cli {

CliExit RunStatus(CliSession& session, bool json) {
  const CliExit loaded = session.Load();
  const bool running = session.flows.CheckRunning();
  std::ostream& out = session.streams.out;
  if (json) {
    const nlohmann::ordered_json status = {{"running", running}, {"bridges", BridgesJson(session.flows)}};
    out << status.dump(2) << '\n';
  } else {
    out << (running ? "The bridges are running." : "The bridges are not running.") << '\n';
    if (loaded == CliExit::Done && !session.flows.Rows().empty()) {
      out << '\n';
      WriteBridgeTable(out, session.flows);
    }
  }
  if (loaded != CliExit::Done) return loaded;
  return running ? CliExit::Done : CliExit::HubNotStarted;
}

}  // namespace brisko::cli
