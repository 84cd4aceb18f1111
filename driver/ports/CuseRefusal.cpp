/*
 * Finds why a cuse port cannot be made by three access() probes in turn: the CUSE node, the
 * helper, the right to run it. The first that fails gives the answer, which ends with the pty
 * alternative.
 */
#include "CuseRefusal.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace brisko::ports {

std::string OrAPtyPort(const std::string& portName) {
  return ", or make " + portName + " a pty port (brisko edit " + portName + " --device pty)";
}

std::optional<std::string> CuseRefusal(const std::string& portName, const std::string& cuseNode,
                                       const std::string& helperPath) {
  if (::access(cuseNode.c_str(), F_OK) != 0)
    return "the kernel has no CUSE (no " + cuseNode +
           "): load its cuse module as root (modprobe cuse; the brisko package's modules-load file loads it at "
           "every boot)" +
           OrAPtyPort(portName);
  // F_OK also fails when a folder on the way may not be searched; the errno text tells which.
  if (::access(helperPath.c_str(), F_OK) != 0)
    return "no " + helperPath + ": " + std::strerror(errno) +
           " (install the brisko package, which puts it there owned by root with mode 4755)" + OrAPtyPort(portName);
  if (::access(helperPath.c_str(), X_OK) != 0)
    return "this user may not run " + helperPath + ": " + std::strerror(errno) +
           " (the administrator gives it to the users who may create devices)" + OrAPtyPort(portName);
  // Only the probes passed: the helper itself may still fail.
  return std::nullopt;
}

}  // namespace brisko::ports
