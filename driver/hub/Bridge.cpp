#include "Bridge.h"

#include <algorithm>
#include <asio/error.hpp>
#include <cerrno>
#include <stdexcept>
#include <utility>

#include "BridgeParts.h"
#include "CuseWiring.h"
#include "RemoteValues.h"
#include "ServerAddress.h"
#include "ServerLinkText.h"
#include "TcpLink.h"

namespace brisko::hub {

namespace {

unsigned CheckedTcpPort(const BridgeConfig& config) {
  if (const auto unusable = Bridge::Unusable(config)) throw std::runtime_error(*unusable);
  return static_cast<unsigned>(config.tcpPort);
}

FileLock TakeLock(const std::string& folder, const std::string& fileName, const std::string& takenText) {
  auto lock = FileLock::TryTake(folder + "/" + fileName);
  if (!lock) throw std::runtime_error(takenText);
  return std::move(*lock);
}

std::chrono::milliseconds NonNegative(std::int32_t ms) { return std::chrono::milliseconds(std::max(ms, 0)); }

// asio reports errno values in a category of its own, which is not
// equivalent to std::errc: compare against that category.
bool IsIoError(const std::error_code& error) {
  return error == std::error_code(EIO, asio::error::get_system_category());
}

}  // namespace

Bridge::Bridge(asio::io_context& io, HubLog& log, SlaveWatch& watch, PollWindow& window, const BridgeConfig& config,
               const pairs::PortPair& pair, std::chrono::milliseconds reconnect, const BridgePlaces& places,
               ports::LentPort lent)
    : log_(log),
      portName_(pair.portName),
      pairLock_(TakeLock(places.locksFolder, "pair-" + std::to_string(pair.index) + ".lock",
                         "pair " + std::to_string(pair.index) + " is taken by another hub")),
      linkPath_(places.portsFolder + "/" + pair.portName),
      rxAlarm_(io),
      txAlarm_(io),
      rx_(rxAlarm_, kPumpSizes, NonNegative(config.rxDelayMs),
          {[this](const std::error_code& error) { OnPortReadEnded(error); },
           [this](const std::error_code& error) { server_.Lost(error); }, [this] { OnRxDrained(); }, nullptr,
           [&window] { window.ShortMessage(PollWindow::Clock::now()); },
           [this](std::uint64_t count) { port_->Acknowledge(count); }}),
      tx_(txAlarm_, kPumpSizes, NonNegative(pair.addRitoMs),
          {[this](const std::error_code& error) { server_.Lost(error); },
           [this](const std::error_code& error) { OnPortWriteFailed(error); }, nullptr,
           [this] { return ProgramArriving(); }, [&window] { window.ShortMessage(PollWindow::Clock::now()); },
           nullptr}),
      reconnectAlarm_(io),
      server_(std::make_unique<TcpLink>(io, config.host, CheckedTcpPort(config)), reconnectAlarm_,
              RetryDelay(reconnect, std::random_device{}()), ServerHooks()) {
  if (config.connectOn) {
    lingerAlarm_.emplace(io);
    linger_.emplace(*lingerAlarm_, NonNegative(config.disconnectDelayMs),
                    Linger::Hooks{[this] { return LastBytesUnderWay(); }, [this] { OnLingerOver(); }});
  }
  TakePort(io, watch, config, pair, std::move(lent));
  if (config.rfc2217) {
    Rfc2217Stage::Hooks hooks{[this] { return rx_.Pending(); }, [this](const std::string& text) { Say(text); },
                              [this](std::uint8_t) { UpdateHubLines(); }};
    if (pty_) {
      rfc2217_.emplace(io, pty_->master(), server_.connector().stream(), portName_, *config.rfc2217, std::move(hooks));
    } else {
      rfc2217_.emplace(io, cuse_->stream(), server_.connector().stream(), std::move(hooks));
      // The program's settings and lines as the device has them, for the
      // first connection to send.
      rfc2217_->Configure(ServerSettingsOf(cuse_->settings()));
      rfc2217_->SetLines(cuse_->programLines());
      rfc2217_->Break(cuse_->breakOn());
    }
  } else {
    opening_.emplace(server_.connector().stream());
  }
  // Strict emulation makes the pair a cable at the program's rate: both
  // directions cross it no faster than that line would carry them.
  if (pair.emulateBaud) {
    const auto lineBaud = [this] { return port_->LineBaud(); };
    tx_.Pace(lineBaud);
    rx_.Pace(lineBaud);
  }
  tx_.DetachSinkDropping(DropReason::NoProgram);
  rx_.CountDropped(DropReason::NoHub, port_->droppedBeforeLent());
}

Bridge::~Bridge() = default;

void Bridge::TakePort(asio::io_context& io, SlaveWatch& watch, const BridgeConfig& config, const pairs::PortPair& pair,
                      ports::LentPort lent) {
  if (lent.kind == PortDevice::Pty) {
    port_ = &pty_.emplace(io, pair.portName, std::move(lent), static_cast<unsigned>(std::max(config.baud, 0)));
    watch_.emplace(watch.Add(pty_->slavePath(), pair.portName, [this] { OnOpened(); }));
    return;
  }
  CuseEvents events;
  events.holders = [this](unsigned holders) { OnHolders(holders); };
  events.failed = [this](const std::string& why) { OnPortFailed(why); };
  events.lines = [this](int lines) { OnProgramLines(lines); };
  // On a raw bridge the program's settings, breaks and flushes have nowhere
  // to go but the pacing, which reads the port's rate itself.
  events.settings = [this](const cuse::KernelTermios2& settings) {
    if (rfc2217_) rfc2217_->Configure(ServerSettingsOf(settings));
  };
  events.breakState = [this](bool on) {
    if (rfc2217_) rfc2217_->Break(on);
  };
  events.flush = [this](int queue) {
    if (const auto purge = PurgeOfFlush(queue); purge && rfc2217_) rfc2217_->Purge(*purge);
  };
  port_ = &cuse_.emplace(io, pair.portName, std::move(lent), std::move(events));
  if (config.connectOn) followedLine_ = ProgramLineOf(*config.connectOn);
}

void Bridge::OnProgramLines(int lines) {
  if (rfc2217_) rfc2217_->SetLines(lines);
  if (!followedLine_) return;
  linger_->Set(LineOn(lines, *followedLine_));
  server_.Ensure();
}

void Bridge::OnLingerOver() {
  if (portState_ == PortState::Stopped) return;
  server_.Disconnect(followedLine_ ? std::string("the program dropped ") + ProgramLineName(*followedLine_)
                                   : std::string("the port was closed"));
}

// The hub side's lines tell a cuse port's program whether the bridge is
// connected, and on an RFC 2217 bridge what the server's port shows.
void Bridge::UpdateHubLines() {
  if (!cuse_) return;
  const bool connected = server_.step() == TcpState::Connected && portState_ != PortState::Stopped;
  const int lines = HubLinesOf(connected, connected && rfc2217_ ? rfc2217_->remote().modemState : std::nullopt);
  if (lines == hubLines_) return;
  hubLines_ = lines;
  cuse_->SetHubLines(lines);
}

std::optional<std::string> Bridge::Unusable(const BridgeConfig& config) {
  if (IsServerPort(config.tcpPort)) return std::nullopt;
  return "server port " + std::to_string(config.tcpPort) + " is outside " + std::to_string(kLowestServerPort) + " to " +
         std::to_string(kHighestServerPort);
}

void Bridge::Say(const std::string& text) { log_.Write(portName_, text); }

void Bridge::SetPort(PortState next) { portState_ = next; }

std::optional<RemoteStatus> Bridge::remote() const {
  if (!rfc2217_) return std::nullopt;
  return rfc2217_->remote();
}

ByteStream& Bridge::ProgramSide() { return rfc2217_ ? rfc2217_->programSide() : port_->stream(); }

ByteStream& Bridge::ServerSide() { return rfc2217_ ? rfc2217_->serverSide() : *opening_; }

bool Bridge::FollowsHolders() const { return linger_ && !followedLine_; }

bool Bridge::WantsConnection() const {
  if (portState_ == PortState::Stopped) return false;
  return !linger_ || linger_->Wanted();
}

std::string Bridge::WaitingText() const {
  return std::string(StateWords(BridgeState::Waiting)) +
         (followedLine_ ? std::string(" to raise ") + ProgramLineName(*followedLine_)
                        : std::string(" to open the port"));
}

// What the program wrote before the signal ended still goes to the server
// first, also when the connection it waits for is still being made.
bool Bridge::LastBytesUnderWay() const {
  const bool connection = server_.step() == TcpState::Connected || server_.step() == TcpState::Connecting;
  return connection && rx_.Pending() > 0;
}

void Bridge::Start() {
  Say("published at " + linkPath_ + " (" + port_->devicePath() + ")");
  if (const auto dropped = rx_.counters().DroppedFor(DropReason::NoHub); dropped > 0) {
    toldToServer_ += dropped;
    Say(DroppedBeforeHubLine(dropped));
  }
  server_.Start();
  // Whatever lines an earlier hub left, there is no connection yet.
  UpdateHubLines();
  // A program may hold the port since before this hub: the keeper kept it.
  if (followedLine_) linger_->Set(LineOn(cuse_->programLines(), *followedLine_));
  // A port that nobody holds waits for a program, and a held cuse port
  // may still wait for its line.
  if (!WantsConnection() && (port_->Unheld() || followedLine_)) Say(WaitingText());
  if (!port_->Unheld()) {
    Hold();
    return;
  }
  server_.Ensure();
}

void Bridge::Stop() {
  SetPort(PortState::Stopped);
  if (linger_) linger_->Stop();
  rx_.Stop();
  tx_.Stop();
  server_.Stop();
  UpdateHubLines();
  port_->CancelWaits();
  ReportDropped();
  ReportFlow();
}

// Bytes from the server and a program's open can be ready in the same turn
// of the loop; when the bytes are handled first, the open event is still
// queued and the port looks free. The master already knows better: keep
// the bytes for the program, whose open event attaches the port when it is
// handled.
bool Bridge::ProgramArriving() {
  return portState_ != PortState::Held && portState_ != PortState::Stopped && !port_->Unheld();
}

void Bridge::OnOpened() {
  if (portState_ == PortState::Held || portState_ == PortState::Stopped) return;
  // The bridge's own look into the port at the last close is an open like
  // a program's, and may be told as one event with a program's that came
  // after it: only a port that nobody holds and nobody wrote to was ours alone.
  if (std::exchange(lookedIn_, false) && port_->Unheld() && !port_->ProgramWrote()) return;
  Hold();
}

void Bridge::OnHolders(unsigned holders) {
  if (holders > 0) {
    OnOpened();
  } else if (portState_ == PortState::Held) {
    OnLastHolderClosed();
  }
}

void Bridge::Hold() {
  SetPort(PortState::Held);
  if (FollowsHolders()) linger_->Set(true);
  Say("opened by a program");
  ReportDropped();
  rx_.AttachSource(ProgramSide());
  tx_.AttachSink(port_->stream());
  server_.Ensure();
}

// A pty master reads EIO once the last holder of the slave closed it, after
// everything it wrote has been read: that means "nobody there", not a failure.
void Bridge::OnPortReadEnded(const std::error_code& error) {
  if (portState_ != PortState::Held) return;
  if (!IsIoError(error)) Say("cannot read the port: " + error.message());
  OnLastHolderClosed();
}

void Bridge::OnLastHolderClosed() {
  rx_.DetachSource();
  tx_.DetachSinkDropping(DropReason::NoProgram);
  // Stale bytes toward the program would reach the next one to open the
  // port; they never reached this one, so they are dropped, not delivered.
  port_->CancelWaits();
  tx_.Recall(port_->TakeBackTowardProgram(), DropReason::NoProgram);
  lookedIn_ = true;
  Say("closed by the last program");
  // A program that opened the port again before we got here finds it held:
  // its open event may already have been passed over while we held the port.
  if (!port_->Unheld()) {
    Hold();
    return;
  }
  SetPort(PortState::Unheld);
  // A cuse port's signal follows its line, not its holders.
  if (FollowsHolders()) linger_->Set(false);
}

// What the program wrote before still goes out; from now on the port is
// like one that nobody holds, for good.
void Bridge::OnPortFailed(const std::string& why) {
  const std::string text = "cannot serve the port: " + why + "; no program can use it until the hub is started again";
  Say(text);
  server_.Record(text);
  if (portState_ == PortState::Held) OnLastHolderClosed();
}

void Bridge::OnPortWriteFailed(const std::error_code& error) {
  if (portState_ == PortState::Stopped) return;
  Say("cannot write to the port: " + error.message());
  tx_.DetachSinkDropping(DropReason::NoProgram);
}

void Bridge::OnRxDrained() {
  if (linger_) linger_->Delivered();
}

ServerConnection::Hooks Bridge::ServerHooks() {
  return {
      [this] { return WantsConnection(); }, [this] { return WaitingText(); },
      // Bytes the program writes meanwhile wait for the connection.
      [this] { rx_.DetachSinkHolding(); }, [this] { OnServerConnected(); },
      [this](std::uint64_t unacknowledged) { OnServerEnded(unacknowledged); },
      [this](DropReason why, bool wasConnected) { OnServerClosed(why, wasConnected); },
      [this](const std::string& text) { Say(text); },
      [this](const std::string& text, const std::string& detail) { log_.WriteRepeatable(portName_, text, detail); }};
}

void Bridge::OnServerConnected() {
  UpdateHubLines();
  if (rfc2217_) rfc2217_->Connected();
  if (opening_) opening_->Opened();
  tx_.AttachSource(ServerSide());
  // Last: the bytes held meanwhile go out here, and once they are, a port
  // that was closed meanwhile is disconnected.
  rx_.AttachSink(ServerSide());
}

// On an RFC 2217 bridge the socket's unacknowledged bytes include the
// option's own and the doubled 0xFF, so the count recalled may be that
// many too high.
void Bridge::OnServerEnded(std::uint64_t unacknowledged) {
  // The port was closed already and its last bytes waited for this connection.
  if (linger_) linger_->ConnectionEnded();
  rx_.Recall(unacknowledged, DropReason::LinkLost);
}

void Bridge::OnServerClosed(DropReason why, bool wasConnected) {
  if (rfc2217_) rfc2217_->Disconnected();
  tx_.DetachSource();
  rx_.DetachSinkDropping(why);
  // The bytes held for a connect that failed are dropped as such; what the
  // program writes from now on finds no connection.
  if (why != DropReason::NoConnection) rx_.DetachSinkDropping(DropReason::NoConnection);
  UpdateHubLines();
  if (wasConnected) ReportFlow();
}

void Bridge::ReportDropped() {
  const std::string& peer = server_.connector().peer();
  if (const auto dropped = tx_.counters().DroppedTotal() - toldToProgram_; dropped > 0) {
    toldToProgram_ += dropped;
    Say(DroppedFromServerLine(dropped, peer));
  }
  if (const auto dropped = rx_.counters().DroppedTotal() - toldToServer_; dropped > 0) {
    toldToServer_ += dropped;
    Say(DroppedFromProgramLine(dropped, peer));
  }
}

// Being watched, an RFC 2217 bridge may ask its server for what it never
// notifies; what it has now is told.
BridgeStatus Bridge::Status() {
  if (rfc2217_) rfc2217_->Watched();
  const Connector& connector = server_.connector();
  return StatusOf(BridgeParts{portName_, linkPath_, port_->devicePath(), port_->kind(), connector.host(),
                              connector.port(), server_.link().state(), server_.link().RetryIn(),
                              FlowPart{rx_.counters(), rx_.Pending()}, FlowPart{tx_.counters(), tx_.Pending()},
                              rfc2217_ ? BridgeProtocol::Rfc2217 : BridgeProtocol::Raw, remote(),
                              opening_ ? opening_->hint() : std::nullopt});
}

void Bridge::ReportFlow() {
  Say(FlowLine(server_.connector().peer(), FlowPart{rx_.counters(), rx_.Pending()},
               FlowPart{tx_.counters(), tx_.Pending()}));
}

}  // namespace brisko::hub
