#pragma once
// Why a cuse port cannot be made here, with what to do, before the
// privileged step is asked (ServedCuse.h): the reasons that the keeper can
// see for itself, told the same way whether or not it can serve devices.

#include <optional>
#include <string>

namespace brisko::ports {

// ", or make <port> a pty port (brisko edit <port> --device pty)": the way
// back that ends every refusal of a cuse port.
std::string OrAPtyPort(const std::string& portName);

// Why no device can be made for `portName` through the helper at
// `helperPath` when `cuseNode` (/dev/cuse) is missing, the helper is, or
// this user may not run it; nullopt when the helper is to be asked.
std::optional<std::string> CuseRefusal(const std::string& portName, const std::string& cuseNode,
                                       const std::string& helperPath);

}  // namespace brisko::ports
