#include "StatusClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "UniqueFd.h"

namespace brisko {

namespace {

using Clock = std::chrono::steady_clock;

StatusAnswer Unanswered(StatusOutcome outcome, std::string reason) {
  StatusAnswer answer;
  answer.outcome = outcome;
  answer.reason = std::move(reason);
  return answer;
}

std::string OsText(int error) { return std::strerror(error); }

// "1 s", "250 ms".
std::string BoundText(std::chrono::milliseconds bound) {
  return bound.count() % 1000 == 0 ? std::to_string(bound.count() / 1000) + " s"
                                   : std::to_string(bound.count()) + " ms";
}

StatusAnswer Connected(const UniqueFd& socket, const std::string& socketPath, std::chrono::milliseconds bound,
                       Clock::time_point deadline) {
  std::string text;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{socket.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return Unanswered(StatusOutcome::BadAnswer, "cannot wait for " + socketPath + ": " + OsText(errno));
    if (ready == 0) return Unanswered(StatusOutcome::BadAnswer, "no answer within " + BoundText(bound));
    std::array<char, 16384> buffer{};
    const ssize_t got = ::read(socket.get(), buffer.data(), buffer.size());
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return Unanswered(StatusOutcome::BadAnswer, "cannot read " + socketPath + ": " + OsText(errno));
    if (got == 0) break;
    text.append(buffer.data(), static_cast<std::size_t>(got));
    // One byte past the limit is enough for the reader to refuse the size.
    if (text.size() > kStatusDocumentLimit) break;
  }
  StatusAnswer answer;
  try {
    answer.document = StatusFromJson(text);
  } catch (const StatusFormatError& error) {
    return Unanswered(StatusOutcome::BadAnswer, text.empty() ? "the hub closed without an answer" : error.what());
  }
  answer.outcome = StatusOutcome::Answered;
  answer.text = std::move(text);
  return answer;
}

}  // namespace

StatusAnswer AskHubStatus(const std::string& socketPath, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.size() >= sizeof(address.sun_path))
    return Unanswered(StatusOutcome::BadAnswer, "cannot connect to " + socketPath + ": " + OsText(ENAMETOOLONG));
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  // Non-blocking, so that a hub that is stuck costs the bound at most, even
  // when its listen queue is full.
  const UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid()) return Unanswered(StatusOutcome::BadAnswer, "cannot create a socket: " + OsText(errno));
  int connected = 0;
  do {
    connected = ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  } while (connected != 0 && errno == EINTR);
  if (connected != 0) {
    // EAGAIN (a full listen queue) means that no connection was made: a hub that does not accept is as stuck
    // as one that does not answer.
    const int error = errno;
    // No socket file, or one that a dead hub left behind: no hub serves here.
    const bool noHub = error == ENOENT || error == ECONNREFUSED || error == ENOTDIR;
    return Unanswered(noHub ? StatusOutcome::NoHub : StatusOutcome::BadAnswer,
                      "cannot connect to " + socketPath + ": " + OsText(error));
  }
  return Connected(socket, socketPath, bound, deadline);
}

}  // namespace brisko
