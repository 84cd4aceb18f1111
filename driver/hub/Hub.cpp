#include "Hub.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <exception>
#include <string>

#include "BridgeStatus.h"
#include "HolderScan.h"
#include "PairStore.h"
#include "PrintableText.h"

namespace brisko::hub {

namespace {

void RaiseDescriptorLimit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

Hub::Hub(HubLog& log, BridgePlaces places)
    : log_(log), places_(std::move(places)), signals_(io_, SIGTERM, SIGINT), watch_(io_) {
  std::signal(SIGPIPE, SIG_IGN);
  RaiseDescriptorLimit();
}

Hub::~Hub() = default;

HubSetup Hub::Setup(const HubConfig& config, const std::vector<pairs::PortPair>& pairs) {
  HubSetup setup;
  const auto leaveOut = [&](const BridgeConfig& bridgeConfig, const std::string& portName, const std::string& why) {
    const std::string name = portName.empty() ? "bridge of pair " + std::to_string(bridgeConfig.pairIndex) : portName;
    log_.Write(name + ": " + why + "; bridge left out");
    setup.leftOut.push_back(LeftOutBridge{bridgeConfig.pairIndex, portName, Printable(why)});
  };
  for (const BridgeConfig& bridgeConfig : config.bridges) {
    const auto pair = pairs::FindPair(pairs, bridgeConfig.pairIndex);
    if (!pair) {
      leaveOut(bridgeConfig, "", "no such port pair; install it with brisko-pairs");
      continue;
    }
    try {
      bridges_.push_back(std::make_unique<Bridge>(io_, log_, watch_, window_, bridgeConfig, *pair,
                                                  std::chrono::milliseconds(config.reconnectMs), places_));
      setup.published.push_back(PublishedBridge{bridgeConfig.pairIndex, pair->portName, bridges_.back()->linkPath()});
    } catch (const std::exception& error) {
      leaveOut(bridgeConfig, pair->portName, error.what());
    }
  }
  return setup;
}

void Hub::Run() {
  signals_.async_wait([this](const std::error_code& error, int signalNumber) {
    if (!error) Shutdown(signalNumber);
  });
  for (auto& bridge : bridges_) bridge->Start();
  watch_.Start();
  try {
    status_.emplace(io_, places_.portsFolder + "/" + StatusServer::kSocketName, [this] { return StatusText(); });
  } catch (const std::exception& error) {
    log_.Write(std::string(error.what()) + "; the bridges run without a status");
  }
  using Clock = PollWindow::Clock;
  while (!io_.stopped()) {
    if (window_.ShouldPoll(Clock::now())) {
      const std::size_t handled = io_.poll();
      window_.Polled(handled);
      // The kernel worker that brings the next bytes of a pty may be
      // waiting for this CPU: let it run.
      if (handled == 0) ::sched_yield();
      continue;
    }
    const auto before = Clock::now();
    io_.run_one();
    window_.Slept(Clock::now() - before);
  }
}

void Hub::Shutdown(int signalNumber) {
  log_.Write(std::string("stopping on SIG") + ::sigabbrev_np(signalNumber));
  watch_.Stop();
  status_.reset();
  for (auto& bridge : bridges_) bridge->Stop();
  // Whatever the bridges still had under way ends here; their handlers are
  // dropped with the loop, never run against a bridge that is gone.
  io_.stop();
}

std::string Hub::StatusText() const {
  std::vector<std::string> slaves;
  for (const auto& bridge : bridges_) slaves.push_back(bridge->slavePath());
  auto holders = FindHolders(slaves);
  StatusDocument document;
  document.hub = HubSummary{::getpid(), StatusTimeOf(started_)};
  for (const auto& bridge : bridges_)
    document.bridges.push_back(bridge->Status(std::move(holders[bridge->slavePath()])));
  return ToJson(document);
}

}  // namespace brisko::hub
