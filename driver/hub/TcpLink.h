#pragma once
// The TCP client side of one bridge: where it connects and the socket.
//
// The address is resolved once, before the hub reports that it started, so
// a name that does not resolve is found at once and no lookup ever blocks
// the event loop later. Each connection gets TCP_NODELAY (the hub gathers
// bytes itself) and keepalive with a short idle time, so a device server
// that vanished without a word is noticed within about half a minute.
// A connected socket moves to the link's stream, which the pumps use; an
// unconnected one stands in for it from setup on (see Reserve).

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <functional>
#include <string>
#include <system_error>

#include "DescriptorStream.h"

namespace brisko::hub {

class TcpLink {
 public:
  // Resolves `host` (IPv4, a name, or IPv6 without brackets) and `port`.
  // Throws std::runtime_error "cannot resolve <host>: <reason>", or
  // std::system_error "cannot create a socket for <host>:<port>: <OS text>".
  TcpLink(asio::io_context& io, const std::string& host, unsigned port);

  // Connects to the first address that accepts; `done` gets the outcome.
  // Only one connect at a time, and only while closed.
  void Connect(std::function<void(const std::error_code&)> done);

  // Ends the connection or the connect under way; pending operations end with
  // operation_aborted.
  void Close();

  // The connection, once connected.
  DescriptorStream& stream() { return stream_; }
  // "host:port" as given, for messages.
  const std::string& peer() const { return peer_; }

 private:
  void SetOptions();
  std::error_code Reserve();

  asio::ip::tcp::socket socket_;  // while connecting
  DescriptorStream stream_;       // once connected
  asio::ip::tcp::resolver::results_type endpoints_;
  std::string peer_;
};

}  // namespace brisko::hub
