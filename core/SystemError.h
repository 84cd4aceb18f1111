#pragma once
// System errors in one voice: "cannot <do> <what>: <OS text>".

#include <cerrno>
#include <string>
#include <system_error>

namespace brisko {

// The system's text for `error` ("No such file or directory"), for messages
// that are returned rather than thrown.
inline std::string ErrnoText(int error = errno) { return std::generic_category().message(error); }

// Throws std::system_error from the current errno.
[[noreturn]] inline void ThrowSystemError(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), "cannot " + what);
}

}  // namespace brisko
