#include "SoakBridge.h"

#include <sys/socket.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>

#include "PtyPort.h"
#include "SystemError.h"

namespace brisko::bench {

namespace {

using std::chrono::milliseconds;

// A fault's waits (the line going quiet, the hub coming back) end within a
// few seconds even on a loaded machine; longer means the hub is stuck.
constexpr Clock::duration kPhaseLimit = std::chrono::seconds(20);
// The mean wait between the end of one fault of a bridge and its next.
constexpr double kMeanFaultGapSeconds = 2.0;
// Of a paced line's rate, the share each side uses, so that its bytes
// never pile up in front of the pacing.
constexpr double kPacedShare = 0.4;
constexpr std::size_t kReadChunk = 16384;

constexpr std::array<int, 3> kSpeeds{38400, 57600, 115200};

Clock::duration Between(std::mt19937_64& random, milliseconds low, milliseconds high) {
  return milliseconds(std::uniform_int_distribution<milliseconds::rep>(low.count(), high.count())(random));
}

// Everything sent was taken, nothing is held, and all that was delivered
// has been read: nothing is under way in any buffer.
bool FlowSettled(const FlowCounts& hub, std::uint64_t sent, std::uint64_t received) {
  return hub.taken == sent && hub.held == 0 && hub.delivered == received;
}

bool IsReset(const std::system_error& error) {
  return error.code() == std::errc::connection_reset || error.code() == std::errc::broken_pipe;
}

}  // namespace

const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::ServerRestart:
      return "server killed and restarted";
    case Fault::ProgramReopen:
      return "program closed and reopened the port";
    case Fault::ServerStall:
      return "server stopped reading for a while";
    case Fault::ProgramStall:
      return "program stopped reading for a while";
    case Fault::LineChange:
      return "program changed speed and stop bits";
  }
  return "?";
}

SoakBridge::SoakBridge(std::size_t index, SoakBridgeSetup setup)
    : index_(index),
      setup_(setup),
      listener_(std::in_place),
      baud_(setup_.relay.baud),
      fromProgram_(static_cast<std::uint8_t>(2 * index)),
      fromServer_(static_cast<std::uint8_t>(2 * index + 1)),
      atServer_(fromProgram_.stream()),
      atPort_(fromServer_.stream()) {
  setup_.relay.tcpPort = listener_->port();
}

std::string SoakBridge::Name() const { return "bridge " + std::to_string(index_ + 1); }

void SoakBridge::Start(std::filesystem::path portPath) {
  portPath_ = std::move(portPath);
  portName_ = portPath_.filename().string();
  OpenPort();
}

void SoakBridge::OpenPort() { port_ = OpenSerialPort(portPath_.string(), baud_); }

void SoakBridge::Watch(std::vector<pollfd>& into) const {
  if (listener_) into.push_back({listener_->fd(), POLLIN, 0});
  for (const Connection& connection : connections_) {
    into.push_back({connection.fd.get(), static_cast<short>(connection.ending || serverReads_ ? POLLIN : 0), 0});
  }
  if (port_.valid()) into.push_back({port_.get(), static_cast<short>(programReads_ ? POLLIN : 0), 0});
}

void SoakBridge::OnReady(std::span<const pollfd> mine, Clock::time_point now) {
  for (const pollfd& entry : mine) {
    if (entry.revents == 0) continue;
    if (listener_ && entry.fd == listener_->fd()) {
      AcceptAll(now);
    } else if (port_.valid() && entry.fd == port_.get()) {
      ReadPort();
    } else {
      const auto found = std::find_if(connections_.begin(), connections_.end(),
                                      [&entry](const Connection& c) { return c.fd.get() == entry.fd; });
      if (found != connections_.end()) ReadConnection(*found);
    }
  }
  std::erase_if(connections_, [](const Connection& c) { return !c.fd.valid(); });
}

SoakBridge::Connection* SoakBridge::Active() {
  const auto found = std::find_if(connections_.rbegin(), connections_.rend(),
                                  [](const Connection& c) { return !c.ending && c.fd.valid(); });
  return found == connections_.rend() ? nullptr : &*found;
}

