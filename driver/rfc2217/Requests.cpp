/*
 * Tracks the commands that await the server's answer. Sent() adds one with its due time,
 * Answered() drops it when a fitting answer comes, and Expired() takes out what ran late, with
 * NextDue() telling the caller when to look. SameState() decides in both Sent() and Answered()
 * which commands belong together.
 */
#include "Requests.h"

#include <algorithm>
#include <array>
#include <string>

namespace brisko::rfc2217 {

namespace {

bool Answerable(ComPortCode code) {
  // Relies on the enum order: codes 1 to 5 are the settings. The mask commands fail this test, so
  // they never wait or expire.
  return (code >= ComPortCode::SetBaudRate && code <= ComPortCode::SetControl) || code == ComPortCode::PurgeData;
}

bool ValueMustMatch(ComPortCode code) { return code == ComPortCode::PurgeData || code == ComPortCode::SetControl; }

// Whether two commands speak of the same state of the server's port.
bool SameState(const ComPortCommand& one, const ComPortCommand& other) {
  if (one.code != other.code) return false;
  return one.code != ComPortCode::SetControl || ControlGroupOf(one.value) == ControlGroupOf(other.value);
}

}  // namespace

void Requests::Sent(const ComPortCommand& command, Clock::time_point now) {
  if (!Answerable(command.code)) return;
  // DTR off (9) replaces a waiting DTR on (8), while a waiting RTS on (11) stays.
  std::erase_if(waiting_, [&command](const Waiting& waiting) { return SameState(waiting.command, command); });
  waiting_.push_back({command, now + kAnswerBound});
}

void Requests::Answered(const ComPortCommand& answer) {
  std::erase_if(waiting_, [&answer](const Waiting& waiting) {
    // Asking for 19200 baud and hearing 9600 ends the wait; asking for DTR off (9) and hearing 8
    // does not.
    return SameState(waiting.command, answer) && (!ValueMustMatch(answer.code) || waiting.command == answer);
  });
}

std::vector<ComPortCommand> Requests::Expired(Clock::time_point now) {
  std::vector<ComPortCommand> expired;
  std::erase_if(waiting_, [&](const Waiting& waiting) {
    // A command sent at second 10 is due at 13 and counts as expired at exactly 13.
    if (waiting.due > now) return false;
    expired.push_back(waiting.command);
    return true;
  });
  return expired;
}

std::optional<Requests::Clock::time_point> Requests::NextDue() const {
  const auto first = std::ranges::min_element(waiting_, {}, &Waiting::due);
  if (first == waiting_.end()) return std::nullopt;
  return first->due;
}

std::string CommandText(const ComPortCommand& command) {
  static constexpr std::array<const char*, 13> kNames = {
      "SIGNATURE",          "SET-BAUDRATE",        "SET-DATASIZE",      "SET-PARITY",          "SET-STOPSIZE",
      "SET-CONTROL",        "NOTIFY-LINESTATE",    "NOTIFY-MODEMSTATE", "FLOWCONTROL-SUSPEND", "FLOWCONTROL-RESUME",
      "SET-LINESTATE-MASK", "SET-MODEMSTATE-MASK", "PURGE-DATA"};
  const auto code = static_cast<std::size_t>(command.code);
  // The size check keeps a code above 12 from reaching at(), which would throw.
  const std::string name = code < kNames.size() ? kNames.at(code) : "code " + std::to_string(code);
  return name + " " + std::to_string(command.value);
}

}  // namespace brisko::rfc2217
