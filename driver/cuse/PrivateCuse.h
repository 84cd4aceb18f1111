#pragma once
// A user's own CUSE device, created through the privileged step
// brisko-cuse-open (cuse_open_main.cpp), which alone opens /dev/cuse:
//
//   brisko-cuse-open PORT        (fd 3: a Unix socket of the caller's)
//
// It opens /dev/cuse as root, answers the kernel's first request itself
// with the name "brisko-<uid>-<PORT>" (PrivateDeviceName.h) and a number of
// the kernel's choosing, gives the node to the calling user alone (owner
// the user, mode 0600), drops root for good, and sends the descriptor with
// the request it answered (SCM_RIGHTS) over fd 3. The caller's libfuse
// session then serves the device as its own (CuseSerialDevice.h).
//
// Why a setuid helper and not a udev rule giving /dev/cuse to a group:
// whoever may open /dev/cuse names the device and its number, so every
// member of such a group could create /dev/ttyUSB0, or a node with the
// number of a real disk, and pose as it to other users' programs. The
// helper lets every user create devices under our prefix and the user's own
// number only, which no other user can open; it holds root for two calls
// (the open and the chown of the node) and reads nothing of the caller's
// but the port name.

#include <string>
#include <string_view>

#include "UniqueFd.h"

namespace brisko::cuse {

// The helper's name: it is installed in the driver folder, beside the port keeper.
inline constexpr std::string_view kCuseOpenProgramName = "brisko-cuse-open";

// An opened /dev/cuse whose first request was answered, naming /dev/<name>.
struct AnsweredCuse {
  UniqueFd fd;
  std::string name;
  std::string initRequest;
};

// Runs the helper at `helperPath` for port `port` and takes what it sends.
// Throws std::runtime_error "cannot create a device for port <port>:
// <the helper's reason and what to do>" when it refuses or fails, and
// std::system_error when the helper cannot be started.
AnsweredCuse OpenPrivateCuse(const std::string& helperPath, const std::string& port);

}  // namespace brisko::cuse
