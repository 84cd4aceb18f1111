#pragma once
// One bridge's port as the port keeper owns it, from its pair's install to
// its remove, whatever its kind: a pseudo-terminal (KeptPty.h) or a CUSE
// serial device (KeptCuse.h). Each is published as the link
// <ports folder>/<port name> (PortLink.h) under the port's lock, lent to one
// hub at a time (PortHandOff.h), and read by the keeper while nobody holds
// it, so that a program's writes never block and what no hub relayed is
// dropped, counted for the next hub (dropped "no hub").

#include <cstdint>
#include <optional>
#include <string>

#include "FileLock.h"
#include "PortDevice.h"

namespace brisko::ports {

// The keeper's answer to one request, and the descriptor that goes with it
// (SCM_RIGHTS): the port's own, which stays open in the keeper; -1 for none.
struct KeeperAnswer {
  std::string text;
  int attached = -1;
};

class KeptPort {
 public:
  KeptPort() = default;
  KeptPort(const KeptPort&) = delete;
  KeptPort& operator=(const KeptPort&) = delete;
  virtual ~KeptPort() = default;

  // What the port is, as its pair names it.
  virtual PortDevice device() const = 0;
  // The connection that holds the port; nullopt while nobody does.
  virtual std::optional<std::uint64_t> borrower() const = 0;
  // Lends the port to `borrower`: the "lent" answer, with the descriptor
  // that a hub relays attached. A speed that no program set becomes `baud`,
  // where the kind has a speed of its own.
  virtual KeeperAnswer Lend(std::uint64_t borrower, unsigned baud) = 0;
  // Takes the port back from its borrower, which is gone.
  virtual void TakeBack() = 0;
};

// The lock that makes this process the one publisher of `portName` in
// `portsFolder`. Throws std::runtime_error "<port> is published by another
// process".
hub::FileLock TakePortLock(const std::string& portsFolder, const std::string& portName);

}  // namespace brisko::ports
