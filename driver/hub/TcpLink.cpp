#include "TcpLink.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <asio/connect.hpp>
#include <system_error>
#include <utility>

#include "ServerAddress.h"

namespace brisko::hub {

namespace {

// Keepalive: the first probe after 5 s of silence, then every 5 s; with
// TCP_USER_TIMEOUT set, the kernel gives up at the first probe that finds
// the server silent for the whole bound (the count is not what decides).
constexpr int kKeepIdleSeconds = 5;
constexpr int kKeepIntervalSeconds = 5;
constexpr int kKeepCount = 2;
static_assert(kKeepIdleSeconds + kKeepCount * kKeepIntervalSeconds == TcpLink::kDeadLinkBound.count());
constexpr auto kUserTimeoutMs =
    static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(TcpLink::kDeadLinkBound).count());

std::optional<asio::ip::address> AddressOf(const std::string& host) {
  std::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (error) return std::nullopt;
  return address;
}

}  // namespace

TcpLink::TcpLink(asio::io_context& io, std::string host, unsigned port)
    : host_(std::move(host)),
      port_(port),
      peer_(ServerArgument(host_, port)),
      address_(AddressOf(host_)),
      resolver_(io),
      socket_(io),
      stream_(io),
      connectBound_(io) {
  if (const auto failed = Reserve()) throw std::system_error(failed, "cannot create a socket for " + peer_);
}

void TcpLink::Connect(std::function<void(const Outcome&)> done) {
  if (address_) {
    const asio::ip::tcp::endpoint endpoint(*address_, static_cast<unsigned short>(port_));
    ConnectTo(asio::ip::tcp::resolver::results_type::create(endpoint, host_, std::to_string(port_)), std::move(done));
    return;
  }
  resolver_.async_resolve(host_, std::to_string(port_), asio::ip::resolver_base::numeric_service,
                          [this, done = std::move(done)](const std::error_code& error,
                                                         const asio::ip::tcp::resolver::results_type& endpoints) {
                            if (error) {
                              done(Outcome{error, error != asio::error::operation_aborted});
                              return;
                            }
                            ConnectTo(endpoints, done);
                          });
}

// async_connect opens the socket anew for each address it tries, closing
// the reserved one first, so a connect never needs a descriptor more.
// A server that never answers the connect would leave it to the kernel's
// own limit (about two minutes): the bound ends it, told as timed out.
void TcpLink::ConnectTo(const asio::ip::tcp::resolver::results_type& endpoints,
                        std::function<void(const Outcome&)> done) {
  connectTimedOut_ = false;
  connectBound_.expires_after(kDeadLinkBound);
  connectBound_.async_wait([this](const std::error_code& error) {
    if (error) return;
    connectTimedOut_ = true;
    std::error_code ignored;
    socket_.close(ignored);
  });
  asio::async_connect(socket_, endpoints,
                      [this, done = std::move(done)](std::error_code error, const asio::ip::tcp::endpoint&) {
                        connectBound_.cancel();
                        if (std::exchange(connectTimedOut_, false)) error = asio::error::timed_out;
                        if (!error) {
                          SetOptions();
                          const int fd = socket_.release(error);
                          if (!error) error = stream_.Assign(fd);
                        }
                        done(Outcome{error, false});
                      });
}

void TcpLink::Close() {
  resolver_.cancel();
  connectBound_.cancel();
  stream_.Close();
  std::error_code ignored;
  socket_.close(ignored);
  // Takes the descriptor just freed: nothing else runs in between. Should
  // it fail all the same, the next connect reports why.
  Reserve();
}

std::uint64_t TcpLink::GiveUp() {
  int unacknowledged = 0;
  if (::ioctl(stream_.fd(), SIOCOUTQ, &unacknowledged) != 0) unacknowledged = 0;
  // A linger of zero makes the close a reset: what was counted is not sent.
  const linger abort{1, 0};
  ::setsockopt(stream_.fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
  return static_cast<std::uint64_t>(std::max(unacknowledged, 0));
}

// The descriptor of the next connection is held from setup on, so a bridge
// that was set up never lacks one to connect with, however many other
// bridges there are. A name's addresses are not known yet: IPv4 stands in.
std::error_code TcpLink::Reserve() {
  std::error_code error;
  socket_.open(address_ && address_->is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4(), error);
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
  ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &kUserTimeoutMs, sizeof kUserTimeoutMs);
}

}  // namespace brisko::hub
