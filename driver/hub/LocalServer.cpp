/*
 * Binds a local stream socket and keeps one accept chain running on the given io_context. Each
 * accepted peer passes the uid check before the callback gets it, and the next accept starts only
 * once the callback returns, so a Pause() made inside the callback already holds back the next
 * peer. The constructor notes the socket file's device and inode for the destructor to compare
 * before it unlinks.
 */
#include "LocalServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

namespace brisko::hub {

bool PeerIsOurUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

bool SweepStaleSocket(const std::string& path) {
  struct stat info {};
  // lstat does not follow a symlink, so a link at the path fails the socket test and stays.
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return ::unlink(path.c_str()) == 0;
}

LocalServer::LocalServer(asio::io_context& io, std::string path, const std::string& doing,
                         std::function<void(Peer)> onPeer)
    : path_(std::move(path)), onPeer_(std::move(onPeer)), acceptor_(io), pause_(io) {
  const auto fail = [&](const std::error_code& error) {
    throw std::system_error(error, "cannot " + doing + " at " + path_);
  };
  std::error_code error;
  acceptor_.open(asio::local::stream_protocol(), error);
  if (error) fail(error);
  // The socket file takes its mode from the umask at bind (0777 masked):
  // 0600 from the start, no moment with more.
  const mode_t umask = ::umask(0177);
  acceptor_.bind(asio::local::stream_protocol::endpoint(path_), error);
  ::umask(umask);
  if (error) fail(error);
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) fail(error);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  Accept();
}

LocalServer::~LocalServer() {
  std::error_code ignored;
  acceptor_.close(ignored);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}

void LocalServer::Resume() {
  paused_ = false;
  // While an accept or its retry timer is pending, that one carries on the chain; a second
  // Accept() would run two side by side.
  if (!accepting_) Accept();
}

void LocalServer::Accept() {
  accepting_ = true;
  acceptor_.async_accept([this](const std::error_code& error, Peer peer) {
    // Closing the acceptor in the destructor ends the accept this way, and the handler may run
    // after the object is gone, so it touches no member.
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      if (PeerIsOurUser(peer.native_handle())) onPeer_(std::move(peer));
      accepting_ = false;
      if (!paused_) Accept();
      return;
    }
    pause_.expires_after(std::chrono::seconds(1));
    pause_.async_wait([this](const std::error_code& waitError) {
      if (!waitError) Accept();
    });
  });
}

}  // namespace brisko::hub
