/*
 * Both functions read the one table of kinds: parsing looks the word up there, and a miss lists
 * that table's words in its error.
 */
#include "PortDevice.h"

#include <stdexcept>

namespace brisko {

std::string PortDeviceWords(std::string_view between) {
  std::string words;
  for (const PortDeviceKind& kind : kPortDevices) {
    if (!words.empty()) words += between;
    words += kind.word;
  }
  return words;
}

PortDevice ParsePortDevice(std::string_view word) {
  if (const std::optional<PortDevice> device = PortDeviceOf(word)) return *device;
  throw std::invalid_argument("'" + std::string(word) + "' is not a kind of port: use " + PortDeviceWords(" or "));
}

}  // namespace brisko
