// The port keeper's answer to a take, as the hub reads it. Whatever the
// text, reading it must not crash; an answer that reads names a device, and
// written back it reads as the same port.

#include <fcntl.h>

#include <string>

#include "FuzzCheck.h"
#include "PortHandOff.h"

namespace {

brisko::UniqueFd AnyDescriptor() { return brisko::UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisko::ports;
  using brisko::fuzz::Require;
  const auto lent = ParseLent(Message{std::string(brisko::fuzz::TextOf(data, size)), AnyDescriptor()});
  if (!lent) return 0;
  Require(!lent->devicePath.empty() && lent->fd.valid(), "a port that reads names its device and has its descriptor");
  const auto again = ParseLent(Message{LentText(*lent), AnyDescriptor()});
  Require(again && again->kind == lent->kind && again->speed == lent->speed && again->dropped == lent->dropped &&
              again->devicePath == lent->devicePath,
          "the port written back reads as the same port");
  return 0;
}
