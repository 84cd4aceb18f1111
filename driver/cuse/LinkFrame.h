#pragma once
// The frames between a CUSE serial device and its hub side.
//
// The two ends are a SOCK_SEQPACKET socket pair, so each frame is one packet
// and the kernel keeps the boundaries: the first byte names the frame, the
// rest is its payload (numbers little-endian). Frames of one direction keep
// their order, so the program's line changes and breaks reach the hub in
// order with its data.
//
// Device -> hub:
//   'D' Data      the bytes the program wrote (at most kMaxPayload)
//   'S' Settings  the program's line settings: the kernel's 44-byte termios2
//                 as the program set it (KernelTermios.h), sent whenever it
//                 sets them and once when the device starts
//   'L' Lines     u32: the program's DTR and RTS (TIOCM_DTR | TIOCM_RTS)
//   'B' Break     u8: 1 while the program holds a break, 0 when it ends
//   'F' Flush     u8: TCIFLUSH, TCOFLUSH or TCIOFLUSH: the program discarded
//                 its buffers; on TCOFLUSH/TCIOFLUSH the hub may discard the
//                 program's bytes that it still holds
//   'O' Holders   u32: how many open descriptors the program side holds
// Hub -> device:
//   'D' Data      bytes toward the program (at most kMaxPayload); the device
//                 reads them only while it has room for a whole frame, so a
//                 program that does not read holds the hub back
//   'L' Lines     u32: the hub side's DTR, RTS and RI (TIOCM_DTR | TIOCM_RTS
//                 | TIOCM_RNG), wired as ModemLines.h says
//   'C' Consumed  u64: how many of the device's Data bytes the hub has taken
//                 on so far, in total. The hub acknowledges every byte once,
//                 whether it sent it on or discarded it; until then the
//                 bytes count in the program's TIOCOUTQ and tcdrain waits
//                 for them.
// A frame of an unknown type, or of the wrong size, ends the link.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::cuse {

enum class FrameType : char {
  Data = 'D',
  Settings = 'S',
  Lines = 'L',
  Break = 'B',
  Flush = 'F',
  Holders = 'O',
  Consumed = 'C',
};

inline constexpr std::size_t kMaxPayload = 16384;
inline constexpr std::size_t kMaxFrame = kMaxPayload + 1;

struct LinkFrame {
  FrameType type = FrameType::Data;
  std::string payload;
};

std::string EncodeFrame(FrameType type, std::string_view payload);
std::string EncodeNumberFrame(FrameType type, std::uint64_t value, std::size_t width);

// A received packet as a frame, or nothing when its type is unknown or its
// payload has the wrong size for its type.
std::optional<LinkFrame> DecodeFrame(std::string_view packet);

// The number in a Lines, Break, Flush, Holders or Consumed frame.
std::uint64_t FrameNumber(const LinkFrame& frame);

}  // namespace brisko::cuse
