/*
 * Plays the device end of a CUSE link pair, so a test can send frames to a hub port and read what
 * the port sends back. The pair is made at construction; one end stays here and the other leaves
 * through Lent. Acknowledgements taken by the two ack-aware receivers add up in one running total.
 */
#include "FakeCuseDevice.h"

#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>

namespace brisko::hub::test {

std::uint64_t HubPacket::Number() const {
  std::uint64_t value = 0;
  // Little-endian, read from the last byte down: bytes 2C 01 give 1, then 1 * 256 + 0x2C = 300.
  // The unsigned cast keeps bytes from 0x80 up from sign-extending.
  for (std::size_t i = payload.size(); i-- > 0;) value = value << 8 | static_cast<unsigned char>(payload[i]);
  return value;
}

FakeCuseDevice::FakeCuseDevice(std::string devicePath) : devicePath_(std::move(devicePath)) {
  cuse::LinkPair pair = cuse::MakeLinkPair();
  end_ = std::move(pair.device);
  hub_ = std::move(pair.hub);
}

ports::LentPort FakeCuseDevice::Lent(std::uint64_t dropped) {
  ports::LentPort lent;
  lent.kind = PortDevice::Cuse;
  lent.dropped = dropped;
  lent.devicePath = devicePath_;
  // Moves the hub's end out, so only the first call lends a usable descriptor.
  lent.fd = std::move(hub_);
  return lent;
}

bool FakeCuseDevice::SendRaw(std::string_view packet) {
  ssize_t sent = -1;
  do {
    sent = ::send(end_.get(), packet.data(), packet.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(packet.size());
}

bool FakeCuseDevice::SendData(std::string_view bytes) {
  return SendRaw(cuse::EncodeFrame(cuse::FrameType::Data, bytes));
}

bool FakeCuseDevice::SendNumber(cuse::FrameType type, std::uint64_t value, std::size_t width) {
  return SendRaw(cuse::EncodeNumberFrame(type, value, width));
}

bool FakeCuseDevice::SendSettings(const cuse::KernelTermios2& settings) {
  return SendRaw(cuse::EncodeFrame(cuse::FrameType::Settings,
                                   std::string_view(reinterpret_cast<const char*>(&settings), sizeof settings)));
}

// Called before the port is built, so the answer is already queued when the constructor asks for
// it.
void FakeCuseDevice::Answer(const cuse::KernelTermios2& settings, int lines, unsigned holders) {
  SendSettings(settings);
  SendLines(lines);
  SendHolders(holders);
}

std::optional<HubPacket> FakeCuseDevice::Receive(std::chrono::milliseconds wait) {
  pollfd watch{end_.get(), POLLIN, 0};
  int ready = -1;
  do {
    ready = ::poll(&watch, 1, static_cast<int>(wait.count()));
  } while (ready < 0 && errno == EINTR);
  if (ready <= 0) return std::nullopt;
  // The spare byte lets a packet over kMaxFrame show as too long instead of being cut to a legal
  // size.
  std::array<char, cuse::kMaxFrame + 1> packet{};
  ssize_t got = -1;
  do {
    got = ::recv(end_.get(), packet.data(), packet.size(), MSG_DONTWAIT);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return std::nullopt;
  return HubPacket{packet[0], std::string(packet.data() + 1, static_cast<std::size_t>(got) - 1)};
}

std::optional<HubPacket> FakeCuseDevice::ReceiveSkippingAcks(std::chrono::milliseconds wait) {
  for (;;) {
    // The wait starts afresh after each acknowledgement skipped.
    auto packet = Receive(wait);
    if (!packet || packet->type != static_cast<char>(cuse::FrameType::Consumed)) return packet;
    acknowledged_ += packet->Number();
  }
}

bool FakeCuseDevice::AwaitAcknowledged(std::uint64_t total, std::chrono::milliseconds wait) {
  while (acknowledged_ < total) {
    const auto packet = Receive(wait);
    if (!packet) return false;
    if (packet->type == static_cast<char>(cuse::FrameType::Consumed)) acknowledged_ += packet->Number();
  }
  // Overshooting fails too: for a total of 10, counts 4 and 6 pass, 4 and 7 do not. Other frames
  // met on the way are dropped.
  return acknowledged_ == total;
}

cuse::KernelTermios2 SettingsAt(std::uint32_t baud) {
  cuse::KernelTermios2 settings = cuse::DefaultTermios();
  // With kBother set, the speed comes from the numeric fields, so rates without a B constant, such
  // as 250000, work.
  settings.base.c_cflag = (settings.base.c_cflag & ~cuse::kCbaud) | cuse::kBother;
  settings.c_ospeed = baud;
  settings.c_ispeed = baud;
  return settings;
}

}  // namespace brisko::hub::test
