#pragma once
// The port side of a bridge, whichever kind the port keeper lent
// (PortHandOff.h): a pseudo-terminal (PtyPort) or a CUSE serial device
// (CusePort). The bridge relays through this alone; what only one kind
// has (the RFC 2217 stage's packet mode on a pty master, a cuse port's
// modem lines) it reaches through that kind's own type.

#include <cstdint>
#include <string>

#include "ByteStream.h"
#include "PortDevice.h"

namespace brisko::hub {

class BridgePort {
 public:
  BridgePort() = default;
  virtual ~BridgePort() = default;
  BridgePort(const BridgePort&) = delete;
  BridgePort& operator=(const BridgePort&) = delete;

  virtual PortDevice kind() const = 0;
  // Where the program's bytes are read and the server's written.
  virtual ByteStream& stream() = 0;
  // Ends the pumps' waits on stream() with operation_aborted.
  virtual void CancelWaits() = 0;
  // What programs open: the pty's slave, the device's node. The holder
  // scan looks for descriptors of this path.
  virtual const std::string& devicePath() const = 0;
  // The program's bytes that the keeper dropped while no hub relayed the port.
  virtual std::uint64_t droppedBeforeLent() const = 0;

  // The rate the program's line runs at, for strict emulation.
  virtual unsigned LineBaud() = 0;
  // True when no program holds the port: a one-off check, not a wait.
  virtual bool Unheld() = 0;
  // True when the port holds bytes that a program wrote, unread by the hub.
  virtual bool ProgramWrote() = 0;
  // Takes back the bytes toward the program that it never read, so a later
  // program does not get them stale; how many there were.
  virtual std::uint64_t TakeBackTowardProgram() = 0;
  // `count` more of the program's bytes that stream() gave are gone: written
  // to the server or dropped.
  virtual void Acknowledge(std::uint64_t count) = 0;
};

}  // namespace brisko::hub
