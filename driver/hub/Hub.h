#pragma once
// The hub: every bridge of one parameter text, on one thread and one event
// loop (lookups of server names run in asio's resolver thread, see TcpLink).
//
// Setup acquires each bridge completely or leaves it out with a log line, so
// the bridges that can run do. Run() serves them until SIGTERM or SIGINT,
// then closes the connections; the bridges' destructors remove the links
// and locks. SIGPIPE is ignored: a dead peer is an error code, not a death.
// After a short message the loop polls for a moment before it sleeps, while
// that catches the answers (PollWindow).
// Each bridge holds a few descriptors, so the hub takes all the descriptors
// it may (the soft limit raised to the hard one); a bridge that still finds
// none left is left out like any other that cannot be set up.
// While it runs, the hub serves its bridges' live status on a socket in the
// ports folder (StatusServer); a status that cannot be served is logged and
// the bridges run without it.

#include <asio/io_context.hpp>
#include <asio/signal_set.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Bridge.h"
#include "HubConfig.h"
#include "HubLog.h"
#include "HubReport.h"
#include "PollWindow.h"
#include "PortPair.h"
#include "SlaveWatch.h"
#include "StatusServer.h"

namespace brisko::hub {

// Which bridges Setup set up, and which it left out and why.
struct HubSetup {
  std::vector<PublishedBridge> published;
  std::vector<LeftOutBridge> leftOut;
};

class Hub {
 public:
  Hub(HubLog& log, BridgePlaces places);
  ~Hub();
  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;

  // Sets up every bridge of `config` whose pair is in `pairs`, each
  // completely or not at all, with a log line for each left out.
  HubSetup Setup(const HubConfig& config, const std::vector<pairs::PortPair>& pairs);

  // Serves the bridges until SIGTERM or SIGINT.
  void Run();

 private:
  void Shutdown(int signalNumber);
  // The status document of this moment; the holders are looked up now.
  std::string StatusText() const;

  HubLog& log_;
  BridgePlaces places_;
  // Declared before the bridges: they go first (links and locks removed)
  // while the loop they used still exists.
  // One thread runs the loop; only asio's resolver thread posts to it, the
  // outcome of a lookup. So the loop's queue takes locks and its
  // descriptors do not.
  asio::io_context io_{ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  asio::signal_set signals_;
  SlaveWatch watch_;  // for every bridge's port
  PollWindow window_;
  std::vector<std::unique_ptr<Bridge>> bridges_;
  std::chrono::system_clock::time_point started_ = std::chrono::system_clock::now();
  std::optional<StatusServer> status_;
};

}  // namespace brisko::hub
