/*
 * Collects a descriptor's bytes in pieces of up to 64 KiB.
 */
#include "ReadToEnd.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstddef>

namespace brisko::test {

std::string ReadToEnd(int fd) {
  std::string text;
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    // End of file and errors look alike to the caller: both end the text.
    if (got <= 0) return text;
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

}  // namespace brisko::test
