/*
 * Passes an open descriptor and some bytes over a Unix socket in a single message. Both directions
 * build the same header, one data buffer plus control space for an SCM_RIGHTS entry. The sender
 * fills that entry; the receiver checks it before giving the descriptor to its caller.
 */
#include "FdMessage.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace brisko::cuse {
namespace {

// Room for one descriptor, as the kernel lays out the control data.
struct Control {
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> data{};
};

// The result points into `part` and `control`, so both must outlive the sendmsg or recvmsg call.
msghdr Message(iovec& part, Control& control) {
  msghdr message{};
  message.msg_iov = &part;
  message.msg_iovlen = 1;
  message.msg_control = control.data.data();
  message.msg_controllen = control.data.size();
  return message;
}

}  // namespace

bool SendFdMessage(int socket, std::string_view bytes, int fd) {
  // iovec has no const form; sendmsg only reads the bytes.
  iovec part{const_cast<char*>(bytes.data()), bytes.size()};
  Control control;
  msghdr message = Message(part, control);
  cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(header), &fd, sizeof fd);
  while (::sendmsg(socket, &message, MSG_NOSIGNAL) < 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

std::optional<FdMessage> ReceiveFdMessage(int socket, std::size_t room, int waitMs) {
  pollfd ready{socket, POLLIN, 0};
  // A hangup also wakes poll; recvmsg then returns 0, which ends in nullopt below.
  if (::poll(&ready, 1, waitMs) <= 0) return std::nullopt;
  FdMessage received{std::string(room, '\0'), -1};
  iovec part{received.bytes.data(), room};
  Control control;
  msghdr message = Message(part, control);
  // Close-on-exec is set on receipt, leaving no gap for another thread's fork and exec.
  const ssize_t got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  const cmsghdr* header = got > 0 ? CMSG_FIRSTHDR(&message) : nullptr;
  if (header == nullptr || header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) return std::nullopt;
  std::memcpy(&received.fd, CMSG_DATA(header), sizeof received.fd);
  // A truncated message or more than one descriptor is not what the step sends.
  if (header->cmsg_len != CMSG_LEN(sizeof(int)) || (message.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) != 0) {
    ::close(received.fd);
    return std::nullopt;
  }
  // With room 64 and 10 bytes received, this drops the 54 trailing zeros.
  received.bytes.resize(static_cast<std::size_t>(got));
  return received;
}

}  // namespace brisko::cuse
