/*
 * Builds device names from an owner and a port, and recovers the owner from a name.
 * PortNameProblem decides which ports are allowed in both directions, because OwnerOfPrivateDevice
 * rebuilds the name with PrivateDeviceName and accepts only an exact match.
 */
#include "PrivateDeviceName.h"

#include <charconv>
#include <limits>

namespace brisko::cuse {
namespace {

bool IsAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// Without '/' the name stays a single path component under /dev.
bool IsPortCharacter(char c) { return IsAlnum(c) || c == '_' || c == '-' || c == '.'; }

}  // namespace

std::string PortNameProblem(std::string_view port) {
  if (port.empty() || port.size() > kMaxPortNameLength)
    return "a port name is 1 to " + std::to_string(kMaxPortNameLength) + " characters";
  // This also rules out a leading '-', which the helper's command line would take for an option.
  if (!IsAlnum(port.front())) return "a port name starts with a letter or a digit";
  for (const char c : port) {
    if (!IsPortCharacter(c)) return "a port name has only letters, digits, '_', '-' and '.'";
  }
  return {};
}

std::optional<std::string> PrivateDeviceName(uid_t uid, std::string_view port) {
  if (!PortNameProblem(port).empty()) return std::nullopt;
  return std::string(kPrivateDevicePrefix) + std::to_string(uid) + "-" + std::string(port);
}

std::optional<uid_t> OwnerOfPrivateDevice(std::string_view device) {
  if (!device.starts_with(kPrivateDevicePrefix)) return std::nullopt;
  device.remove_prefix(kPrivateDevicePrefix.size());
  // The first dash ends the number, as digits contain none; later ones belong to the port, so
  // "brisko-1000-a-b" gives 1000 and "a-b".
  const std::size_t dash = device.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::uint64_t uid = 0;
  // Parsing stops at the first non-digit, so `end` must reach the dash: "10x" fails there, and an
  // empty number sets `error`.
  const auto [end, error] = std::from_chars(device.data(), device.data() + dash, uid);
  // (uid_t)-1 means "no user" to chown and setresuid.
  if (error != std::errc{} || end != device.data() + dash || uid >= std::numeric_limits<uid_t>::max())
    return std::nullopt;
  // "brisko-007-COM5" parses as 7 but prints back as "brisko-7-COM5", so it is refused. A bad port
  // yields nullopt, which equals no string.
  const auto owner = static_cast<uid_t>(uid);
  // Printed back, the name must be the same: no leading zero, no other form.
  if (PrivateDeviceName(owner, device.substr(dash + 1)) != std::string(kPrivateDevicePrefix) + std::string(device))
    return std::nullopt;
  return owner;
}

}  // namespace brisko::cuse
