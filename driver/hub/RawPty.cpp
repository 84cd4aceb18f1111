/*
 * Builds the pair in one pass and throws at the first step that fails. The order matters: the
 * master is unlocked before its slave is opened, and the raw mode is in place before that open.
 */
#include "RawPty.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "PtyPort.h"

namespace brisko::hub {

ports::LentPort OpenRawPty(const std::string& portName, unsigned baud) {
  const std::string what = "cannot open pseudo-terminal for " + portName;
  ports::LentPort port;
  port.fd.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  const int master = port.fd.get();
  // Reads errno at once, so it must directly follow the failed call, before anything else can
  // overwrite it.
  const auto fail = [&what] { throw std::system_error(errno, std::generic_category(), what); };
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) fail();
  std::array<char, 64> name{};
  if (::ptsname_r(master, name.data(), name.size()) != 0) fail();
  port.devicePath = name.data();
  // termios set on the master applies to the slave.
  termios mode{};
  if (::tcgetattr(master, &mode) != 0) fail();
  ::cfmakeraw(&mode);
  mode.c_cflag |= CLOCAL | CREAD;
  ::cfsetspeed(&mode, SpeedOfBaud(baud));
  if (::tcsetattr(master, TCSANOW, &mode) != 0) fail();
  // PtyPort::LineBaud later compares against this constant to tell whether a program has changed
  // the speed.
  port.speed = static_cast<unsigned>(::cfgetospeed(&mode));
  const UniqueFd slave(::open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!slave.valid()) fail();
  return port;
}

}  // namespace brisko::hub
