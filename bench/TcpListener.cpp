/*
 * Opens a listening IPv4 socket on the loopback address and hands out its connections, each wait
 * bounded by a deadline. The constructor does the whole setup and reads the port back, so a
 * listener that exists is ready for clients. Accept takes a queued connection at once and sleeps
 * only when there is none. The two free functions work on a connected TCP descriptor and share no
 * state with the class.
 */
#include "TcpListener.h"

#include <arpa/inet.h>
#include <linux/tcp.h>  // the full tcp_info, with tcpi_data_segs_in
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "SystemError.h"

namespace brisko::bench {

TcpListener::TcpListener(std::uint16_t port)
    : socket_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
  if (!socket_.valid()) ThrowSystemError("create listening socket");
  // A server that restarts finds its port held by the connections it just closed.
  const int on = 1;
  if (::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0) ThrowSystemError("set SO_REUSEADDR");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes a generic address
  if (::bind(socket_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("bind 127.0.0.1");
  }
  if (::listen(socket_.get(), 64) != 0) ThrowSystemError("listen on 127.0.0.1");
  socklen_t length = sizeof address;
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast)
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSystemError("read the listening port");
  }
  // With port 0 the kernel picks the number at bind, so the address is read back rather than
  // copied from the argument.
  port_ = ntohs(address.sin_port);
}

std::optional<UniqueFd> TcpListener::Accept(Clock::time_point deadline) const {
  for (;;) {
    UniqueFd connection(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (connection.valid()) return connection;
    // ECONNABORTED means that this client gave up while still queued; the next one may be fine.
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno != EAGAIN) ThrowSystemError("accept a connection on 127.0.0.1:" + std::to_string(port_));
    // The socket is non-blocking, so EAGAIN means an empty queue. The deadline counts only here: a
    // connection already queued is returned even after it.
    if (!WaitReadable(socket_.get(), deadline)) return std::nullopt;
  }
}

void SetNoDelay(int socketFd) {
  const int on = 1;
  if (::setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) ThrowSystemError("set TCP_NODELAY");
}

std::uint32_t DataSegmentsIn(int socketFd) {
  tcp_info info{};
  socklen_t length = sizeof info;
  if (::getsockopt(socketFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) ThrowSystemError("read TCP_INFO");
  return info.tcpi_data_segs_in;
}

}  // namespace brisko::bench
