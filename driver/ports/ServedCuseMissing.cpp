// ServedCuse.h for a build without libfuse3: every cuse port is refused,
// for the keeper's own reasons first, then for the build's.
#include <stdexcept>

#include "CuseRefusal.h"
#include "ServedCuse.h"

namespace brisko::ports {

CuseDeviceMaker ServedCuse(std::string helperPath, asio::io_context& /*io*/, hub::HubLog& /*log*/,
                           std::string cuseNode) {
  return [helperPath = std::move(helperPath), cuseNode = std::move(cuseNode)](
             const std::string& portName, UniqueFd /*deviceEnd*/) -> std::unique_ptr<CuseDevice> {
    throw std::runtime_error(CuseRefusal(portName, cuseNode, helperPath)
                                 .value_or("this brisko-ports was built without libfuse3, which serves CUSE devices "
                                           "(install the brisko package built with it)" +
                                           OrAPtyPort(portName)));
  };
}

}  // namespace brisko::ports
