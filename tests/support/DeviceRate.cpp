#include "DeviceRate.h"

// The kernel's own termios2; glibc's <termios.h> declares a different
// struct termios, so this file must not include it.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "SystemError.h"

namespace brisko::test {

std::uint32_t OutputRate(int fd, const std::string& what) {
  termios2 mode{};
  if (::ioctl(fd, TCGETS2, &mode) != 0) ThrowSystemError("read the rate of " + what);
  return mode.c_ospeed;
}

}  // namespace brisko::test
