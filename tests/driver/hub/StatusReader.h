#pragma once
// The hub's status socket read as its clients read it, for the hub's tests.

#include <sys/un.h>

#include <filesystem>
#include <optional>
#include <string>

#include "BridgeStatus.h"

namespace brisko::hub::test {

// The address of a socket at `path`; the paths of the tests fit.
sockaddr_un SocketAddress(const std::string& path);
// connect(2) of `fd` to the socket at `path`.
int Connect(int fd, const std::string& path);

// One answer of the status socket: the document, or nullopt when there is
// no socket or the hub closed without a word.
std::optional<StatusDocument> ReadStatus(const std::filesystem::path& socketPath);

}  // namespace brisko::hub::test
