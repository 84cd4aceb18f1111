#pragma once
// The device server's side of a bridge: a listening socket on 127.0.0.1.
//
// Each bridge under test gets its own listener, so a connection is known by
// the port it arrived on, whatever order the relays connect in.

#include <cstdint>
#include <optional>

#include "FdIo.h"
#include "UniqueFd.h"

namespace brisko::bench {

class TcpListener {
 public:
  // Binds `port` on 127.0.0.1 (0: an ephemeral one), also while
  // connections of an earlier listener on it linger. Throws std::system_error.
  explicit TcpListener(std::uint16_t port = 0);

  std::uint16_t port() const { return port_; }
  int fd() const { return socket_.get(); }

  // The next connection, non-blocking, or nullopt at the deadline.
  std::optional<UniqueFd> Accept(Clock::time_point deadline) const;

 private:
  UniqueFd socket_;
  std::uint16_t port_ = 0;
};

// Sets TCP_NODELAY, for a server that sends single bytes as segments.
void SetNoDelay(int socketFd);

// Data segments that the connection has received so far (TCP_INFO), counted
// by the kernel: the count does not depend on how the reader calls recv().
std::uint32_t DataSegmentsIn(int socketFd);

}  // namespace brisko::bench
