/*
 * Sends and receives the messages between hub and port keeper, with or without a descriptor
 * attached, and converts the answer that lends a port to text and back. LentText builds the text,
 * and the descriptor travels beside it through SendMessage; ParseLent takes the message that
 * ReceiveMessage returns and moves its descriptor into the LentPort. A received descriptor is
 * owned by a UniqueFd, so dropping a message that does not parse closes it.
 */
#include "PortHandOff.h"

#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <system_error>

#include "FdMessage.h"
#include "SystemError.h"

namespace brisko::ports {

namespace {

// The longest message: a port name, numbers and a device path are far shorter.
constexpr std::size_t kMessageRoom = 4096;

}  // namespace

void SendMessage(int socket, std::string_view text, const std::string& what, int fd) {
  if (fd >= 0) {
    if (!cuse::SendFdMessage(socket, text, fd)) ThrowSystemError(what);
    return;
  }
  ssize_t sent = -1;
  do {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE that would end the
    // process.
    sent = ::send(socket, text.data(), text.size(), MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  if (sent < 0) ThrowSystemError(what);
}

std::optional<Message> ReceiveMessage(int socket, const std::string& what) {
  std::array<char, kMessageRoom> text{};
  iovec data{text.data(), text.size()};
  msghdr message{};
  message.msg_iov = &data;
  message.msg_iovlen = 1;
  alignas(cmsghdr) std::array<char, CMSG_SPACE(sizeof(int))> control{};
  message.msg_control = control.data();
  message.msg_controllen = control.size();
  ssize_t got = -1;
  do {
    got = ::recvmsg(socket, &message, MSG_CMSG_CLOEXEC);
  } while (got < 0 && errno == EINTR);
  if (got < 0) ThrowSystemError(what);
  // The kernel drops a descriptor that it cannot give us (none left) and
  // says so by cutting the control data short.
  if ((message.msg_flags & MSG_CTRUNC) != 0) {
    throw std::system_error(EMFILE, std::generic_category(), "cannot " + what);
  }
  Message received;
  for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(header), sizeof fd);
    received.fd.Reset(fd);
  }
  // An empty message without a descriptor looks the same as a closed peer, so a sender must not
  // use one.
  if (got == 0 && !received.fd.valid()) return std::nullopt;
  received.text.assign(text.data(), static_cast<std::size_t>(got));
  return received;
}

sockaddr_un KeeperAddress(int folderFd) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = "/proc/self/fd/" + std::to_string(folderFd) + "/" + std::string(kKeeperSocketName);
  // The path must fit sun_path with its NUL: descriptor 7 gives /proc/self/fd/7/.ports.socket, 29
  // characters and 30 bytes. The descriptor must stay open until the address has been used.
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

std::string LentText(const LentPort& port) {
  return "lent " + std::string(PortDeviceWord(port.kind)) + " " + std::to_string(port.speed) + " " +
         std::to_string(port.dropped) + " " + port.devicePath;
}

std::optional<LentPort> ParseLent(Message message) {
  std::istringstream words(message.text);
  std::string verb;
  std::string kind;
  LentPort port;
  if (!(words >> verb >> kind >> port.speed >> port.dropped) || verb != "lent") return std::nullopt;
  const auto known = PortDeviceOf(kind);
  if (!known) return std::nullopt;
  port.kind = *known;
  // Drops the one space after the count, so getline takes the rest as the path, spaces included:
  // "lent pty 13 0 /dev/pts/4" gives speed 13, dropped 0 and /dev/pts/4.
  words.get();
  std::getline(words, port.devicePath);
  if (port.devicePath.empty() || !message.fd.valid()) return std::nullopt;
  port.fd = std::move(message.fd);
  return port;
}

}  // namespace brisko::ports
