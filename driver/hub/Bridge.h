#pragma once
// One bridge: a published pseudo-terminal joined to a TCP client connection.
//
// Construction acquires everything before the hub reports it started: the
// pair's and the port name's locks, the server address, the pseudo-terminal
// (raw) and the watch on it, and last the published link. Any failure throws
// with a message naming the port, and nothing of the bridge stays behind.
//
// At run time a program opening the port is learnt from the watch; the last
// holder closing it from the master reading EIO. The TCP side connects at
// start, or, with a connect signal, while the port is held and for the
// disconnect delay after. A failed or lost connection is retried after the
// reconnect time while it is wanted. Failures close this bridge's
// connection only; they never end the hub.

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <optional>
#include <string>

#include "FileLock.h"
#include "HubConfig.h"
#include "HubLog.h"
#include "PortLink.h"
#include "PortPair.h"
#include "PtyPort.h"
#include "Pump.h"
#include "SlaveWatch.h"
#include "TcpLink.h"

namespace brisko::hub {

struct BridgePlaces {
  std::string portsFolder;  // where the port is published
  std::string locksFolder;  // where the pair's lock lives
};

class Bridge {
 public:
  // Each direction's fixed buffer; a pty moves at most ~4 KiB per read.
  static constexpr std::size_t kBufferBytes = std::size_t{64} * 1024;
  // What one gathered write holds at most.
  static constexpr std::size_t kGatherLimit = std::size_t{4} * 1024;
  // Reconnect times below this are raised to it: a refused connect never loops tight.
  static constexpr std::chrono::milliseconds kMinReconnect{100};

  // Throws std::runtime_error (or std::system_error) naming the port when the
  // bridge cannot be set up.
  Bridge(asio::io_context& io, HubLog& log, const BridgeConfig& config, const pairs::PortPair& pair,
         std::chrono::milliseconds reconnect, const BridgePlaces& places);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;
  ~Bridge();

  void Start();
  // Closes the connection and ends every wait; the destructor then removes
  // the link and the locks.
  void Stop();

  const std::string& portName() const { return portName_; }
  const std::string& linkPath() const { return link_->path(); }

 private:
  using RxPump = Pump<asio::posix::stream_descriptor, asio::ip::tcp::socket>;
  using TxPump = Pump<asio::ip::tcp::socket, asio::posix::stream_descriptor>;

  bool OpenEventQueued();
  void OnOpened();
  void Hold();
  void OnPortReadEnded(const std::error_code& error);
  void OnPortWriteFailed(const std::error_code& error);
  void OnDisconnectDelayOver();
  void OnRxDrained();

  void EnsureConnection();
  void Connect();
  void OnConnected(const std::error_code& error);
  void OnConnectionLost(const std::error_code& error);
  void DropConnection();
  void Disconnect(const char* why);
  void RetryLater();
  void ReportDropped();

  void Say(const std::string& text);

  enum class TcpState { Closed, Connecting, Connected, Waiting };

  HubLog& log_;
  const std::string portName_;
  const bool connectOnOpen_;
  const std::chrono::milliseconds disconnectDelay_;
  const std::chrono::milliseconds reconnect_;

  std::optional<FileLock> pairLock_;
  std::optional<FileLock> portLock_;
  TcpLink tcp_;
  PtyPort pty_;
  SlaveWatch watch_;
  RxPump rx_;  // the program's bytes toward the server
  TxPump tx_;  // the server's bytes toward the program
  asio::steady_timer disconnectTimer_;
  asio::steady_timer reconnectTimer_;
  std::optional<PortLink> link_;

  bool held_ = false;
  bool wantConnection_ = false;
  bool closeWhenDrained_ = false;
  bool stopping_ = false;
  TcpState tcpState_ = TcpState::Closed;
};

}  // namespace brisko::hub
