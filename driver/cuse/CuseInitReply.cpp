/*
 * Checks a CUSE_INIT request read from the kernel and builds the reply that names the device. The
 * bytes are copied into structures only after the length check, and a request or name that fails a
 * check yields nullopt.
 */
#include "CuseInitReply.h"

#include <linux/fuse.h>

#include <algorithm>
#include <cstring>

namespace brisko::cuse {
namespace {

constexpr std::uint32_t kOldestMinor = 11;

template <typename T>
void Append(std::string& out, const T& value) {
  out.append(reinterpret_cast<const char*>(&value), sizeof value);
}

}  // namespace

bool IsCuseDeviceName(std::string_view name) {
  // The explicit length 4 keeps the NUL in the set; a plain literal would end before it.
  return !name.empty() && name.size() <= 64 &&
         name.find_first_of(std::string_view("/=\n\0", 4)) == std::string_view::npos;
}

std::optional<std::string> CuseInitReply(std::string_view request, std::string_view device) {
  if (!IsCuseDeviceName(device)) return std::nullopt;
  fuse_in_header header{};
  cuse_init_in in{};
  if (request.size() < sizeof header + sizeof in || request.size() > kCuseInitRequestRoom) return std::nullopt;
  std::memcpy(&header, request.data(), sizeof header);
  std::memcpy(&in, request.data() + sizeof header, sizeof in);
  if (header.len != request.size() || header.opcode != CUSE_INIT || in.major != FUSE_KERNEL_VERSION ||
      in.minor < kOldestMinor)
    return std::nullopt;

  // Zeroed, so the device number stays 0:0 and the kernel picks one.
  cuse_init_out out{};
  out.major = FUSE_KERNEL_VERSION;
  out.minor = std::min<std::uint32_t>(in.minor, FUSE_KERNEL_MINOR_VERSION);
  out.flags = CUSE_UNRESTRICTED_IOCTL;
  out.max_read = kCuseMaxWrite;
  out.max_write = kCuseMaxWrite;
  // The device information is "KEY=value" strings, each ending in NUL.
  const std::string info = "DEVNAME=" + std::string(device) + '\0';
  fuse_out_header reply{};
  // For the name ttyX this is 16 + 72 + 13 = 101 bytes.
  reply.len = static_cast<std::uint32_t>(sizeof reply + sizeof out + info.size());
  // The kernel matches a reply to its request by this number.
  reply.unique = header.unique;
  std::string bytes;
  Append(bytes, reply);
  Append(bytes, out);
  return bytes + info;
}

}  // namespace brisko::cuse
