/*
 * Fetches one status document over a Unix stream socket. ReadStatus connects without sending a
 * request, gathers bytes until the hub closes its end, and only then parses the text as a whole.
 */
#include "StatusReader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "UniqueFd.h"

namespace brisko::hub::test {

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  EXPECT_LT(path.size(), sizeof address.sun_path) << path;
  // The copy takes the closing NUL along; the bound keeps a path that is too long from writing
  // past sun_path.
  std::memcpy(address.sun_path, path.c_str(), std::min(path.size() + 1, sizeof address.sun_path));
  return address;
}

int Connect(int fd, const std::string& path) {
  const sockaddr_un address = SocketAddress(path);
  return ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::optional<StatusDocument> ReadStatus(const std::filesystem::path& socketPath) {
  const UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (Connect(fd.get(), socketPath.string()) != 0) return std::nullopt;
  std::string text;
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), chunk.data(), chunk.size());
    // An interrupted read is repeated. Another error ends the loop like a close, and what came
    // before it is still parsed.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(got));
  }
  if (text.empty()) return std::nullopt;
  EXPECT_TRUE(text.ends_with("\n")) << text;
  return StatusFromJson(text);
}

}  // namespace brisko::hub::test
