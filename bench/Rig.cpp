/*
 * Brings a relay up in a fixed order: listeners first, then the relay that connects to them, then
 * its published ports, which are opened last and only if asked. Index i means the same bridge in
 * listeners_, bridges_, ends_ and the relay's port paths, so these must stay in step. The waiting
 * loops keep checking the relay, so one that has ended is reported by its own failure text and not
 * as a timeout.
 */
#include "Rig.h"

#include <poll.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "PtyPort.h"

namespace brisko::bench {

namespace {

constexpr auto kStartLimit = std::chrono::seconds(5);

}  // namespace

// Members are initialised in declaration order, so listeners_ takes its size from `bridges` before
// bridges_ moves it away; swapping the two declarations would break this.
Rig::Rig(RelayKind kind, const RelayTools& tools, TempFolder& scratch, std::vector<BridgeSetup> bridges,
         const RigOptions& options)
    : listeners_(bridges.size()), bridges_(std::move(bridges)), folder_(scratch.NewSubfolder(RelayName(kind))) {
  for (std::size_t i = 0; i < bridges_.size(); ++i) bridges_[i].tcpPort = listeners_[i].port();
  relay_ = StartRelay(kind, tools, folder_, bridges_, RelayOptions{options.relayCpu, options.reconnectMs});
  // One deadline covers all connections and all published ports together, so later bridges only
  // get what is left of the 5 s.
  const auto deadline = Clock::now() + kStartLimit;
  for (std::size_t i = 0; i < bridges_.size(); ++i) {
    auto connection = listeners_[i].Accept(deadline);
    CheckAlive();
    if (!connection) throw std::runtime_error("bridge " + std::to_string(i) + " did not connect within 5 s");
    ends_.push_back(BridgeEnds{std::move(*connection), UniqueFd()});
  }
  for (std::size_t i = 0; i < bridges_.size(); ++i) {
    const auto path = relay_->PortPath(i);
    while (!relay_->Relays(i)) {
      CheckAlive();
      if (Clock::now() > deadline) throw std::runtime_error(path.string() + " was not published within 5 s");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (options.openPorts) OpenPorts();
}

void Rig::EndHub() {
  if (!relay_->EndHub()) throw std::runtime_error("this relay's ports end with it");
}

void Rig::CheckAlive() const {
  if (const std::string failure = relay_->Failure(); !failure.empty()) throw std::runtime_error(failure);
}

void Rig::OpenPorts() {
  for (std::size_t i = 0; i < bridges_.size(); ++i) {
    // Skipping valid descriptors makes a repeated call harmless to ports already open.
    if (!ends_[i].port.valid()) ends_[i].port = OpenSerialPort(relay_->PortPath(i).string(), bridges_[i].baud);
  }
}

std::vector<Clock::time_point> Rig::RestartServers(std::chrono::milliseconds away, std::chrono::milliseconds limit) {
  for (auto& end : ends_) end.tcp = UniqueFd();
  listeners_.clear();
  std::this_thread::sleep_for(away);
  for (const BridgeSetup& bridge : bridges_) listeners_.emplace_back(bridge.tcpPort);
  std::vector<Clock::time_point> connected(bridges_.size());
  std::vector<pollfd> waiting(bridges_.size());
  std::size_t left = bridges_.size();
  const auto deadline = Clock::now() + limit;
  while (left > 0) {
    for (std::size_t i = 0; i < bridges_.size(); ++i) {
      // poll() ignores a negative descriptor and clears its revents, so a bridge that is back is
      // not accepted or counted down twice.
      waiting[i] = pollfd{ends_[i].tcp.valid() ? -1 : listeners_[i].fd(), POLLIN, 0};
    }
    // The 10 ms timeout lets the checks below run even when nobody connects.
    const int ready = ::poll(waiting.data(), waiting.size(), 10);
    if (ready < 0 && errno != EINTR) throw std::system_error(errno, std::generic_category(), "cannot poll");
    // Bridges found ready by the same poll() share this one time.
    const auto now = Clock::now();
    for (std::size_t i = 0; i < bridges_.size() && ready > 0; ++i) {
      if ((waiting[i].revents & POLLIN) == 0) continue;
      if (auto connection = listeners_[i].Accept(now)) {
        ends_[i].tcp = std::move(*connection);
        connected[i] = now;
        --left;
      }
    }
    CheckAlive();
    if (now > deadline) {
      throw std::runtime_error(std::to_string(left) + " bridges did not connect again within " +
                               std::to_string(limit.count()) + " ms");
    }
  }
  return connected;
}

}  // namespace brisko::bench
