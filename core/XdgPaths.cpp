/*
 * Builds the per-user paths as text from the environment, read afresh at each call, and neither
 * creates nor checks a folder.
 */
#include "XdgPaths.h"

#include <cstdlib>

namespace brisko {

namespace {

// An environment variable's value, or "" when it is unset or empty.
std::string FromEnvironment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

}  // namespace

std::string StateFolder() {
  std::string base = FromEnvironment("XDG_STATE_HOME");
  if (base.empty()) base = FromEnvironment("HOME") + "/.local/state";
  return base + "/brisko";
}

// Only BRISKO_PORTS_DIR is taken as it stands; a runtime folder /run/user/1000 becomes
// /run/user/1000/brisko.
std::string PortsFolder() {
  if (auto folder = FromEnvironment("BRISKO_PORTS_DIR"); !folder.empty()) return folder;
  if (auto runtime = FromEnvironment("XDG_RUNTIME_DIR"); !runtime.empty()) return runtime + "/brisko";
  return StateFolder() + "/ports";
}

std::string PublishedPortPath(std::string_view portName) { return PortsFolder() + "/" + std::string(portName); }

}  // namespace brisko
