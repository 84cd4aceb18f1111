#pragma once
// How the hub borrows a bridge's port from the port keeper (brisko-ports),
// which owns every port from its pair's install to its remove.
//
// The keeper serves <ports folder>/.ports.socket: a unix SOCK_SEQPACKET
// socket, mode 0600, that turns away a peer of another user (SO_PEERCRED).
// Each request and each answer is one message of text:
//   "reconcile"       -> "ok", or "refused <why>"
//       the keeper reads the pairs file again and makes the ports agree:
//       a port for every pair, none for a pair that is gone.
//   "take <port> <baud>" -> "lent <kind> <speed> <dropped> <device path>"
//                        with the port's descriptor (SCM_RIGHTS), or
//                        "refused <why>"
//   "give <port>"     -> "ok": the connection no longer uses the port it took
// What is lent is the hub-side descriptor of the port, and its kind says
// what that descriptor is:
//   pty   the master of a pseudo-terminal; programs open <device path>, its
//         slave. A port whose speed no program has set is given <baud>, the
//         bridge's rate (where termios has a constant for it); <speed> is
//         the termios speed constant that the keeper set last, so the hub
//         tells a speed that a program set from that one.
//   cuse  the hub end of a CUSE serial device that the keeper serves
//         (driver/cuse: a SOCK_SEQPACKET socket carrying LinkFrame.h's
//         frames); programs open <device path>, /dev/brisko-<uid>-<port>.
//         <speed> is 0: the hub learns the program's settings, lines and
//         holders from the device, and asks for them first ('R' Report).
// <dropped> counts the program's bytes that the keeper threw away since the
// port was last lent, as nobody relayed them (dropped "no hub"). The
// descriptor is the keeper's own: no byte is copied on the way, and what
// the program set on the line (speed, stop bits, flow control) lives on the
// port and so reaches every hub. While the keeper holds a cuse port's hub
// end it reads the device's frames: Data dropped, counted and acknowledged,
// the rest passed over (the next holder asks for a report).
//
// A connection holds every port it took until it closes, however it
// closes (a stop, a crash, kill -9): then the keeper takes them back at
// once. While it holds one, the keeper leaves that port alone; while
// nobody does, the keeper reads and drops what a program writes to it.
// A port that cannot be made (a cuse port on a kernel without CUSE, say)
// is refused at each take, with what to do: never lent as another kind.

#include <sys/un.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "PortDevice.h"
#include "UniqueFd.h"

namespace brisko::ports {

inline constexpr std::string_view kKeeperSocketName = ".ports.socket";
inline constexpr std::string_view kKeeperLockName = ".ports.lock";

struct LentPort {
  PortDevice kind = PortDevice::Pty;  // in the answer by PortDevice's words
  unsigned speed = 0;
  std::uint64_t dropped = 0;
  std::string devicePath;
  UniqueFd fd;
};

struct Message {
  std::string text;
  UniqueFd fd;  // a descriptor that came with it, if any
};

// Sends one message, with `fd` attached when it is 0 or above. Throws
// std::system_error "cannot <what>: <OS text>".
void SendMessage(int socket, std::string_view text, const std::string& what, int fd = -1);
// The next message; nullopt once the peer has closed. Throws as SendMessage.
std::optional<Message> ReceiveMessage(int socket, const std::string& what);

// The address of the keeper's socket in the folder that `folderFd` holds
// open: through /proc/self/fd, so a ports folder's path of any length fits
// the few bytes that a socket address has room for.
sockaddr_un KeeperAddress(int folderFd);

// "lent ..." without the descriptor.
std::string LentText(const LentPort& port);
// The lent port that `message` describes; nullopt when it is no "lent" answer.
std::optional<LentPort> ParseLent(Message message);

}  // namespace brisko::ports
