#pragma once
// The hub's end of a CUSE serial device's link (LinkFrame.h): what a hub, a
// port keeper or a test uses to move bytes to and from the device, follow the
// program's settings and lines, and set the hub side's lines.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "LinkFrame.h"
#include "UniqueFd.h"

namespace brisko::cuse {

// A connected, close-on-exec SOCK_SEQPACKET pair: one end for the device,
// one for its hub. Throws std::system_error "cannot create the link of a
// serial device: <OS text>".
struct LinkPair {
  UniqueFd device;
  UniqueFd hub;
};
LinkPair MakeLinkPair();

class HubEnd {
 public:
  explicit HubEnd(UniqueFd fd) : fd_(std::move(fd)) {}

  int fd() const { return fd_.get(); }
  // Whether the device has closed its end (seen by Receive).
  bool closed() const { return closed_; }

  // Each sends one frame, waiting while the device's end is full; `bytes`
  // is cut into frames of kMaxPayload. Throw std::system_error "cannot send
  // to the serial device: <OS text>".
  void SendData(std::string_view bytes);
  void SetLines(int bits);
  // `count` more of the device's Data bytes taken on (LinkFrame.h, 'C').
  void Acknowledge(std::uint64_t count);
  // Asks for the device's settings, lines and holders (LinkFrame.h, 'R').
  void RequestReport();

  // The next frame, waiting at most `timeoutMs` (-1: without limit); nothing
  // on timeout or once the device has closed. Throws std::runtime_error on a
  // frame that breaks the format, std::system_error on a failed receive.
  std::optional<LinkFrame> Receive(int timeoutMs);

 private:
  void Send(const std::string& frame);

  UniqueFd fd_;
  bool closed_ = false;
  std::string packet_ = std::string(kMaxFrame + 1, '\0');  // one frame from the device, made once
};

}  // namespace brisko::cuse
