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
//                 sets them; with 'L' and 'O', once when the device starts
//                 and at each 'R'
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
//   'C' Consumed  u64: how many more of the device's Data bytes the hub has
//                 taken on since its last 'C' (a count, not a total, so a
//                 hub that takes over from another holder of this end needs
//                 no shared total). Every byte is acknowledged once, whether
//                 it was sent on or discarded; until then it counts in the
//                 program's TIOCOUTQ and tcdrain waits for it. A count beyond
//                 what is unacknowledged is cut to it.
//   'R' Report    no payload: the device answers with its current 'S'
//                 Settings, 'L' Lines and 'O' Holders, in that order, after
//                 every frame it queued before. A new holder of the hub end
//                 sends it first, so it starts from the device as it is.
// The hub end may pass from holder to holder (the port keeper lends it to a
// hub and takes it back): a frame belongs to whoever reads it, and each
// holder acknowledges the Data it reads. A holder that ended without
// acknowledging what it read (a hub killed) cannot be told from bytes still
// on their way, so at 'R' the device counts every byte sent so far as taken:
// tcdrain never waits for a holder that is gone, and the new holder's counts
// for bytes it reads from before its 'R' are cut to nothing.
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
  Report = 'R',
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
// payload has the wrong size for its type (Data: 1 to kMaxPayload bytes).
std::optional<LinkFrame> DecodeFrame(std::string_view packet);

// The number in a Lines, Break, Flush, Holders or Consumed frame.
std::uint64_t FrameNumber(const LinkFrame& frame);

}  // namespace brisko::cuse
