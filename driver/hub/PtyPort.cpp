#include "PtyPort.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "UniqueFd.h"

namespace brisko::hub {

namespace {

constexpr std::array<std::pair<speed_t, unsigned>, 31> kSpeeds{{
    {B50, 50},         {B75, 75},         {B110, 110},       {B134, 134},       {B150, 150},
    {B200, 200},       {B300, 300},       {B600, 600},       {B1200, 1200},     {B1800, 1800},
    {B2400, 2400},     {B4800, 4800},     {B9600, 9600},     {B19200, 19200},   {B38400, 38400},
    {B57600, 57600},   {B115200, 115200}, {B230400, 230400}, {B460800, 460800}, {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000},
    {B2000000, 2000000}, {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000},
    {B4000000, 4000000}, {B0, 0},
}};

}  // namespace

unsigned BaudOfSpeed(unsigned speed) {
  for (const auto& [constant, baud] : kSpeeds) {
    if (constant == speed) return baud;
  }
  return 0;
}

unsigned SpeedOfBaud(unsigned baud) {
  for (const auto& [constant, rate] : kSpeeds) {
    if (rate == baud) return constant;
  }
  return 0;
}

PtyPort::PtyPort(asio::io_context& io, const std::string& portName, ports::LentPort lent, unsigned baud)
    : master_(io, kWholeMasterRead),
      slavePath_(std::move(lent.devicePath)),
      bridgeBaud_(baud),
      initialSpeed_(lent.speed),
      droppedBeforeLent_(lent.dropped) {
  if (const auto error = master_.Assign(lent.fd.release())) {
    throw std::system_error(error, "cannot take the pseudo-terminal for " + portName);
  }
}

unsigned PtyPort::LineBaud() {
  termios mode{};
  if (::tcgetattr(master_.fd(), &mode) != 0) return bridgeBaud_;
  const unsigned speed = ::cfgetospeed(&mode);
  if (speed == initialSpeed_) return bridgeBaud_;
  const unsigned baud = BaudOfSpeed(speed);
  return baud != 0 ? baud : bridgeBaud_;
}

bool PtyPort::Unheld() { return SlaveUnheld(master_.fd()); }

bool SlaveUnheld(int master) {
  pollfd entry{master, POLLIN, 0};
  int ready = -1;
  do {
    ready = ::poll(&entry, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (entry.revents & POLLHUP) != 0;
}

bool PtyPort::ProgramWrote() {
  int queued = 0;
  return ::ioctl(master_.fd(), FIONREAD, &queued) == 0 && queued > 0;
}

std::uint64_t PtyPort::TakeBackTowardProgram() {
  const UniqueFd peer(::ioctl(master_.fd(), TIOCGPTPEER, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!peer.valid()) {
    // Not counted, but at least not handed to the next program.
    ::tcflush(master_.fd(), TCOFLUSH);
    return 0;
  }
  // A program that left the port in canonical mode leaves a part line that
  // no read would return: read without lines, then put its mode back.
  termios mode{};
  const bool canonical = ::tcgetattr(peer.get(), &mode) == 0 && (mode.c_lflag & ICANON) != 0;
  if (canonical) {
    termios raw = mode;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    ::tcsetattr(peer.get(), TCSANOW, &raw);
  }
  // An empty slave's read waits for the kernel's worker to bring what it
  // still has before it says EAGAIN, so the count is whole.
  std::uint64_t taken = 0;
  std::array<char, kWholeMasterRead + 1> chunk{};
  for (;;) {
    const ssize_t got = ::read(peer.get(), chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    taken += static_cast<std::uint64_t>(got);
  }
  if (canonical) ::tcsetattr(peer.get(), TCSANOW, &mode);
  return taken;
}

}  // namespace brisko::hub
