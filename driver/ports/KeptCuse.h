#pragma once
// A cuse port as the port keeper owns it (KeptPort.h): a CUSE serial device
// /dev/brisko-<uid>-<port> (driver/cuse) served on a thread of its own,
// published as the link <ports folder>/<port name> under the port's lock.
//
// What is lent is the hub end of the device's link (LinkFrame.h), the
// keeper's own socket: a hub relays it while its connection lasts, then the
// keeper holds it again. While the keeper holds it, it reads the device's
// frames: Data dropped, counted for the next hub (dropped "no hub") and
// acknowledged, so a program's writes and tcdrain never wait for a hub; the
// other frames are passed over, as the next hub asks the device for a
// report ('R') before anything else. Taking it back from a hub, the keeper
// sets the hub side's lines off (a killed hub left them as they were), so
// the program sees no DSR, DCD or CTS while no hub relays it. The keeper waits on the socket in its
// event loop and the device sleeps in the kernel, so a port costs nothing
// while nothing moves.
//
// Made in this order, each step undone if a later one fails: the port's
// lock, the device, and last the link, so a program that finds the port
// finds a working one. The link goes first when it ends, then the device
// (a program still holding it gets ENOTCONN, or EIO in a call under way).

#include <asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "FileLock.h"
#include "HubLog.h"
#include "KeptPort.h"
#include "LendableFd.h"
#include "PortLink.h"
#include "UniqueFd.h"

namespace brisko::ports {

// The device behind a cuse port, served until it is destroyed.
class CuseDevice {
 public:
  CuseDevice() = default;
  CuseDevice(const CuseDevice&) = delete;
  CuseDevice& operator=(const CuseDevice&) = delete;
  virtual ~CuseDevice() = default;
  // The node that programs open, which the port's link leads to.
  virtual const std::string& path() const = 0;
};

// Makes the device of port `portName`, whose link's device end is
// `deviceEnd`. Throws std::runtime_error with the reason and what to do.
using CuseDeviceMaker = std::function<std::unique_ptr<CuseDevice>(const std::string& portName, UniqueFd deviceEnd)>;

class KeptCuse final : public KeptPort {
 public:
  // Throws std::runtime_error or std::system_error naming the port.
  KeptCuse(asio::io_context& io, hub::HubLog& log, const std::string& portsFolder, const std::string& portName,
           const CuseDeviceMaker& makeDevice);
  KeptCuse(const KeptCuse&) = delete;
  KeptCuse& operator=(const KeptCuse&) = delete;
  ~KeptCuse() override;

  PortDevice device() const override { return PortDevice::Cuse; }
  std::optional<std::uint64_t> borrower() const override { return borrower_; }
  // "lent cuse 0 <dropped> <device path>"; the hub end is attached.
  KeeperAnswer Lend(std::uint64_t borrower, unsigned baud) override;
  void TakeBack() override;

 private:
  int HubSide() { return hubEnd_.get(); }
  void Drain();
  void Drained();
  // Sends what the device is owed: the hub's lines off, the count of the bytes dropped.
  void TellTheDevice();
  // One frame without waiting; false while the device's end is full.
  bool Send(const std::string& frame);

  std::string name_;
  hub::HubLog& log_;
  hub::FileLock lock_;
  std::unique_ptr<CuseDevice> device_;
  LendableFd hubEnd_;
  std::optional<std::uint64_t> borrower_;
  std::uint64_t round_ = 0;  // a wait of an earlier round is stale
  std::uint64_t dropped_ = 0;
  std::uint64_t unacknowledged_ = 0;  // dropped, not yet told to the device
  bool hubLinesLeft_ = false;         // a hub's lines to drop, since no hub holds the port
  bool waitingForRoom_ = false;
  std::string packet_;  // one frame from the device, made once
  std::optional<hub::PortLink> link_;
};

}  // namespace brisko::ports
