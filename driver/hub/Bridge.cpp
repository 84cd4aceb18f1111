#include "Bridge.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include "ServerAddress.h"

namespace brisko::hub {

namespace {

unsigned CheckedTcpPort(const BridgeConfig& config) {
  if (!IsServerPort(config.tcpPort)) {
    throw std::runtime_error("server port " + std::to_string(config.tcpPort) + " is outside " +
                             std::to_string(kLowestServerPort) + " to " + std::to_string(kHighestServerPort));
  }
  return static_cast<unsigned>(config.tcpPort);
}

FileLock TakeLock(const std::string& folder, const std::string& fileName, const std::string& takenText) {
  auto lock = FileLock::TryTake(folder + "/" + fileName);
  if (!lock) throw std::runtime_error(takenText);
  return std::move(*lock);
}

std::chrono::milliseconds NonNegative(std::int32_t ms) { return std::chrono::milliseconds(std::max(ms, 0)); }

bool IsEof(const std::error_code& error) { return error == asio::error::eof; }

// asio reports errno values in a category of its own, which is not
// equivalent to std::errc: compare against that category.
bool IsIoError(const std::error_code& error) {
  return error == std::error_code(EIO, asio::error::get_system_category());
}

}  // namespace

Bridge::Bridge(asio::io_context& io, HubLog& log, const BridgeConfig& config, const pairs::PortPair& pair,
               std::chrono::milliseconds reconnect, const BridgePlaces& places)
    : log_(log),
      portName_(pair.portName),
      connectOnOpen_(config.connectOn.has_value()),
      disconnectDelay_(NonNegative(config.disconnectDelayMs)),
      reconnect_(std::max(reconnect, kMinReconnect)),
      pairLock_(TakeLock(places.locksFolder, "pair-" + std::to_string(pair.index) + ".lock",
                         "pair " + std::to_string(pair.index) + " is taken by another hub")),
      portLock_(
          TakeLock(places.portsFolder, PortLockName(pair.portName), pair.portName + " is published by another hub")),
      tcp_(io, config.host, CheckedTcpPort(config)),
      pty_(io, pair.portName, static_cast<unsigned>(std::max(config.baud, 0))),
      watch_(io, pty_.slavePath(), pair.portName),
      rx_(io, kBufferBytes, kGatherLimit, NonNegative(config.rxDelayMs),
          {[this](const std::error_code& error) { OnPortReadEnded(error); },
           [this](const std::error_code& error) { OnConnectionLost(error); }, [this] { OnRxDrained(); }, nullptr}),
      tx_(io, kBufferBytes, kGatherLimit, NonNegative(pair.addRitoMs),
          {[this](const std::error_code& error) { OnConnectionLost(error); },
           [this](const std::error_code& error) { OnPortWriteFailed(error); }, nullptr,
           [this] { return OpenEventQueued(); }}),
      disconnectTimer_(io),
      reconnectTimer_(io) {
  if (pair.emulateBaud) tx_.Pace([this] { return pty_.LineBaud(); });
  tx_.SetSink(nullptr, WithoutSink::Drop);
  // Published last, once everything else is in place: a program that finds
  // the port finds a working one.
  link_.emplace(places.portsFolder + "/" + pair.portName, pty_.slavePath());
}

Bridge::~Bridge() = default;

void Bridge::Say(const std::string& text) { log_.Write(portName_ + ": " + text); }

void Bridge::Start() {
  Say("published at " + link_->path() + " (" + pty_.slavePath() + ")");
  watch_.Start([this] { OnOpened(); });
  if (!connectOnOpen_) {
    wantConnection_ = true;
    EnsureConnection();
  }
}

void Bridge::Stop() {
  stopping_ = true;
  wantConnection_ = false;
  watch_.Stop();
  disconnectTimer_.cancel();
  reconnectTimer_.cancel();
  rx_.Stop();
  tx_.Stop();
  tcp_.Close();
  std::error_code ignored;
  pty_.master().cancel(ignored);
  ReportDropped();
}

// Bytes from the server and a program's open can be ready in the same turn
// of the loop; when the bytes are handled first, the open event is still
// queued and the port looks free. Keep the bytes for the program: the
// queued event attaches the port as soon as it is handled.
bool Bridge::OpenEventQueued() { return !held_ && !stopping_ && watch_.OpenPending(); }

void Bridge::OnOpened() {
  if (held_ || stopping_) return;
  Hold();
}

void Bridge::Hold() {
  held_ = true;
  closeWhenDrained_ = false;
  disconnectTimer_.cancel();
  Say("opened by a program");
  ReportDropped();
  rx_.SetSource(&pty_.master());
  tx_.SetSink(&pty_.master());
  if (connectOnOpen_) wantConnection_ = true;
  EnsureConnection();
}

// A pty master reads EIO once the last holder of the slave closed it, after
// everything it wrote has been read: that means "nobody there", not a failure.
void Bridge::OnPortReadEnded(const std::error_code& error) {
  if (stopping_) return;
  if (!IsIoError(error)) Say("cannot read the port: " + error.message());
  held_ = false;
  rx_.SetSource(nullptr);
  tx_.SetSink(nullptr, WithoutSink::Drop);
  // Stale bytes toward the program would reach the next one to open the port.
  std::error_code ignored;
  pty_.master().cancel(ignored);
  pty_.DiscardTowardProgram();
  Say("closed by the last program");
  // A program that opened the port again before we got here finds it held:
  // its open event may already have been passed over while we held the port.
  if (!pty_.Unheld()) {
    Hold();
    return;
  }
  if (!connectOnOpen_) return;
  disconnectTimer_.expires_after(disconnectDelay_);
  disconnectTimer_.async_wait([this](const std::error_code& waitError) {
    if (!waitError) OnDisconnectDelayOver();
  });
}

void Bridge::OnPortWriteFailed(const std::error_code& error) {
  if (stopping_) return;
  Say("cannot write to the port: " + error.message());
  tx_.SetSink(nullptr, WithoutSink::Drop);
}

void Bridge::OnDisconnectDelayOver() {
  if (held_ || stopping_) return;
  // What the program wrote before it closed still goes to the server first.
  if (tcpState_ == TcpState::Connected && rx_.Pending() > 0) {
    closeWhenDrained_ = true;
    return;
  }
  wantConnection_ = false;
  Disconnect("the port was closed");
}

void Bridge::OnRxDrained() {
  if (!std::exchange(closeWhenDrained_, false)) return;
  wantConnection_ = false;
  Disconnect("the port was closed");
}

void Bridge::EnsureConnection() {
  if (wantConnection_ && tcpState_ == TcpState::Closed) Connect();
}

void Bridge::Connect() {
  tcpState_ = TcpState::Connecting;
  Say("connecting to " + tcp_.peer());
  // Bytes the program writes meanwhile wait in the buffer for the connection.
  rx_.SetSink(nullptr, WithoutSink::Hold);
  tcp_.Connect([this](const std::error_code& error) { OnConnected(error); });
}

void Bridge::OnConnected(const std::error_code& error) {
  if (error == asio::error::operation_aborted || stopping_) return;
  if (error) {
    Say("cannot connect to " + tcp_.peer() + ": " + error.message());
    DropConnection();
    RetryLater();
    return;
  }
  tcpState_ = TcpState::Connected;
  Say("connected to " + tcp_.peer());
  rx_.SetSink(&tcp_.socket());
  tx_.SetSource(&tcp_.socket());
}

void Bridge::OnConnectionLost(const std::error_code& error) {
  if (stopping_ || tcpState_ != TcpState::Connected) return;
  Say("connection to " + tcp_.peer() + " lost: " + (IsEof(error) ? "closed by the server" : error.message()));
  // The port was closed already and only its last bytes were under way.
  if (std::exchange(closeWhenDrained_, false)) wantConnection_ = false;
  DropConnection();
  RetryLater();
}

void Bridge::DropConnection() {
  tcp_.Close();
  tx_.SetSource(nullptr);
  rx_.SetSink(nullptr, WithoutSink::Drop);
  tcpState_ = TcpState::Closed;
}

void Bridge::Disconnect(const char* why) {
  reconnectTimer_.cancel();
  if (tcpState_ == TcpState::Connected) Say(std::string("disconnected from ") + tcp_.peer() + ": " + why);
  DropConnection();
}

void Bridge::RetryLater() {
  if (!wantConnection_) return;
  tcpState_ = TcpState::Waiting;
  reconnectTimer_.expires_after(reconnect_);
  reconnectTimer_.async_wait([this](const std::error_code& error) {
    if (error || stopping_) return;
    tcpState_ = TcpState::Closed;
    EnsureConnection();
  });
}

void Bridge::ReportDropped() {
  if (const auto dropped = tx_.TakeDropped(); dropped > 0) {
    Say("dropped " + std::to_string(dropped) + " bytes from " + tcp_.peer() + " while no program held the port");
  }
  if (const auto dropped = rx_.TakeDropped(); dropped > 0) {
    Say("dropped " + std::to_string(dropped) + " bytes from the program while not connected to " + tcp_.peer());
  }
}

}  // namespace brisko::hub
