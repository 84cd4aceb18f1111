/*
 * Turns a port lock that cannot be had into an exception naming the port, before its caller makes
 * anything else.
 */
#include "KeptPort.h"

#include <stdexcept>

#include "PortLink.h"

namespace brisko::ports {

hub::FileLock TakePortLock(const std::string& portsFolder, const std::string& portName) {
  auto lock = hub::FileLock::TryTake(portsFolder + "/" + hub::PortLockName(portName));
  if (!lock) throw std::runtime_error(portName + " is published by another process");
  return std::move(*lock);
}

}  // namespace brisko::ports
