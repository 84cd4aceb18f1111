#include "SocketExchange.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "DescriptorIo.h"
#include "DurationText.h"
#include "SystemError.h"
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
      if (sent < 0) return Unfinished(ExchangeOutcome::Failed, "cannot write to " + path_ + ": " + ErrnoText());
      request.remove_prefix(static_cast<std::size_t>(sent));
    }
    // The end of the request: a server that reads to the end knows it has all.
    ::shutdown(socket_.get(), SHUT_WR);
    return std::nullopt;
  }

  // Past the limit the answer is still handed on: its reader refuses the size.
  SocketExchange Receive(std::size_t limit) {
    BoundedRead read = ReadToDeadline(socket_.get(), deadline_, limit);
    switch (read.end) {
      case ReadEnd::WaitFailed:
        return Unfinished(ExchangeOutcome::Failed, "cannot wait for " + path_ + ": " + ErrnoText(read.error));
      case ReadEnd::ReadFailed:
        return Unfinished(ExchangeOutcome::Failed, "cannot read " + path_ + ": " + ErrnoText(read.error));
      case ReadEnd::TimedOut:
        return Unfinished(ExchangeOutcome::Failed, NoAnswerText());
      case ReadEnd::Ended:
      case ReadEnd::TooLong:
        break;
    }
    SocketExchange exchange;
    exchange.outcome = ExchangeOutcome::Answered;
    exchange.text = std::move(read.text);
    return exchange;
  }

 private:
  std::optional<SocketExchange> Wait(short events) const {
    const int ready = WaitReady(socket_.get(), events, deadline_);
    if (ready < 0) return Unfinished(ExchangeOutcome::Failed, "cannot wait for " + path_ + ": " + ErrnoText());
    if (ready == 0) return Unfinished(ExchangeOutcome::Failed, NoAnswerText());
    return std::nullopt;
  }

  std::string NoAnswerText() const { return "no answer within " + BoundText(bound_); }

  const UniqueFd& socket_;
  const std::string& path_;
  std::chrono::milliseconds bound_;
  Clock::time_point deadline_;
};

}  // namespace

SocketExchange ExchangeOverSocket(const std::string& socketPath, std::string_view request,
                                  std::chrono::milliseconds bound, std::size_t limit) {
  const auto deadline = Clock::now() + bound;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path))
    return Unfinished(ExchangeOutcome::Failed, "cannot connect to " + socketPath + ": " + ErrnoText(ENAMETOOLONG));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return Unfinished(ExchangeOutcome::Failed, "cannot create a socket: " + ErrnoText());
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
                      "cannot connect to " + socketPath + ": " + ErrnoText(error));
  }
  Exchanger exchange(socket, socketPath, bound, deadline);
  if (auto failed = exchange.Send(request)) return *failed;
  return exchange.Receive(limit);
}

}  // namespace brisko
