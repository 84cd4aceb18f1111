#include "Rig.h"

#include <stdexcept>
#include <thread>

#include "PtyPort.h"

namespace brisko::bench {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);

}  // namespace

Rig::Rig(RelayKind kind, const RelayTools& tools, TempFolder& scratch, std::vector<BridgeSetup> bridges,
         const RigOptions& options)
    : listeners_(bridges.size()) {
  for (std::size_t i = 0; i < bridges.size(); ++i) bridges[i].tcpPort = listeners_[i].port();
  relay_ = StartRelay(kind, tools, scratch.NewSubfolder(RelayName(kind)), bridges, options.relayCpu);
  const auto deadline = Clock::now() + kStartLimit;
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    auto connection = listeners_[i].Accept(deadline);
    CheckAlive();
    if (!connection) throw std::runtime_error("bridge " + std::to_string(i) + " did not connect within 5 s");
    ends_.push_back(BridgeEnds{std::move(*connection), UniqueFd()});
  }
  for (std::size_t i = 0; i < bridges.size(); ++i) {
    const auto path = relay_->PortPath(i);
    while (!std::filesystem::exists(path)) {
      CheckAlive();
      if (Clock::now() > deadline) throw std::runtime_error(path.string() + " was not published within 5 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (options.openPorts) ends_[i].port = OpenSerialPort(path.string(), bridges[i].baud);
  }
}

void Rig::CheckAlive() const {
  if (const std::string failure = relay_->Failure(); !failure.empty()) throw std::runtime_error(failure);
}

}  // namespace brisko::bench
