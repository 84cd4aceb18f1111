/*
 * Builds the option text by walking the table of names beside an array of values.
 */
#include "PortOptions.h"

namespace brisko {

std::string PortOptionsText(std::string_view portName, bool emulateBaud, std::int32_t addRtto, std::int32_t addRito,
                            PortDevice device) {
  // The loop pairs these with kPortOptionNames by index, so both must keep the same order, or a
  // value lands under another option's name.
  const std::array<std::string, 4> values = {std::string(portName), emulateBaud ? "yes" : "no", std::to_string(addRtto),
                                             std::to_string(addRito)};
  std::string text;
  for (std::size_t i = 0; i < kPortOptionNames.size(); ++i) {
    if (i > 0) text += ',';
    text += kPortOptionNames[i];
    text += '=';
    text += values[i];
  }
  if (device != PortDevice::Pty) {
    text += ',';
    text += kDeviceOptionName;
    text += '=';
    text += PortDeviceWord(device);
  }
  return text;
}

}  // namespace brisko
