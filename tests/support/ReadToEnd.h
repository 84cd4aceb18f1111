#pragma once
// Everything a descriptor gives until its writers are gone.

#include <string>

namespace brisko::test {

// Reads `fd` until end of file (or an error, such as EIO from a terminal
// whose other side closed), retrying on EINTR; returns what came.
std::string ReadToEnd(int fd);

}  // namespace brisko::test
