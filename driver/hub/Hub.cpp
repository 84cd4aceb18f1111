#include "Hub.h"

#include <csignal>
#include <cstring>
#include <exception>
#include <string>

#include "PairStore.h"

namespace brisko::hub {

Hub::Hub(HubLog& log, BridgePlaces places) : log_(log), places_(std::move(places)), signals_(io_, SIGTERM, SIGINT) {
  std::signal(SIGPIPE, SIG_IGN);
}

Hub::~Hub() = default;

std::size_t Hub::Setup(const HubConfig& config, const std::vector<pairs::PortPair>& pairs) {
  for (const BridgeConfig& bridgeConfig : config.bridges) {
    const std::string name = "bridge of pair " + std::to_string(bridgeConfig.pairIndex);
    const auto pair = pairs::FindPair(pairs, bridgeConfig.pairIndex);
    if (!pair) {
      log_.Write(name + ": no such port pair; install it with brisko-pairs; bridge left out");
      continue;
    }
    try {
      bridges_.push_back(std::make_unique<Bridge>(io_, log_, bridgeConfig, *pair,
                                                  std::chrono::milliseconds(config.reconnectMs), places_));
    } catch (const std::exception& error) {
      log_.Write(pair->portName + ": " + error.what() + "; bridge left out");
    }
  }
  return bridges_.size();
}

void Hub::Run() {
  signals_.async_wait([this](const std::error_code& error, int signalNumber) {
    if (!error) Shutdown(signalNumber);
  });
  for (auto& bridge : bridges_) bridge->Start();
  io_.run();
}

void Hub::Shutdown(int signalNumber) {
  log_.Write(std::string("stopping on SIG") + ::sigabbrev_np(signalNumber));
  for (auto& bridge : bridges_) bridge->Stop();
  // Whatever the bridges still had under way ends here; their handlers are
  // dropped with the loop, never run against a bridge that is gone.
  io_.stop();
}

}  // namespace brisko::hub
