/*
 * Makes one exchange over the hub's socket into a StatusAnswer. The exchange's own failures are
 * settled first, and only text from an exchange that came through is parsed.
 */
#include "StatusClient.h"

#include "SocketExchange.h"

namespace brisko {

namespace {

StatusAnswer Unanswered(StatusOutcome outcome, std::string reason) {
  StatusAnswer answer;
  answer.outcome = outcome;
  answer.reason = std::move(reason);
  return answer;
}

}  // namespace

StatusAnswer AskHubStatus(const std::string& socketPath, std::chrono::milliseconds bound) {
  // Nothing is sent: the hub answers each connection at once.
  SocketExchange exchange = ExchangeOverSocket(socketPath, {}, bound, kStatusDocumentLimit);
  if (exchange.outcome == ExchangeOutcome::NoServer) return Unanswered(StatusOutcome::NoHub, exchange.reason);
  if (exchange.outcome == ExchangeOutcome::Failed) return Unanswered(StatusOutcome::BadAnswer, exchange.reason);
  StatusAnswer answer;
  try {
    answer.document = StatusFromJson(exchange.text);
  } catch (const StatusFormatError& error) {
    // Text that is empty gets a reason of its own when the parser rejects it, since a parser's
    // complaint would hide that nothing arrived.
    return Unanswered(StatusOutcome::BadAnswer,
                      exchange.text.empty() ? "the hub closed without an answer" : error.what());
  }
  answer.outcome = StatusOutcome::Answered;
  // Moved only here, because the parser and the catch above still read it.
  answer.text = std::move(exchange.text);
  return answer;
}

}  // namespace brisko
