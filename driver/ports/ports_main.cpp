// brisko-ports: the port keeper of this user's ports folder (PortKeeper.h).
// Started by brisko-pairs and brisko-hub when none serves (KeeperClient.h);
// it detaches and serves until it is stopped or its socket is removed.
//
// Exit status: 0 after a stop, or at once when another keeper serves the
// folder; 1 when it cannot serve. Whether it serves goes to its starter on
// the pipe named by BRISKO_KEEPER_READY_FD (nothing: it serves, or another
// keeper does; a line: why not), and every refusal to its log, ports.log in
// the state folder.

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "DecimalText.h"
#include "DescriptorIo.h"
#include "DriverTools.h"
#include "FileLock.h"
#include "HelpOrVersion.h"
#include "HubLog.h"
#include "KeeperClient.h"
#include "LinkSweeper.h"
#include "PairStore.h"
#include "PortKeeper.h"
#include "PortLink.h"
#include "PrivateCuse.h"
#include "ServedCuse.h"
#include "XdgPaths.h"

namespace {

using namespace brisko;

constexpr int kExitStopped = 0;
constexpr int kExitNotServing = 1;

constexpr const char* kUsage =
    "usage: brisko-ports\n"
    "       brisko-ports --help | --version\n"
    "Keeps the port of every pair that brisko-pairs installed in the ports folder\n"
    "($BRISKO_PORTS_DIR, else $XDG_RUNTIME_DIR/brisko) and lends them to brisko-hub.\n"
    "brisko-pairs and brisko-hub start it when none runs; it detaches and serves\n"
    "until SIGTERM. The log goes to ports.log in the state folder.\n";

// The starter's pipe: written once, then closed, so the starter stops waiting.
class StartReport {
 public:
  StartReport() {
    const char* number = std::getenv(std::string(ports::kKeeperReadyVariable).c_str());
    if (const auto fd = number != nullptr ? ParseDecimal<int>(number) : std::nullopt; fd && *fd > STDERR_FILENO) {
      fd_.Reset(*fd);
    }
    ::unsetenv(std::string(ports::kKeeperReadyVariable).c_str());
  }
  void Send(const std::string& text) {
    if (!fd_.valid()) return;
    // A starter that stopped waiting learns nothing either way: nothing to do on failure.
    [[maybe_unused]] const bool sent = WriteAll(fd_.get(), text);
    fd_.Reset();
  }

 private:
  UniqueFd fd_;
};

int Serve(hub::HubLog& log, StartReport& report) {
  const std::string portsFolder = PortsFolder();
  const auto lock = hub::FileLock::TryTake(portsFolder + "/" + std::string(ports::kKeeperLockName));
  if (!lock) {
    report.Send("");
    return kExitStopped;
  }
  const pid_t sweeper = ports::StartLinkSweeper(portsFolder, StateFolder() + "/ports.log");
  for (const auto& name : hub::SweepStaleLinks(portsFolder))
    log.Write(name + ": removed the port that the last keeper left");
  const std::string helper = ExecutableDir() + "/" + std::string(cuse::kCuseOpenProgramName);
  ports::PortKeeper keeper(log, portsFolder, pairs::DefaultPairsFile(),
                           [&](asio::io_context& io) { return ports::ServedCuse(helper, io, log); });
  keeper.Reconcile();
  report.Send("");
  keeper.Run(sweeper);
  log.Write("stopped");
  return kExitStopped;
}

}  // namespace

int main(int argc, char** argv) {
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (AnswerHelpOrVersion(args, "brisko-ports", kUsage)) return kExitStopped;
  hub::HubLog log(StateFolder() + "/ports.log", hub::HubLog::kDefaultBound, "brisko-ports");
  StartReport report;
  if (!args.empty()) {
    const std::string refusal = "unknown argument '" + args.front() + "'; run brisko-ports --help";
    log.Write(refusal);
    report.Send(refusal);
    return kExitNotServing;
  }
  try {
    return Serve(log, report);
  } catch (const std::exception& error) {
    log.Write(error.what());
    report.Send(error.what());
    return kExitNotServing;
  }
}
