#include "LinkFrame.h"

#include "KernelTermios.h"

namespace brisko::cuse {
namespace {

// The payload size each type must have; 0 means "1 to kMaxPayload bytes".
std::optional<std::size_t> PayloadSize(char type) {
  switch (static_cast<FrameType>(type)) {
    case FrameType::Data:
      return 0;
    case FrameType::Settings:
      return sizeof(KernelTermios2);
    case FrameType::Lines:
    case FrameType::Holders:
      return 4;
    case FrameType::Break:
    case FrameType::Flush:
      return 1;
    case FrameType::Consumed:
      return 8;
  }
  return std::nullopt;
}

}  // namespace

std::string EncodeFrame(FrameType type, std::string_view payload) {
  std::string frame(1, static_cast<char>(type));
  frame += payload;
  return frame;
}

std::string EncodeNumberFrame(FrameType type, std::uint64_t value, std::size_t width) {
  std::string frame(1, static_cast<char>(type));
  for (std::size_t i = 0; i < width; ++i) frame += static_cast<char>((value >> (8 * i)) & 0xFF);
  return frame;
}

std::optional<LinkFrame> DecodeFrame(std::string_view packet) {
  if (packet.empty()) return std::nullopt;
  const auto size = PayloadSize(packet[0]);
  const std::size_t payload = packet.size() - 1;
  if (!size || (*size == 0 ? payload == 0 || payload > kMaxPayload : payload != *size)) return std::nullopt;
  return LinkFrame{static_cast<FrameType>(packet[0]), std::string(packet.substr(1))};
}

std::uint64_t FrameNumber(const LinkFrame& frame) {
  std::uint64_t value = 0;
  for (std::size_t i = frame.payload.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(frame.payload[i]);
  return value;
}

}  // namespace brisko::cuse
