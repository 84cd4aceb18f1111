/*
 * Converts between typed payloads and packets of one type byte followed by the payload.
 * DecodeFrame checks the type and length against PayloadSize, but the encoders check nothing, so a
 * caller must supply a size that the other end accepts. FrameNumber undoes EncodeNumberFrame.
 */
#include "LinkFrame.h"

#include "KernelTermios.h"

namespace brisko::cuse {
namespace {

struct PayloadSizes {
  std::size_t least;
  std::size_t most;
};

std::optional<PayloadSizes> PayloadSize(char type) {
  // The byte may match no enumerator; it then falls out of the switch to nullopt, which
  // DecodeFrame treats as an unknown type.
  switch (static_cast<FrameType>(type)) {
    case FrameType::Data:
      return PayloadSizes{1, kMaxPayload};
    case FrameType::Settings:
      return PayloadSizes{sizeof(KernelTermios2), sizeof(KernelTermios2)};
    case FrameType::Lines:
    case FrameType::Holders:
      return PayloadSizes{4, 4};
    case FrameType::Break:
    case FrameType::Flush:
      return PayloadSizes{1, 1};
    case FrameType::Consumed:
      return PayloadSizes{8, 8};
    case FrameType::Report:
      return PayloadSizes{0, 0};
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
  // Low byte first: 300 at width 4 becomes 2C 01 00 00. The width must not exceed 8, the bytes in
  // `value`.
  for (std::size_t i = 0; i < width; ++i) frame += static_cast<char>((value >> (8 * i)) & 0xFF);
  return frame;
}

std::optional<LinkFrame> DecodeFrame(std::string_view packet) {
  if (packet.empty()) return std::nullopt;
  const auto size = PayloadSize(packet[0]);
  const std::size_t payload = packet.size() - 1;
  if (!size || payload < size->least || payload > size->most) return std::nullopt;
  return LinkFrame{static_cast<FrameType>(packet[0]), std::string(packet.substr(1))};
}

std::uint64_t FrameNumber(const LinkFrame& frame) {
  std::uint64_t value = 0;
  // Runs from the last byte, the highest, to the first. The unsigned cast keeps bytes from 0x80 up
  // from sign-extending over the others.
  for (std::size_t i = frame.payload.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(frame.payload[i]);
  return value;
}

}  // namespace brisko::cuse
