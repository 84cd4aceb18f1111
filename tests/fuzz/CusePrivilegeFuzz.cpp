// What the privileged step decides from hostile input, against its rules:
// - a port name is taken only when PortNameProblem finds nothing, and then
//   its device name is "brisko-<uid>-<port>", within what the kernel takes
//   and naming that uid back;
// - a device name names an owner only when it is exactly the name that the
//   owner's port would get, so no two names mean the same owner and port;
// - the answer to any request bytes exists only for a whole CUSE_INIT of a
//   protocol we speak, names the request, has the length it says, asks for
//   a number of the kernel's choosing and carries one DEVNAME, the device's.
//
// The input: 4 bytes of uid, then the text, used as a port name, a device
// name and a request.

#include <linux/fuse.h>

#include <cstring>
#include <string>

#include "CuseInitReply.h"
#include "FuzzCheck.h"
#include "PrivateDeviceName.h"

namespace {

using namespace brisko::cuse;
using brisko::fuzz::Require;

void CheckPort(uid_t uid, std::string_view port) {
  const auto device = PrivateDeviceName(uid, port);
  Require(device.has_value() == PortNameProblem(port).empty(), "a port name is taken exactly when it has no problem");
  if (!device) return;
  Require(device->find_first_of(std::string_view("/=\n\0", 4)) == std::string::npos && device->size() <= 64,
          "a device name is one the kernel takes");
  Require(*device == "brisko-" + std::to_string(uid) + "-" + std::string(port),
          "the device name is ours and the user's");
  if (uid != static_cast<uid_t>(-1)) Require(OwnerOfPrivateDevice(*device) == uid, "the device name names its owner");
}

void CheckDevice(std::string_view device) {
  const auto owner = OwnerOfPrivateDevice(device);
  if (!owner) return;
  const std::string prefix = "brisko-" + std::to_string(*owner) + "-";
  Require(device.starts_with(prefix) && PrivateDeviceName(*owner, device.substr(prefix.size())) == device,
          "an owner is named only by the name its port would get");
}

void CheckRequest(std::string_view request, std::string_view device) {
  const auto reply = CuseInitReply(request, device);
  if (!reply) return;
  fuse_in_header in{};
  cuse_init_in init{};
  Require(request.size() >= sizeof in + sizeof init, "only a whole request is answered");
  std::memcpy(&in, request.data(), sizeof in);
  std::memcpy(&init, request.data() + sizeof in, sizeof init);
  Require(in.opcode == CUSE_INIT && in.len == request.size() && init.major == FUSE_KERNEL_VERSION,
          "only a CUSE_INIT of our protocol is answered");
  fuse_out_header header{};
  cuse_init_out out{};
  Require(reply->size() >= sizeof header + sizeof out, "the answer is whole");
  std::memcpy(&header, reply->data(), sizeof header);
  std::memcpy(&out, reply->data() + sizeof header, sizeof out);
  Require(header.len == reply->size() && header.unique == in.unique && header.error == 0,
          "the answer names the request and has its own length");
  Require(out.dev_major == 0 && out.dev_minor == 0, "the kernel chooses the device's number");
  Require(reply->substr(sizeof header + sizeof out) == "DEVNAME=" + std::string(device) + '\0',
          "the answer carries one DEVNAME, the device's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  uid_t uid = 0;
  if (size >= sizeof uid) {
    std::memcpy(&uid, data, sizeof uid);
    data += sizeof uid;
    size -= sizeof uid;
  }
  const std::string_view text = brisko::fuzz::TextOf(data, size);
  CheckPort(uid, text);
  CheckDevice(text);
  CheckRequest(text, "brisko-1000-COM5");
  CheckRequest(text, text.substr(0, 16));
  return 0;
}
