#include "TerminalRate.h"

// The kernel's own termios2; glibc's <termios.h> declares a different
// struct termios, so this file must not include it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace brisko::hub {

std::optional<std::uint32_t> TerminalRate(int fd) {
  termios2 mode{};
  if (::ioctl(fd, TCGETS2, &mode) != 0) return std::nullopt;
  return mode.c_ospeed;
}

}  // namespace brisko::hub
