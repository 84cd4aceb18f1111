#pragma once
// One message on a Unix socket that carries bytes and one descriptor
// (SCM_RIGHTS): how the privileged step hands /dev/cuse to its caller.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace brisko::cuse {

struct FdMessage {
  std::string bytes;
  int fd = -1;  // the receiver's, close-on-exec; its to close
};

// Sends `bytes` with `fd`; false with errno when the socket refuses.
bool SendFdMessage(int socket, std::string_view bytes, int fd);

// Waits up to `waitMs` for one message of at most `room` bytes carrying
// exactly one descriptor; nullopt when none comes (the sender ended
// without one, or sent anything else, whose descriptors are closed).
std::optional<FdMessage> ReceiveFdMessage(int socket, std::size_t room, int waitMs);

}  // namespace brisko::cuse
