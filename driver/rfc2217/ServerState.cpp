/*
 * Decodes one server answer at a time: Take strips the offset from the code byte, picks a size
 * rule by command, and passes the value on to BaudOf for a rate or to Apply for a one-byte value.
 * A value is stored only after its check, so a rejected payload leaves earlier answers standing
 * and adds one to malformed_. AskedBaud must have been called before a one-byte baud answer can be
 * read.
 */
#include "ServerState.h"

#include <algorithm>

namespace brisko::rfc2217 {

namespace {

bool Within(std::uint8_t value, std::uint8_t low, std::uint8_t high) { return value >= low && value <= high; }

// Needs at least four bytes. Each is widened before its shift, since a byte of 128 or more shifted
// by 24 as an int would reach the sign bit. 00 00 25 80 gives 9600.
std::uint32_t BigEndian(std::span<const std::uint8_t> four) {
  return (std::uint32_t{four[0]} << 24) | (std::uint32_t{four[1]} << 16) | (std::uint32_t{four[2]} << 8) |
         std::uint32_t{four[3]};
}

// True for an empty span too, which lets the window in BaudOf touch either end of the value.
bool AllNul(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t byte) { return byte == 0; });
}

}  // namespace

std::optional<ComPortCommand> ServerState::Take(std::span<const std::uint8_t> payload) {
  if (payload.empty() || payload[0] < kServerCodeOffset) {
    ++malformed_;
    return std::nullopt;
  }
  const auto code = static_cast<std::uint8_t>(payload[0] - kServerCodeOffset);
  const std::span<const std::uint8_t> value = payload.subspan(1);
  bool fine = false;
  switch (static_cast<ComPortCode>(code)) {
    case ComPortCode::Signature:
      fine = true;  // a text for people: nothing to keep
      break;
    case ComPortCode::SetBaudRate: {
      const std::optional<std::uint32_t> baud = BaudOf(value);
      fine = baud.has_value();
      if (fine) applied_.baud = baud;
      break;
    }
    case ComPortCode::FlowControlSuspend:
    case ComPortCode::FlowControlResume:
      fine = value.empty();
      if (fine) suspended_ = code == static_cast<std::uint8_t>(ComPortCode::FlowControlSuspend);
      break;
    default:
      // The size test comes first, so value[0] is read only when it exists.
      fine = value.size() == 1 && Apply(code, value[0]);
      break;
  }
  if (!fine) {
    ++malformed_;
    return std::nullopt;
  }
  const auto command = static_cast<ComPortCode>(code);
  // A rate that passed is present here, so the dereference holds; a one-byte answer thus reports
  // the asked rate, not its code byte.
  if (command == ComPortCode::SetBaudRate) return ComPortCommand{command, *applied_.baud};
  return ComPortCommand{command, value.empty() ? 0U : value[0]};
}

std::optional<std::uint32_t> ServerState::BaudOf(std::span<const std::uint8_t> value) const {
  if (value.size() == 4) return BigEndian(value);
  if (value.size() == 1) return askedBaud_;
  if (value.size() < 4) return std::nullopt;
  std::optional<std::uint32_t> first;
  for (std::size_t at = 0; at + 4 <= value.size(); ++at) {
    // Slides a four-byte window and skips it unless all bytes outside are NUL. 00 00 25 80 00 fits
    // twice, as 9600 at 0 and as 2457600 at 1: the asked rate wins, else the first fit, 9600.
    if (!AllNul(value.first(at)) || !AllNul(value.subspan(at + 4))) continue;
    const std::uint32_t baud = BigEndian(value.subspan(at, 4));
    if (baud == askedBaud_) return baud;
    if (!first) first = baud;
  }
  return first;
}

void ServerState::ApplyControl(std::uint8_t value) {
  // 0, 4, 7, 10 and 13 ask for a state, and 13 to 19 are inbound flow
  // states and other kinds of flow control: the client asks for none of
  // them and keeps none.
  switch (value) {
    case 1:
    case 2:
    case 3:
      applied_.flow = static_cast<FlowControl>(value);
      break;
    case control::kBreakOn:
    case control::kBreakOff:
      applied_.breakOn = value == control::kBreakOn;
      break;
    case control::kDtrOn:
    case control::kDtrOff:
      applied_.dtr = value == control::kDtrOn;
      break;
    case control::kRtsOn:
    case control::kRtsOff:
      applied_.rts = value == control::kRtsOn;
      break;
    default:
      break;
  }
}

bool ServerState::Apply(std::uint8_t code, std::uint8_t value) {
  switch (static_cast<ComPortCode>(code)) {
    case ComPortCode::SetDataSize:
      if (!Within(value, 5, 8)) return false;
      applied_.dataBits = value;
      return true;
    case ComPortCode::SetParity:
      if (!Within(value, 1, 5)) return false;
      applied_.parity = static_cast<Parity>(value);
      return true;
    case ComPortCode::SetStopSize:
      if (!Within(value, 1, 3)) return false;
      applied_.stopBits = static_cast<StopBits>(value);
      return true;
    case ComPortCode::SetControl:
      ApplyControl(value);
      // Values that ApplyControl leaves alone still count as well formed within this range.
      return Within(value, 1, 19);
    case ComPortCode::NotifyLineState:
      lineState_ = value;
      return true;
    case ComPortCode::NotifyModemState:
      modemState_ = value;
      return true;
    case ComPortCode::SetLineStateMask:
    case ComPortCode::SetModemStateMask:
      return true;
    case ComPortCode::PurgeData:
      return Within(value, 1, 3);
    default:
      return false;
  }
}

}  // namespace brisko::rfc2217
