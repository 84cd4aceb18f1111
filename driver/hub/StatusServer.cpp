#include "StatusServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/write.hpp>
#include <cerrno>
#include <memory>
#include <system_error>

namespace brisko::hub {

namespace {

void Fail(const std::string& path, const std::error_code& error) {
  throw std::system_error(error, "cannot serve the status at " + path);
}

bool SameUser(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 && peer.uid == ::geteuid();
}

}  // namespace

bool SweepStaleStatus(const std::string& portsFolder) {
  const std::string path = portsFolder + "/" + StatusServer::kSocketName;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISSOCK(info.st_mode) || info.st_uid != ::geteuid()) return false;
  return ::unlink(path.c_str()) == 0;
}

StatusServer::StatusServer(asio::io_context& io, std::string path, std::function<std::string()> document)
    : path_(std::move(path)), document_(std::move(document)), acceptor_(io), pause_(io) {
  std::error_code error;
  acceptor_.open(asio::local::stream_protocol(), error);
  if (error) Fail(path_, error);
  // The socket file takes its mode from the umask at bind (0777 masked):
  // 0600 from the start, no moment with more.
  const mode_t umask = ::umask(0177);
  acceptor_.bind(asio::local::stream_protocol::endpoint(path_), error);
  ::umask(umask);
  if (error) Fail(path_, error);
  acceptor_.listen(asio::socket_base::max_listen_connections, error);
  if (error) Fail(path_, error);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0) {
    device_ = info.st_dev;
    inode_ = info.st_ino;
  }
  Accept();
}

StatusServer::~StatusServer() {
  std::error_code ignored;
  acceptor_.close(ignored);
  struct stat info {};
  if (::lstat(path_.c_str(), &info) == 0 && info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}

void StatusServer::Accept() {
  acceptor_.async_accept([this](const std::error_code& error, asio::local::stream_protocol::socket peer) {
    if (error == asio::error::operation_aborted) return;
    if (!error) {
      Answer(std::move(peer));
      Accept();
      return;
    }
    // Accepting again at once would spin while the cause lasts.
    pause_.expires_after(std::chrono::seconds(1));
    pause_.async_wait([this](const std::error_code& waitError) {
      if (!waitError) Accept();
    });
  });
}

// The document goes out without waiting for a client that does not read:
// the write completes in the loop like any other, and the connection
// closes after it.
void StatusServer::Answer(asio::local::stream_protocol::socket peer) {
  if (!SameUser(peer.native_handle())) return;
  auto connection = std::make_shared<asio::local::stream_protocol::socket>(std::move(peer));
  auto text = std::make_shared<std::string>(document_() + "\n");
  asio::async_write(*connection, asio::buffer(*text),
                    [connection, text](const std::error_code&, std::size_t) { connection->close(); });
}

}  // namespace brisko::hub
