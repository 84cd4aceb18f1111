#pragma once
// The answer to the kernel's first request on /dev/cuse (CUSE_INIT), which
// names the device and its number. The privileged step gives this answer
// itself, so that the device gets the name that it chose and a number that
// the kernel picks (major 0: a free one, never a real driver's), whatever
// the caller would have asked. The answer takes what the device code's
// libfuse session would have asked: unrestricted ioctls, and writes of up to
// kCuseMaxWrite bytes, which fit that session's receive buffer.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::cuse {

inline constexpr std::uint32_t kCuseMaxWrite = 131072;
// The largest CUSE_INIT request taken: its header, its body and room for
// extensions of later kernels.
inline constexpr std::size_t kCuseInitRequestRoom = 4096;
// The kernel refuses (EINVAL) any read of /dev/cuse into less than 8 KiB.
inline constexpr std::size_t kCuseReadBuffer = 16384;

// True for a name a CUSE device may have under /dev: 1 to 64 characters,
// no '/', '=', line break or NUL (the kernel reads "DEVNAME=<name>" lines).
bool IsCuseDeviceName(std::string_view name);

// The reply bytes to `request` (one whole request as read from /dev/cuse)
// naming /dev/<device>; nullopt when `request` is not a CUSE_INIT of a
// kernel protocol that we speak (7.11 or later), or `device` is not a name
// a device may have.
std::optional<std::string> CuseInitReply(std::string_view request, std::string_view device);

}  // namespace brisko::cuse
