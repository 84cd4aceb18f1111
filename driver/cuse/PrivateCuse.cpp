/*
 * Runs the helper with one end of a socket pair as its descriptor 3 and a pipe for its errors,
 * then waits for a message carrying the device's descriptor. A message becomes the AnsweredCuse;
 * without one, HelperMessage reads the reason from the pipe and Fail throws it.
 */
#include "PrivateCuse.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "CuseInitReply.h"
#include "FdMessage.h"
#include "PrivateDeviceName.h"
#include "Spawn.h"
#include "SystemError.h"

namespace brisko::cuse {
namespace {

// The helper waits up to 5 s for the kernel; this bounds the whole step.
constexpr int kHelperWaitMs = 15000;

[[noreturn]] void Fail(const std::string& port, const std::string& reason) {
  throw std::runtime_error("cannot create a device for port " + port + ": " + reason);
}

// What the helper said on its standard error, once it has ended.
std::string HelperMessage(int errors) {
  std::string text;
  std::array<char, 512> chunk{};
  pollfd ready{errors, POLLIN, 0};
  // The wait applies to each poll, not to the whole loop. The size is tested before a read, so the
  // text can reach 4095 + 512 = 4607 bytes.
  while (text.size() < 4096 && ::poll(&ready, 1, kHelperWaitMs) > 0) {
    const ssize_t got = ::read(errors, chunk.data(), chunk.size());
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? "brisko-cuse-open ended without a device or a reason" : text;
}

}  // namespace

AnsweredCuse OpenPrivateCuse(const std::string& helperPath, const std::string& port) {
  // The message carries no name: the helper builds it from the same real uid and port, so both
  // sides arrive at the same one.
  const auto device = PrivateDeviceName(::getuid(), port);
  if (!device) Fail(port, PortNameProblem(port));
  std::array<int, 2> ends{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends.data()) != 0)
    ThrowSystemError("create a device for port " + port + ": a socket pair");
  UniqueFd ours(ends[0]);
  UniqueFd theirs(ends[1]);
  Pipe errors = MakePipe();
  SpawnRequest request{{helperPath, port}, "/", false, errors.write.get()};
  SpawnDetached(request, {PassedFd{theirs.get(), 3}, {}});
  // Our copies of the helper's ends must close before the waits below. While they stayed open,
  // neither the socket nor the pipe would report its end when the helper exits.
  theirs.Reset();
  errors.write.Reset();
  auto message = ReceiveFdMessage(ours.get(), kCuseInitRequestRoom, kHelperWaitMs);
  if (!message) Fail(port, HelperMessage(errors.read.get()));
  return {UniqueFd(message->fd), *device, std::move(message->bytes)};
}

}  // namespace brisko::cuse
