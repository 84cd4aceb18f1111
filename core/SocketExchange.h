#pragma once
// One exchange with a server on a local stream socket of this user's: send
// a request, end the sending side, read the answer to its end, all within
// one time bound.
//
// Non-blocking throughout, so that a server that is stuck (a full listen
// queue, a request it does not read, an answer it does not finish) costs
// the bound at most. Never throws for what the peer does or the system
// refuses: each reason is "cannot <do> <path>: <OS text>" or
// "no answer within <bound>".

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace brisko {

enum class ExchangeOutcome {
  NoServer,  // nothing listens there: no socket file, or refused (a dead server's file)
  Answered,  // `text` holds what the server wrote before it closed (possibly nothing)
  Failed,    // something listens but the exchange did not finish in time, or the system refused it
};

struct SocketExchange {
  ExchangeOutcome outcome = ExchangeOutcome::NoServer;
  std::string text;
  std::string reason;  // NoServer and Failed: one line
};

// Sends `request` (nothing when empty) to `socketPath` and reads the answer
// until the server closes, or until it holds more than `limit` bytes.
SocketExchange ExchangeOverSocket(const std::string& socketPath, std::string_view request,
                                  std::chrono::milliseconds bound, std::size_t limit);

}  // namespace brisko
