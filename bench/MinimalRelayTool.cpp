// The limit of a relay, for the benchmark: a pseudo-terminal joined to a TCP
// connection with the least user-space work there is. Two threads, one per
// direction, each a blocking read of up to 64 KiB and a blocking write of all
// of it; TCP_NODELAY, as the hub sets it. No event loop, no readiness waits,
// no pacing, no gathering, no accounting, no reconnect: what it costs is about
// what the kernel costs to move the same bytes.
//
// usage: brisko-bench-minimal-relay LINK PORT
// Publishes the pseudo-terminal as the symbolic link LINK (to its slave),
// connects to 127.0.0.1:PORT and relays until either side ends or a signal
// ends it. What ended it goes to standard error.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "FdIo.h"
#include "IntText.h"
#include "PtyPort.h"
#include "SystemError.h"
#include "TcpListener.h"

namespace brisko::bench {

namespace {

constexpr std::size_t kChunk = std::size_t{64} * 1024;

UniqueFd ConnectLoopback(std::uint16_t port) {
  UniqueFd connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) ThrowSystemError("create a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API takes a generic address
  if (::connect(connection.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ThrowSystemError("connect to 127.0.0.1:" + std::to_string(port));
  }
  return connection;
}

// Either direction's end ends the whole relay at once: the other thread may
// sit in a blocking read that nothing else would wake.
[[noreturn]] void End(const std::string& why, int status) {
  std::cerr << "brisko-bench-minimal-relay: " << why << std::endl;
  std::_Exit(status);
}

[[noreturn]] void RelayOneWay(int from, int to, const char* direction) {
  std::vector<std::byte> buffer(kChunk);
  try {
    for (;;) {
      const ReadOutcome got = ReadSome(from, buffer, direction);
      if (got.ended) End(std::string(direction) + ": the other side ended", 0);
      // Blocking descriptors: the write waits for room, so no deadline is reached.
      WriteAll(to, std::span(buffer).first(got.bytes), Clock::time_point::max(), direction);
    }
  } catch (const std::exception& error) {
    End(error.what(), 1);
  }
}

std::uint16_t PortOf(const char* text) {
  const auto port = TryStrToInt(text);
  if (!port || *port <= 0 || *port > 65535) End(std::string("not a TCP port: ") + text, 2);
  return static_cast<std::uint16_t>(*port);
}

[[noreturn]] void Run(const std::string& link, std::uint16_t port) {
  // The slave stays open here, so that reads of the master wait for a
  // program's bytes instead of failing with EIO while no program holds the port.
  const PtyPair pty = OpenPtyPair();
  SetNonBlocking(pty.master.get(), false);
  const UniqueFd tcp = ConnectLoopback(port);
  SetNoDelay(tcp.get());
  const char* slave = ::ptsname(pty.master.get());
  if (slave == nullptr || ::symlink(slave, link.c_str()) != 0) ThrowSystemError("publish " + link);
  std::thread toPort(RelayOneWay, tcp.get(), pty.master.get(), "TCP→COM");
  RelayOneWay(pty.master.get(), tcp.get(), "COM→TCP");
}

}  // namespace

}  // namespace brisko::bench

int main(int argc, char* argv[]) {
  using namespace brisko::bench;
  if (argc != 3) End("usage: brisko-bench-minimal-relay LINK PORT", 2);
  // A connection closed mid-write ends that write with EPIPE, and the relay with it.
  std::signal(SIGPIPE, SIG_IGN);
  try {
    Run(argv[1], PortOf(argv[2]));
  } catch (const std::exception& error) {
    End(error.what(), 1);
  }
}
