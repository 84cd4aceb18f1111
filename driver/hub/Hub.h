#pragma once
// The hub: every bridge of one parameter text, on one thread and one event
// loop (lookups of server names run in asio's resolver thread, see TcpLink).
//
// Setup acquires each bridge completely or leaves it out with a log line, so
// the bridges that can run do. Run() serves them until SIGTERM or SIGINT,
// then closes the connections; the ports stay with the port keeper, which
// takes them back as the hub lets go of them. SIGPIPE is ignored: a dead peer is an error code, not a death.
// After a short message the loop polls for a moment before it sleeps, while
// that catches the answers (PollWindow).
// Each bridge holds a few descriptors, so the hub takes all the descriptors
// it may (the soft limit raised to the hard one); a bridge that still finds
// none left is left out like any other that cannot be set up.
// While it runs, the hub serves its bridges' live status on a socket in the
// ports folder (StatusServer); a status that cannot be served is logged and
// the bridges run without it. Beside it, the control socket (ControlServer,
// HubApply.h) takes a new parameter text, applied in place (BridgeSet), and
// tells whether a text is the one the hub runs; without it the bridges run
// on as they are, and a change needs a restart. The status names the
// bridges left out too.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bridge.h"
#include "BridgeSet.h"
#include "ControlServer.h"
#include "HubConfig.h"
#include "HubLog.h"
#include "HubReport.h"
#include "KeeperClient.h"
#include "PollWindow.h"
#include "PortPair.h"
#include "SlaveWatch.h"
#include "StatusServer.h"

namespace brisko::hub {

class Hub {
 public:
  Hub(HubLog& log, BridgePlaces places);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Sets up every bridge of `config` whose pair is in `pairs`, each
  // completely or not at all, with a log line for each left out. Each
  // bridge's port is borrowed from `keeper`, which must outlive the hub.
  HubSetup Setup(const HubConfig& config, const std::vector<pairs::PortPair>& pairs, ports::KeeperConnection& keeper);

  // The argument vector that the bridges run with, for the "runs" question;
  // each apply that is made replaces it.
  void RunsArguments(std::vector<std::string> args) { args_ = std::move(args); }

  // Binds the status and control sockets. Called before the start is
  // reported, so that whoever hears of the start can ask the hub at once:
  // their connections wait in the backlog until Run() serves them.
  void Listen();
  // Serves the bridges until SIGTERM or SIGINT.
  void Run();

 private:
  void Shutdown(int signalNumber);
  // The status of this moment, made into its document (the holders looked
  // up) beside the loop.
  StatusServer::MakeDocument PrepareStatus();
  // A request of the control socket.
  void Control(const std::string& request, ControlServer::Reply reply);
  // Changes the bridges to those of `args`; `reply` gets the report once
  // the change is made, or the refusal that left everything as it was.
  void Apply(std::vector<std::string> args, ControlServer::Reply reply);
  // Makes the pending plan, and replies, once the bridges it retired are gone.
  void Finish();
  std::unique_ptr<Bridge> MakeBridge(const BridgeRecipe& recipe);
  void GiveBackUnused(const std::vector<std::string>& portNames);

  HubLog& log_;
  BridgePlaces places_;
  ports::KeeperConnection* keeper_ = nullptr;  // lends the ports; set by Setup
  // Declared before the bridges: they go first (links and locks removed)
  // while the loop they used still exists.
  // One thread runs the loop; only asio's resolver thread posts to it, the
  // outcome of a lookup. So the loop's queue takes locks and its
  // descriptors do not.
  asio::io_context io_{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  asio::signal_set signals_;
  SlaveWatch watch_;  // for every bridge's port
  PollWindow window_;
  BridgeSet bridges_;
  // An apply between its retiring and its making: held here, not in the
  // loop's queue, so that a stop meanwhile ends its bridges with the others,
  // before the watch and the loop go.
  struct PendingApply {
    BridgeSet::Plan plan;
    std::vector<std::unique_ptr<Bridge>> retired;
    std::vector<std::string> args;
    ControlServer::Reply reply;
  };
  std::optional<PendingApply> pending_;
  std::vector<std::string> args_;
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  std::optional<StatusServer> status_;
  std::optional<ControlServer> control_;
  // Requests that came while an apply was being made, answered in turn after it.
  std::deque<std::pair<std::string, ControlServer::Reply>> waiting_;
};

}  // namespace brisko::hub
