#include "LinkState.h"

#include <asio/error.hpp>

namespace brisko::hub {

// A lookup fails with a netdb error (asio's mapping of getaddrinfo's):
// no such name, no answer now, no address for it, or a resolver that
// cannot be reached. All of them mean the name gave no address to try.
BridgeState FailureState(const std::error_code& error) {
  if (error.category() == asio::error::get_netdb_category()) return BridgeState::HostNotFound;
  if (error == asio::error::connection_refused) return BridgeState::Refused;
  return BridgeState::Retrying;
}

}  // namespace brisko::hub
