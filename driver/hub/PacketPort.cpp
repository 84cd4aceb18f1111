#include "PacketPort.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace brisko::hub {

namespace {

std::error_code LastError() { return {errno, std::generic_category()}; }

std::error_code SetExtproc(int fd) {
  termios mode{};
  if (::tcgetattr(fd, &mode) != 0) return LastError();
  if ((mode.c_lflag & EXTPROC) != 0) return {};
  mode.c_lflag |= EXTPROC;
  if (::tcsetattr(fd, TCSANOW, &mode) != 0) return LastError();
  return {};
}

}  // namespace

PacketPort::PacketPort(DescriptorStream& master, const std::string& portName, std::function<void(std::uint8_t)> status)
    : master_(master), status_(std::move(status)) {
  int on = 1;
  std::error_code error = ::ioctl(master_.fd(), TIOCPKT, &on) == 0 ? std::error_code{} : LastError();
  if (!error) error = SetExtproc(master_.fd());
  if (error) throw std::system_error(error, "cannot watch the settings of " + portName);
}

std::error_code PacketPort::KeepWatching() { return SetExtproc(master_.fd()); }

Transfer PacketPort::Read(std::span<std::byte> into) {
  // Each read brings one packet: a status byte alone, or a head byte and
  // data. A room of one byte takes a packet's one data byte by way of a
  // second buffer, so that no read ever brings a head byte without data.
  if (into.empty()) return {0, true, {}};
  std::array<std::byte, 2> small{};
  const std::span<std::byte> room = into.size() < small.size() ? std::span<std::byte>(small) : into;
  for (;;) {
    const Transfer got = master_.Read(room);
    if (got.bytes == 0) return got;
    const auto head = std::to_integer<std::uint8_t>(room[0]);
    if (head == TIOCPKT_DATA && got.bytes > 1) {
      // The data follows its head byte: moved down, once, within the
      // pump's buffer.
      std::memmove(into.data(), room.data() + 1, got.bytes - 1);
      return {got.bytes - 1, got.mustWait, {}};
    }
    if (head != TIOCPKT_DATA) status_(head);
    if (got.mustWait) return {0, true, {}};
  }
}

}  // namespace brisko::hub
