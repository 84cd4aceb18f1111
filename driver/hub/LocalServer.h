#pragma once
// A listening socket of the hub's for its user alone, in the ports folder.
//
// The socket file is made with mode 0600 in the hub's own folder, and a
// peer of another user is turned away (its SO_PEERCRED uid) before it is
// handed on. Accepting waits without cost while nobody connects; after a
// failed accept (no descriptor left, say) it pauses a second rather than
// spin while the cause lasts. The file is removed when the server goes,
// unless it is no longer ours. A dead hub's socket is swept at the next
// hub's start (SweepStaleSocket).

#include <sys/types.h>

#include <asio/io_context.hpp>
#include <asio/local/stream_protocol.hpp>
#include <asio/steady_timer.hpp>
#include <functional>
#include <string>

namespace brisko::hub {

// Removes the socket at `path` that an ended hub left: a socket of ours,
// nothing else. True when there was one. Call only while holding the
// folder's instance lock (InstanceLock.h).
bool SweepStaleSocket(const std::string& path);

// True when the peer of the connected local socket `fd` runs as this
// process's user: the only peers that the hub's and the keeper's sockets serve.
bool PeerIsOurUser(int fd);

class LocalServer {
 public:
  using Peer = asio::local::stream_protocol::socket;

  // Serves at `path`, handing each peer of this user to `onPeer`. Throws
  // std::system_error "cannot <doing> at <path>: <OS text>", also when
  // anything is at the path.
  LocalServer(asio::io_context& io, std::string path, const std::string& doing, std::function<void(Peer)> onPeer);
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;
  ~LocalServer();

  // Hands on no more peers until Resume(): those that connect meanwhile
  // wait in the socket's backlog.
  void Pause() { paused_ = true; }
  void Resume();

 private:
  void Accept();

  std::string path_;
  std::function<void(Peer)> onPeer_;
  asio::local::stream_protocol::acceptor acceptor_;
  asio::steady_timer pause_;
  bool paused_ = false;
  bool accepting_ = false;  // an accept, or the pause after a failed one, is under way
  // The socket file we made, to remove only that one.
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace brisko::hub
