// brisko-hub: relays each bridge between a published pseudo-terminal and a
// TCP client connection, as the parameter text composed by the manager asks.
// The ports are the port keeper's (brisko-ports, started when none runs):
// the hub borrows them for its life and leaves them published when it ends.
//
// Exit status: 0 after SIGTERM or SIGINT; 1 when it does not serve: no
// bridge could be set up, the pair state cannot be read, another hub serves
// the ports folder, or the starter stopped waiting for its report; 2 for a
// parameter text outside the grammar, refused before anything is opened.
// Every refusal goes to the log and, when a starter waits for one, into the
// report (HubReport.h).

#include <csignal>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "HelpOrVersion.h"
#include "Hub.h"
#include "HubApply.h"
#include "HubArguments.h"
#include "HubLog.h"
#include "InstanceLock.h"
#include "KeeperClient.h"
#include "LocalServer.h"
#include "PairStore.h"
#include "PrintableText.h"
#include "ReadyChannel.h"
#include "StatusServer.h"
#include "XdgPaths.h"

namespace {

using namespace brisko;

constexpr int kExitStopped = 0;
constexpr int kExitNotServing = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: brisko-hub <parameter text as composed by BriskoManager>\n"
    "       brisko-hub --help | --version\n"
    "Publishes each bridge's port in the ports folder ($BRISKO_PORTS_DIR, else\n"
    "$XDG_RUNTIME_DIR/brisko) and relays it to its TCP server until SIGTERM.\n"
    "The log goes to stderr and to hub.log in the state folder.\n";

// Why the hub does not serve: the reason, and each bridge left out.
struct Refusal {
  std::string reason;
  std::vector<LeftOutBridge> leftOut;
};

// Logs the refusal and reports it. Called once everything acquired has been
// let go, so that a refused start leaves nothing held: a start that follows
// at once finds the folder free.
int Refuse(hub::HubLog& log, hub::ReadyChannel& ready, Refusal refusal, int status) {
  log.Write(refusal.reason);
  HubReport report;
  report.refusal = Printable(refusal.reason);
  report.leftOut = std::move(refusal.leftOut);
  ready.Send(report);
  return status;
}

// Serves until SIGTERM or SIGINT; a refusal when it does not serve at all.
// Throws when it cannot take what it needs.
std::optional<Refusal> Serve(const std::vector<std::string>& args, const hub::HubConfig& config, hub::HubLog& log,
                             hub::ReadyChannel& ready) {
  const std::string portsFolder = PortsFolder();
  // Declared before the hub: released after its bridges have let go of their ports.
  const hub::InstanceLock instance = hub::InstanceLock::Serve(portsFolder);
  if (hub::SweepStaleSocket(portsFolder + "/" + hub::StatusServer::kSocketName))
    log.Write("removed the status socket that the last hub left");
  if (hub::SweepStaleSocket(portsFolder + "/" + std::string(kControlSocketName)))
    log.Write("removed the control socket that the last hub left");
  std::vector<pairs::PortPair> pairs;
  try {
    pairs = pairs::PairStore(pairs::DefaultPairsFile()).Load();
  } catch (const std::exception& error) {
    return Refusal{std::string(error.what()) + "; no bridge started", {}};
  }
  // The ports are the keeper's; this connection borrows them for the hub's life.
  ports::KeeperConnection keeper = ports::KeeperConnection::Reconciled(portsFolder, ports::KeeperProgramBeside());
  hub::Hub hub(log, hub::BridgePlaces{portsFolder, StateFolder()});
  hub::HubSetup setup = hub.Setup(config, pairs, keeper);
  if (setup.published.empty()) return Refusal{"no bridge could be set up", std::move(setup.leftOut)};
  hub.RunsArguments(args);
  hub.Listen();

  HubReport report;
  report.ready = true;
  report.pid = ::getpid();
  report.published = std::move(setup.published);
  report.leftOut = std::move(setup.leftOut);
  if (!ready.Send(report)) return Refusal{"the starter stopped waiting for the report; stopping", {}};
  hub.Run();
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // A starter that stopped waiting has closed its end of the report pipe:
  // writing there is an error to handle, not a reason to die.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (AnswerHelpOrVersion(args, "brisko-hub", kUsage)) return kExitStopped;
  hub::ReadyChannel ready = hub::ReadyChannel::FromEnvironment();
  hub::HubLog log(StateFolder() + "/hub.log");
  hub::HubConfig config;
  try {
    config = hub::ParseHubArguments(args);
  } catch (const hub::HubUsageError& error) {
    return Refuse(log, ready, Refusal{error.what(), {}}, kExitUsage);
  }
  try {
    auto refusal = Serve(args, config, log, ready);
    return refusal ? Refuse(log, ready, std::move(*refusal), kExitNotServing) : kExitStopped;
  } catch (const std::exception& error) {
    return Refuse(log, ready, Refusal{error.what(), {}}, kExitNotServing);
  }
}
