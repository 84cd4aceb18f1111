/*
 * Moves frames over the hub's socket, one frame to a packet. The senders encode a frame and hand
 * it to the private Send, which blocks; Receive polls, reads one packet into the reused packet_
 * and decodes it. Receive alone sets closed_, and from then on returns nothing without touching
 * the socket.
 */
#include "HubEnd.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>

#include "SystemError.h"

namespace brisko::cuse {

LinkPair MakeLinkPair() {
  std::array<int, 2> fds{};
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds.data()) != 0)
    ThrowSystemError("create the link of a serial device");
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void HubEnd::SendData(std::string_view bytes) {
  // 40000 bytes go out as 16384, 16384 and 7232. Empty input sends nothing, since DecodeFrame
  // rejects a Data frame without payload.
  for (std::size_t at = 0; at < bytes.size(); at += kMaxPayload)
    Send(EncodeFrame(FrameType::Data, bytes.substr(at, std::min(kMaxPayload, bytes.size() - at))));
}

void HubEnd::SetLines(int bits) { Send(EncodeNumberFrame(FrameType::Lines, static_cast<std::uint32_t>(bits), 4)); }

void HubEnd::Acknowledge(std::uint64_t count) { Send(EncodeNumberFrame(FrameType::Consumed, count, 8)); }

void HubEnd::RequestReport() { Send(EncodeFrame(FrameType::Report, {})); }

void HubEnd::Send(const std::string& frame) {
  // MSG_NOSIGNAL turns a closed device end into an exception instead of a SIGPIPE that would end
  // the process.
  while (::send(fd_.get(), frame.data(), frame.size(), MSG_NOSIGNAL) < 0)
    if (errno != EINTR) ThrowSystemError("send to the serial device");
}

std::optional<LinkFrame> HubEnd::Receive(int timeoutMs) {
  if (closed_) return std::nullopt;
  pollfd watch{fd_.get(), POLLIN, 0};
  int ready = 0;
  while ((ready = ::poll(&watch, 1, timeoutMs)) < 0)
    if (errno != EINTR) ThrowSystemError("wait for the serial device");
  if (ready == 0) return std::nullopt;
  ssize_t got = 0;
  // packet_ is one byte longer than the largest frame, so an oversized packet, though cut by recv,
  // still decodes as too long.
  while ((got = ::recv(fd_.get(), packet_.data(), packet_.size(), 0)) < 0)
    if (errno != EINTR) ThrowSystemError("receive from the serial device");
  if (got == 0) {
    closed_ = true;
    return std::nullopt;
  }
  auto frame = DecodeFrame(std::string_view(packet_.data(), static_cast<std::size_t>(got)));
  if (!frame) throw std::runtime_error("the serial device sent a malformed frame");
  return frame;
}

}  // namespace brisko::cuse
