#pragma once
// The hub's status socket: each connection gets one document, written at
// once, and is closed; the client sends nothing.
//
// The socket is <ports folder>/.hub.status, made with mode 0600 in the
// hub's own folder, and a peer of another user is turned away (its
// SO_PEERCRED uid), so only the hub's user reads the status. The document
// is made when a client connects, never before: with nobody asking, the
// server waits in accept and costs nothing. The socket that a dead hub
// left is swept at the next hub's start (SweepStaleStatus); the socket is
// removed when the server goes, unless it is no longer ours.

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>

namespace brisko::hub {

// Removes the status socket of an ended hub from `portsFolder`: a socket
// of ours, nothing else. True when there was one. Call only while holding
// the folder's instance lock (InstanceLock.h).
bool SweepStaleStatus(const std::string& portsFolder);

class StatusServer {
 public:
  static constexpr const char* kSocketName = ".hub.status";

  // Serves `document()` at `path`. Throws std::system_error "cannot serve
  // the status at <path>: <OS text>", also when anything is at the path.
  StatusServer(asio::io_context& io, std::string path, std::function<std::string()> document);
  StatusServer(const StatusServer&) = delete;
  StatusServer& operator=(const StatusServer&) = delete;
  ~StatusServer();

 private:
  void Accept();
  void Answer(asio::local::stream_protocol::socket peer);

  std::string path_;
  std::function<std::string()> document_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer pause_;  // after a failed accept (no descriptor left, say)
  // The socket file we made, to remove only that one.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace brisko::hub