// A hub connects again only after it has closed its last connection, so an
// older one still here has only its end left to read.
void SoakBridge::AcceptAll(Clock::time_point now) {
  while (auto fd = listener_->Accept(now)) {
    for (Connection& older : connections_) older.ending = true;
    connections_.push_back(Connection{std::move(*fd), false});
  }
}

void SoakBridge::ReadConnection(Connection& connection) {
  std::array<std::byte, kReadChunk> buffer{};
  for (;;) {
    ReadOutcome got;
    try {
      got = ReadSome(connection.fd.get(), buffer, "the server's connection");
    } catch (const std::system_error& error) {
      if (!IsReset(error)) throw;
      ++resets_;
      got.ended = true;
    }
    if (got.bytes > 0) {
      atServer_.Take(std::span(buffer).first(got.bytes), fromProgram_.sent());
      if (connection.ending) readAtServerInFault_ += got.bytes;
    }
    if (got.ended) {
      connection.fd.Reset();
      return;
    }
    if (got.wouldBlock || got.bytes < buffer.size()) return;
  }
}

void SoakBridge::ReadPort() {
  std::array<std::byte, kReadChunk> buffer{};
  for (;;) {
    const ReadOutcome got = ReadSome(port_.get(), buffer, "the port");
    if (got.ended) throw std::runtime_error(Name() + ": the hub closed its side of the port");
    if (got.bytes > 0) {
      atPort_.Take(std::span(buffer).first(got.bytes), fromServer_.sent());
      if (fault_ == Fault::ProgramReopen) readAtPortInFault_ += got.bytes;
    }
    if (got.wouldBlock || got.bytes < buffer.size()) return;
  }
}

// The server comes back on its old port, unless another program's
// connection took it as its own meanwhile: then it tries again later.
bool SoakBridge::Listen() {
  try {
    listener_.emplace(setup_.relay.tcpPort);
    return true;
  } catch (const std::system_error& error) {
    if (error.code() != std::errc::address_in_use) throw;
    return false;
  }
}

// A killed server's last reads: everything it still gets is counted, and
// the hub sees the end of the stream after what was sent before it.
void SoakBridge::EndConnections() {
  for (Connection& connection : connections_) {
    if (connection.ending) continue;
    if (::shutdown(connection.fd.get(), SHUT_WR) != 0 && errno != ENOTCONN) {
      ThrowSystemError("end the server's connection of " + Name());
    }
    connection.ending = true;
  }
}

double SoakBridge::LineRate() const {
  if (!setup_.relay.emulate) return setup_.bytesPerSecond;
  return std::min(setup_.bytesPerSecond, kPacedShare * baud_ / 10.0);
}

void SoakBridge::Tick(Clock::time_point now, bool faultsAllowed, std::mt19937_64& random, HubCounts& hub) {
  if (port_.valid()) fromProgram_.Send(port_.get(), now, LineRate(), random, "the port");
  if (Connection* active = Active()) {
    try {
      fromServer_.Send(active->fd.get(), now, LineRate(), random, "the server's connection");
    } catch (const std::system_error& error) {
      if (!IsReset(error)) throw;
      ++resets_;
      active->fd.Reset();
      std::erase_if(connections_, [](const Connection& c) { return !c.fd.valid(); });
    }
  }
  if (fault_) {
    StepFault(now, random, hub);
    return;
  }
  if (nextFault_ == Clock::time_point{}) nextFault_ = now + Between(random, milliseconds(500), milliseconds(3000));
  if (!faultsAllowed || now < nextFault_) return;
  // Kills and reopens weigh most: they are where bytes are dropped.
  std::discrete_distribution<std::size_t> pick({25, 25, 15, 15, 20});
  StartFault(static_cast<Fault>(pick(random)), now, random);
}

void SoakBridge::SetPhase(Phase phase, Clock::time_point now, Clock::duration hold) {
  phase_ = phase;
  phaseStart_ = now;
  phaseUntil_ = now + hold;
}

