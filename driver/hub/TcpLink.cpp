#include "TcpLink.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/connect.hpp>
#include <stdexcept>
#include <system_error>

namespace brisko::hub {

namespace {

// Keepalive: first probe after 10 s of silence, then every 5 s, 3 misses.
constexpr int kKeepIdleSeconds = 10;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 3;

std::string PeerText(const std::string& host, unsigned port) {
  const bool ipv6 = host.find(':') != std::string::npos;
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace

TcpLink::TcpLink(asio::io_context& io, const std::string& host, unsigned port)
    : socket_(io), stream_(io), peer_(PeerText(host, port)) {
  asio::ip::tcp::resolver resolver(io);
  std::error_code error;
  endpoints_ = resolver.resolve(host, std::to_string(port), asio::ip::resolver_base::numeric_service, error);
  if (error || endpoints_.empty()) {
    throw std::runtime_error("cannot resolve " + host + ": " + (error ? error.message() : "no address"));
  }
  if (const auto failed = Reserve()) throw std::system_error(failed, "cannot create a socket for " + peer_);
}

void TcpLink::Connect(std::function<void(const std::error_code&)> done) {
  asio::async_connect(socket_, endpoints_,
                      [this, done = std::move(done)](std::error_code error, const asio::ip::tcp::endpoint&) {
                        if (!error) {
                          SetOptions();
                          const int fd = socket_.release(error);
                          if (!error) error = stream_.Assign(fd);
                        }
                        done(error);
                      });
}

void TcpLink::Close() {
  stream_.Close();
  std::error_code ignored;
  socket_.close(ignored);
  // Takes the descriptor just freed: nothing else runs in between. Should
  // it fail all the same, the next connect reports why.
  Reserve();
}

// The descriptor of the next connection is held from setup on, so a bridge
// that was set up never lacks one to connect with, however many other
// bridges there are.
std::error_code TcpLink::Reserve() {
  std::error_code error;
  socket_.open(endpoints_.begin()->endpoint().protocol(), error);
  return error;
}

void TcpLink::SetOptions() {
  std::error_code ignored;
  socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
  socket_.set_option(asio::socket_base::keep_alive(true), ignored);
  const int fd = socket_.native_handle();
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &kKeepIdleSeconds, sizeof kKeepIdleSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &kKeepIntervalSeconds, sizeof kKeepIntervalSeconds);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &kKeepCount, sizeof kKeepCount);
}

}  // namespace brisko::hub
