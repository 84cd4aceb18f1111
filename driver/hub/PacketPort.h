#pragma once
// The program's side of an RFC 2217 bridge: the pseudo-terminal's master
// read in packet mode, so the hub learns what the program does to its port.
//
// With TIOCPKT on the master and EXTPROC in the port's local modes, each
// tcsetattr of the program, and each flush, arrives as a status byte of its
// own between the data (TIOCPKT_IOCTL, TIOCPKT_FLUSHREAD, ...): no polling,
// nothing to do while nothing happens. Reads hand the data on to the pump
// and each status byte to the bridge, in the order they came; data read
// before a status was written by the program before the change (bytes it
// wrote before the change but that the hub had not read yet may come after
// it: the kernel keeps no order between the two).
//
// Packet mode changes nothing that a program sees, but EXTPROC stops the
// port's own input processing (echo, line editing, XON/XOFF acting on
// output), which a raw port does not do anyway; it is set on RFC 2217
// bridges only. Writes toward the program pass straight through.

#include <cstdint>
#include <functional>
#include <string>
#include <system_error>

#include "ByteStream.h"
#include "DescriptorStream.h"

namespace brisko::hub {

class PacketPort final : public ByteStream {
 public:
  // Puts `master` in packet mode with EXTPROC. Throws std::system_error
  // "cannot watch the settings of <portName>: <OS text>".
  PacketPort(DescriptorStream& master, const std::string& portName, std::function<void(std::uint8_t)> status);

  // Sets EXTPROC again when the program cleared it (a program that clears
  // every local mode does), since the changes after that would go unseen.
  // The program's own next change could fall between reading the modes and
  // writing them back: that change would then be lost, not seen late.
  // Returns why it could not.
  std::error_code KeepWatching();

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override { return master_.Write(from); }
  void AwaitReadable(const Wake& wake) override { master_.AwaitReadable(wake); }
  void AwaitWritable(const Wake& wake) override { master_.AwaitWritable(wake); }

 private:
  DescriptorStream& master_;
  std::function<void(std::uint8_t)> status_;
};

}  // namespace brisko::hub
