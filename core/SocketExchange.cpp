#include "SocketExchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>

#include "UniqueFd.h"

namespace brisko {

namespace {

using Clock = std::chrono::steady_clock;

SocketExchange Unfinished(ExchangeOutcome outcome, std::string reason) {
  SocketExchange exchange;
  exchange.outcome = outcome;
  exchange.reason = std::move(reason);
  return exchange;
}

std::string OsText(int error) { return std::strerror(error); }

// Waits until `socket` is ready for `events`: 1 when it is, 0 when the
// deadline passed, -1 with errno when the wait failed.
int WaitFor(const UniqueFd& socket, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{socket.get(), events, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready >= 0 || errno != EINTR) return ready;
  }
}

class Exchanger {
 public:
  Exchanger(const UniqueFd& socket, const std::string& path, std::chrono::milliseconds bound,
            Clock::time_point deadline)
      : socket_(socket), path_(path), bound_(bound), deadline_(deadline) {}

  // Empty when the request went out whole; else why not.
  std::optional<SocketExchange> Send(std::string_view request) {
    while (!request.empty()) {
      if (auto failed = Wait(POLLOUT)) return failed;
      const ssize_t sent = ::send(socket_.get(), request.data(), request.size(), MSG_NOSIGNAL);
      if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (sent < 0) return Unfinished(ExchangeOutcome::Failed, "cannot write to " + path_ + ": " + OsText(errno));
      request.remove_prefix(static_cast<std::size_t>(sent));
    }
    // The end of the request: a server that reads to the end knows it has all.
    ::shutdown(socket_.get(), SHUT_WR);
    return std::nullopt;
  }

  SocketExchange Receive(std::size_t limit) {
    SocketExchange exchange;
    for (;;) {
      if (auto failed = Wait(POLLIN)) return *failed;
      std::array<char, 16384> buffer{};
      const ssize_t got = ::read(socket_.get(), buffer.data(), buffer.size());
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (got < 0) return Unfinished(ExchangeOutcome::Failed, "cannot read " + path_ + ": " + OsText(errno));
      if (got == 0) break;
      exchange.text.append(buffer.data(), static_cast<std::size_t>(got));
      // One byte past the limit is enough for the reader to refuse the size.
      if (exchange.text.size() > limit) break;
    }
    exchange.outcome = ExchangeOutcome::Answered;
    return exchange;
  }

 private:
  std::optional<SocketExchange> Wait(short events) const {
    const int ready = WaitFor(socket_, events, deadline_);
    if (ready < 0) return Unfinished(ExchangeOutcome::Failed, "cannot wait for " + path_ + ": " + OsText(errno));
    if (ready == 0) return Unfinished(ExchangeOutcome::Failed, "no answer within " + BoundText(bound_));
    return std::nullopt;
  }

  const UniqueFd& socket_;
  const std::string& path_;
  std::chrono::milliseconds bound_;
  Clock::time_point deadline_;
};

}  // namespace

std::string BoundText(std::chrono::milliseconds bound) {
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

SocketExchange ExchangeOverSocket(const std::string& socketPath, std::string_view request,
                                  std::chrono::milliseconds bound, std::size_t limit) {
  const auto deadline = Clock::now() + bound;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path))
    return Unfinished(ExchangeOutcome::Failed, "cannot connect to " + socketPath + ": " + OsText(ENAMETOOLONG));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return Unfinished(ExchangeOutcome::Failed, "cannot create a socket: " + OsText(errno));
  int connected = 0;
  do {
    connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    // EAGAIN (a full listen queue) means that no connection was made: a
    // server that does not accept is as stuck as one that does not answer.
    const int error = errno;
    // No socket file, or one that a dead server left behind: nobody serves here.
    const bool noServer = error == ENOENT || error == ECONNREFUSED || error == ENOTDIR;
    return Unfinished(noServer ? ExchangeOutcome::NoServer : ExchangeOutcome::Failed,
                      "cannot connect to " + socketPath + ": " + OsText(error));
  }
  Exchanger exchange(socket, socketPath, bound, deadline);
  if (auto failed = exchange.Send(request)) return *failed;
  return exchange.Receive(limit);
}

}  // namespace brisko
