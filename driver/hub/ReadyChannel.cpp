/*
 * Adopts a descriptor number passed through the environment and sends one report over it. Anything
 * unusable there yields a channel without a descriptor, on which Send succeeds without writing.
 */
#include "ReadyChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DescriptorIo.h"

namespace brisko::hub {

ReadyChannel ReadyChannel::FromEnvironment() {
  const std::string name(kReadyFdVariable);
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return ReadyChannel(UniqueFd());
  // Copied because unsetenv below may invalidate the pointer that getenv returned.
  const std::string text(value);
  int fd = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), fd);
  ::unsetenv(name.c_str());
  // The whole text must be a number: "7x" stops parsing at the x and is refused, as is 2, a
  // standard stream.
  if (error != std::errc() || end != text.data() + text.size() || fd <= STDERR_FILENO) return ReadyChannel(UniqueFd());
  if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return ReadyChannel(UniqueFd());
  return ReadyChannel(UniqueFd(fd));
}

bool ReadyChannel::Send(const HubReport& report) {
  if (!fd_.valid()) return true;
  const UniqueFd fd = std::move(fd_);
  const std::string formatted = FormatHubReport(report);
  return WriteAll(fd.get(), formatted);
}

}  // namespace brisko::hub
