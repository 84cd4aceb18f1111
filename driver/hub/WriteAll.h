#pragma once
// Writing a whole text to a descriptor that may wait (blocking): the hub's
// log, its report to its starter.

#include <string_view>

namespace brisko::hub {

// Writes all of `text` to `fd`, retrying on EINTR and short writes. False
// when a write failed (errno tells why) or wrote nothing.
bool WriteAll(int fd, std::string_view text);

}  // namespace brisko::hub
