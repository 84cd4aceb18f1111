#pragma once
// The names of the devices that a user may create through the privileged
// step (brisko-cuse-open): "brisko-<uid>-<port name>", e.g.
// "brisko-1000-COM5". The prefix and the owner's number make it a name that
// no kernel driver uses and that no program scanning for serial ports
// (ttyS*, ttyUSB*, ttyACM*...) takes for one; the number says who alone may
// open it, so a udev rule (brisko-cuse-open --owner) and the helper agree on
// the owner from the name itself.

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>

namespace brisko::cuse {

inline constexpr std::string_view kPrivateDevicePrefix = "brisko-";
inline constexpr std::size_t kMaxPortNameLength = 32;

// Empty when `port` may be part of a device name: 1 to 32 of A-Z a-z 0-9
// '_' '-' '.', starting with a letter or a digit. Otherwise why not.
std::string PortNameProblem(std::string_view port);

// "brisko-<uid>-<port>"; nullopt when the port name has a problem.
std::optional<std::string> PrivateDeviceName(uid_t uid, std::string_view port);

// The owner that a device name of ours names: nullopt for any other name
// (a number with a leading zero or a sign, or out of range, is not one).
std::optional<uid_t> OwnerOfPrivateDevice(std::string_view device);

}  // namespace brisko::cuse
