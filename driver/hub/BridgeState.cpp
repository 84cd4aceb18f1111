#include "BridgeState.h"

#include <array>
#include <asio/error.hpp>
#include <ctime>

namespace brisko::hub {

// A lookup fails with a netdb error (asio's mapping of getaddrinfo's):
// no such name, no answer now, no address for it, or a resolver that
// cannot be reached. All of them mean the name gave no address to try.
LinkState FailureState(const std::error_code& error) {
  if (error.category() == asio::error::get_netdb_category()) return LinkState::HostNotFound;
  if (error == asio::error::connection_refused) return LinkState::Refused;
  return LinkState::Retrying;
}

std::string_view StateWords(LinkState state) {
  switch (state) {
    case LinkState::Waiting:
      return "waiting for a program";
    case LinkState::Connecting:
      return "connecting";
    case LinkState::Connected:
      return "connected";
    case LinkState::Retrying:
      return "retrying";
    case LinkState::HostNotFound:
      return "host not found";
    case LinkState::Refused:
      return "refused";
  }
  return "unknown";
}

std::string ClockText(std::chrono::system_clock::time_point at) {
  const std::time_t time = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  ::localtime_r(&time, &local);
  std::array<char, 16> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%H:%M:%S", &local);
  return {text.data(), length};
}

}  // namespace brisko::hub
