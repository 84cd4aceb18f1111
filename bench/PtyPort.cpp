/*
 * Opens terminal devices and sets them up through termios. Each change reads the current settings,
 * alters some and writes them back, so the flags not touched here survive. OpenPtyPair opens its
 * slave through OpenSerialPort, which gives both kinds of port the same raw mode.
 */
#include "PtyPort.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "SystemError.h"

namespace brisko::bench {

namespace {

// termios takes speed constants, not plain numbers, so a rate outside this list throws instead of
// being rounded.
speed_t SpeedOf(int baud) {
  switch (baud) {
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      throw std::invalid_argument("no termios speed for " + std::to_string(baud) + " baud");
  }
}

void MakeRaw(int fd, int baud, const std::string& what) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) ThrowSystemError("read the settings of " + what);
  ::cfmakeraw(&settings);
  // cfmakeraw sets neither flag: CLOCAL ignores the modem control lines, CREAD enables the
  // receiver.
  settings.c_cflag |= CLOCAL | CREAD;
  // One byte is enough to satisfy a read, with no timer, so bytes are not held back to form larger
  // reads.
  settings.c_cc[VMIN] = 1;
  settings.c_cc[VTIME] = 0;
  ::cfsetispeed(&settings, SpeedOf(baud));
  ::cfsetospeed(&settings, SpeedOf(baud));
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) ThrowSystemError("set raw mode on " + what);
}

}  // namespace

void ChangeLine(int fd, int baud, bool twoStopBits, const std::string& what) {
  termios settings{};
  if (::tcgetattr(fd, &settings) != 0) ThrowSystemError("read the settings of " + what);
  ::cfsetispeed(&settings, SpeedOf(baud));
  ::cfsetospeed(&settings, SpeedOf(baud));
  // CSTOPB set means two stop bits, cleared means one; character size and parity stay as they
  // were.
  settings.c_cflag = twoStopBits ? (settings.c_cflag | CSTOPB) : (settings.c_cflag & ~tcflag_t{CSTOPB});
  if (::tcsetattr(fd, TCSANOW, &settings) != 0) ThrowSystemError("change the line settings of " + what);
}

UniqueFd OpenSerialPort(const std::string& path, int baud) {
  UniqueFd port(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.valid()) ThrowSystemError("open " + path);
  MakeRaw(port.get(), baud, path);
  return port;
}

PtyPair OpenPtyPair() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!master.valid()) ThrowSystemError("open a pseudo-terminal");
  // The slave cannot be opened before it is unlocked, so this has to precede OpenSerialPort below.
  if (::grantpt(master.get()) != 0 || ::unlockpt(master.get()) != 0) ThrowSystemError("unlock a pseudo-terminal");
  // ptsname returns a static buffer that a later call may overwrite, so the name is used right
  // away.
  const char* name = ::ptsname(master.get());
  if (name == nullptr) ThrowSystemError("name a pseudo-terminal");
  UniqueFd slave = OpenSerialPort(name, 115200);
  return PtyPair{std::move(master), std::move(slave)};
}

}  // namespace brisko::bench