void SoakBridge::StartFault(Fault fault, Clock::time_point now, std::mt19937_64& random) {
  fault_ = fault;
  ++faults_.at(static_cast<std::size_t>(fault));
  switch (fault) {
    case Fault::ServerRestart:
      fromServer_.Pause(true);
      // A connection the hub has just made is ended as well, not reset.
      AcceptAll(now);
      EndConnections();
      listener_.reset();
      SetPhase(Phase::Away, now, Between(random, milliseconds(300), milliseconds(2500)));
      return;
    case Fault::ProgramReopen:
      fromServer_.Pause(true);
      SetPhase(Phase::Quieting, now, Between(random, milliseconds(300), milliseconds(2500)));
      return;
    case Fault::ServerStall:
      serverReads_ = false;
      SetPhase(Phase::Stalled, now, Between(random, milliseconds(500), milliseconds(3000)));
      return;
    case Fault::ProgramStall:
      programReads_ = false;
      SetPhase(Phase::Stalled, now, Between(random, milliseconds(500), milliseconds(3000)));
      return;
    case Fault::LineChange:
      baud_ = kSpeeds.at(std::uniform_int_distribution<std::size_t>(0, kSpeeds.size() - 1)(random));
      ChangeLine(port_.get(), baud_, std::bernoulli_distribution(0.5)(random), portPath_.string());
      EndFault(now, random);
      return;
  }
}

void SoakBridge::StepFault(Clock::time_point now, std::mt19937_64& random, HubCounts& hub) {
  const bool connectOnOpen = setup_.relay.connectOnOpen;
  switch (phase_) {
    case Phase::Stalled:
      if (now < phaseUntil_) return;
      serverReads_ = programReads_ = true;
      EndFault(now, random);
      return;
    case Phase::Quieting:
      // phaseUntil_ holds how long the port then stays closed.
      if (!TowardPortSettled(now, hub)) break;
      port_.Reset();
      // Without a program the hub reads on and drops, unless it hangs up.
      if (!connectOnOpen) fromServer_.Pause(false);
      SetPhase(Phase::Away, now, phaseUntil_ - phaseStart_);
      return;
    case Phase::Away:
      if (now < phaseUntil_) return;
      if (fault_ == Fault::ServerRestart) {
        if (!Listen()) break;
      } else {
        // A connect-on-open hub hangs up after the port closed: the port
        // opens again once it has, or the old connection would be kept.
        if (connectOnOpen && Active() != nullptr) break;
        OpenPort();
      }
      SetPhase(Phase::Returning, now, {});
      return;
    case Phase::Returning:
      if (Active() == nullptr) break;
      fromServer_.Pause(false);
      EndFault(now, random);
      return;
  }
  if (now - phaseStart_ > kPhaseLimit + (phaseUntil_ - phaseStart_)) {
    throw std::runtime_error(Name() + ": \"" + FaultName(*fault_) + "\" did not come to an end within 20 s");
  }
}

void SoakBridge::EndFault(Clock::time_point now, std::mt19937_64& random) {
  fault_.reset();
  nextFault_ = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(
                         std::exponential_distribution<double>(1.0 / kMeanFaultGapSeconds)(random)));
}

bool SoakBridge::TowardPortSettled(Clock::time_point now, HubCounts& hub) const {
  return FlowSettled(hub.Of(portName_, now).toPort, fromServer_.sent(), atPort_.received());
}

void SoakBridge::StopSending() {
  fromProgram_.Pause(true);
  fromServer_.Pause(true);
}

bool SoakBridge::Settled(Clock::time_point now, HubCounts& hub) const {
  if (fault_) return false;
  const BridgeStatus& status = hub.Of(portName_, now);
  return FlowSettled(status.toServer, fromProgram_.sent(), atServer_.received()) &&
         FlowSettled(status.toPort, fromServer_.sent(), atPort_.received());
}

void SoakBridge::Finish() {
  atServer_.Finish(fromProgram_.sent());
  atPort_.Finish(fromServer_.sent());
}

namespace {

DirectionTally TallyOf(const StreamSender& sender, const SequenceChecker& checker, std::uint64_t readAtFault) {
  return DirectionTally{sender.sent(),     checker.received(), readAtFault,
                        checker.missing(), checker.gaps(),     checker.misplaced()};
}

}  // namespace

DirectionTally SoakBridge::toServer() const { return TallyOf(fromProgram_, atServer_, readAtServerInFault_); }
DirectionTally SoakBridge::toPort() const { return TallyOf(fromServer_, atPort_, readAtPortInFault_); }

}  // namespace brisko::bench
