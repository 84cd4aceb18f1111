#pragma once
// The device side of a CUSE serial port's link, played by a test.
//
// Frames go raw both ways, so a test sees exactly what the hub side sent
// ('R' Report included, whatever the frame codec knows) and can send what a
// device would, or what no device should. The other end of the pair is the
// hub end, lent as a keeper lends it (Lent).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HubEnd.h"
#include "KernelTermios.h"
#include "LinkFrame.h"
#include "PortHandOff.h"
#include "UniqueFd.h"

namespace brisko::hub::test {

// One packet from the hub side: its type byte and the rest.
struct HubPacket {
  char type = 0;
  std::string payload;
  std::uint64_t Number() const;  // a Lines or Consumed frame's number
};

class FakeCuseDevice {
 public:
  // Makes a link pair; the device end is the test's, the hub end waits in lent().
  explicit FakeCuseDevice(std::string devicePath = "/dev/brisko-test-COM5");

  // The hub end as the keeper lends it ("lent cuse 0 <dropped> <path>");
  // once only.
  ports::LentPort Lent(std::uint64_t dropped = 0);

  int fd() const { return end_.get(); }
  // Each sends one packet; false when the link had no room or is closed.
  bool SendRaw(std::string_view packet);
  bool SendData(std::string_view bytes);
  bool SendNumber(cuse::FrameType type, std::uint64_t value, std::size_t width);
  bool SendSettings(const cuse::KernelTermios2& settings);
  bool SendHolders(unsigned holders) { return SendNumber(cuse::FrameType::Holders, holders, 4); }
  bool SendLines(int bits) { return SendNumber(cuse::FrameType::Lines, static_cast<std::uint32_t>(bits), 4); }
  // What a device answers to 'R': its Settings, Lines and Holders.
  void Answer(const cuse::KernelTermios2& settings, int lines, unsigned holders);

  // The next packet from the hub side, waiting at most `wait`; nothing on
  // timeout or once the hub side closed.
  std::optional<HubPacket> Receive(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // The next packet that is not Consumed, adding the Consumed counts met
  // on the way to acknowledged().
  std::optional<HubPacket> ReceiveSkippingAcks(std::chrono::milliseconds wait = std::chrono::seconds(5));
  // Receives Consumed frames until `total` bytes are acknowledged; whether they were.
  bool AwaitAcknowledged(std::uint64_t total, std::chrono::milliseconds wait = std::chrono::seconds(5));
  std::uint64_t acknowledged() const { return acknowledged_; }

  void Close() { end_.Reset(); }

 private:
  std::string devicePath_;
  UniqueFd end_;
  UniqueFd hub_;
  std::uint64_t acknowledged_ = 0;
};

// A rate set through termios2 (BOTHER), as a program sets an odd one.
cuse::KernelTermios2 SettingsAt(std::uint32_t baud);

}  // namespace brisko::hub::test
