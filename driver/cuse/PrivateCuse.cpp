#include "PrivateCuse.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "CuseInitReply.h"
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
  while (text.size() < 4096 && ::poll(&ready, 1, kHelperWaitMs) > 0) {
    const ssize_t got = ::read(errors, chunk.data(), chunk.size());
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text.empty() ? "brisko-cuse-open ended without a device or a reason" : text;
}

// The request and the descriptor, or an invalid descriptor when the helper
// ended without sending them.
std::pair<std::string, UniqueFd> Receive(int channel) {
  std::string request(kCuseInitRequestRoom, '\0');
  iovec data{request.data(), request.size()};
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  pollfd ready{channel, POLLIN, 0};
  if (::poll(&ready, 1, kHelperWaitMs) <= 0) return {};
  const ssize_t got = ::recvmsg(channel, &message, MSG_CMSG_CLOEXEC);
  const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS ||
      header->cmsg_len != CMSG_LEN(sizeof(int)))
    return {};
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
  request.resize(static_cast<std::size_t>(got));
  return {std::move(request), UniqueFd(fd)};
}

}  // namespace

AnsweredCuse OpenPrivateCuse(const std::string& helperPath, const std::string& port) {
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
  theirs.Reset();
  errors.write.Reset();
  auto [init, fd] = Receive(ours.get());
  if (!fd.valid()) Fail(port, HelperMessage(errors.read.get()));
  return {std::move(fd), *device, std::move(init)};
}

}  // namespace brisko::cuse
