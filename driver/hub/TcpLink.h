#pragma once
// The TCP client side of one bridge: where it connects and the socket.
//
// The server's name is resolved at each connect, so a name that does not
// resolve yet (a login before the network is up) or resolves elsewhere
// later is found at the next try, without a restart. A lookup runs in
// asio's resolver thread and never holds up the event loop: the other
// bridges relay meanwhile. Lookups of names wait for each other in that
// thread; an address written as one needs no lookup and never waits. A
// lookup cannot be called off: a hub that stops during one waits for it
// (the resolver's own time-outs bound that) before it exits.
// Each connection gets TCP_NODELAY (the hub gathers bytes itself). A device
// server that vanished without a word (a cable pulled, power lost) is given
// up after kDeadLinkBound without an answer, idle or not: keepalive probes
// an idle connection, and TCP_USER_TIMEOUT bounds how long bytes sent stay
// unacknowledged (the kernel's own limit is about 15 minutes); the stream
// then fails with timed_out. A connect that gets no answer is given up
// after the same bound. A connected socket moves to the link's stream,
// which the pumps use; an unconnected one stands in for it from setup on
// (see Reserve).

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "Connector.h"
#include "DescriptorStream.h"

namespace brisko::hub {

// A lookup's error is of asio's netdb category.
class TcpLink final : public Connector {
 public:
  // For `host` (IPv4, a name, or IPv6 without brackets) and `port`. Throws
  // std::system_error "cannot create a socket for <host>:<port>: <OS text>".
  TcpLink(asio::io_context& io, std::string host, unsigned port);

  // Resolves the host and connects to the first address that accepts.
  void Connect(std::function<void(const Outcome&)> done) override;
  void Close() override;
  std::uint64_t GiveUp() override;

  DescriptorStream& stream() override { return stream_; }
  const std::string& host() const override { return host_; }
  unsigned port() const override { return port_; }
  const std::string& peer() const override { return peer_; }

 private:
  void ConnectTo(const asio::ip::tcp::resolver::results_type& endpoints, std::function<void(const Outcome&)> done);
  void SetOptions();
  std::error_code Reserve();

  const std::string host_;
  const unsigned port_;
  const std::string peer_;
  // The host when it is an address: connected to without a lookup.
  std::optional<asio::ip::address> address_;
  asio::ip::tcp::resolver resolver_;
  asio::ip::tcp::socket socket_;  // while connecting
  DescriptorStream stream_;       // once connected
  asio::steady_timer connectBound_;
  bool connectTimedOut_ = false;
};

}  // namespace brisko::hub
