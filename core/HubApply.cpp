/*
 * Writes and reads the control socket's requests and runs the client's side of an exchange.
 * ApplyToHub and AskHubRuns each format a request, send it through ExchangeOverSocket and
 * translate what came back, the first into a HubStart, the second into a HubRuns. Formatting and
 * parsing share one keyword table, so the two directions cannot drift apart. Nothing is kept
 * between calls.
 */
#include "HubApply.h"

#include <array>
#include <utility>

#include "CommandLine.h"
#include "DriverTools.h"
#include "SocketExchange.h"
#include "WordTable.h"
#include "XdgPaths.h"

namespace brisko {

namespace {

struct VerbWord {
  ControlVerb verb;
  std::string_view word;
};

// Looked up by verb when writing and by word when reading; a new verb needs its row here.
constexpr std::array<VerbWord, 2> kVerbWords{{{ControlVerb::Apply, "apply"}, {ControlVerb::Runs, "runs"}}};

// The longest answer of either kind fits a report's limit.
constexpr std::size_t kAnswerLimit = kHubReportLimit;

}  // namespace

std::string FormatControlRequest(const ControlRequest& request) {
  const auto word = LookUp(kVerbWords, &VerbWord::verb, request.verb, &VerbWord::word);
  // A verb without a row gives an empty text, which ParseControlRequest turns down for want of a
  // line end.
  return word ? std::string(*word) + "\n" + request.params : std::string();
}

std::optional<ControlRequest> ParseControlRequest(std::string_view text) {
  // Only the first line end separates: "runs\n" is a request with empty params, and later line
  // ends stay in the params.
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto verb = LookUp(kVerbWords, &VerbWord::word, text.substr(0, end), &VerbWord::verb);
  if (!verb) return std::nullopt;
  return ControlRequest{*verb, std::string(text.substr(end + 1))};
}

std::vector<std::string> HubArgumentsOf(std::string_view params) {
  // The program's path splits by other rules than its arguments: split
  // behind one, as the runner does, and leave it out. The blank keeps a
  // text without its leading one from joining the path.
  std::vector<std::string> args = SplitCommandLine(QuotedCommand("brisko-hub", " " + std::string(params)));
  // The quoted path is the first item even when `params` is empty, so there is one to erase.
  args.erase(args.begin());
  return args;
}

std::string ControlSocketPath() { return PortsFolder() + "/" + std::string(kControlSocketName); }

HubStart ApplyToHub(const std::string& socketPath, std::string_view params, std::chrono::milliseconds bound) {
  const std::string request = FormatControlRequest({ControlVerb::Apply, std::string(params)});
  const SocketExchange exchange = ExchangeOverSocket(socketPath, request, bound, kAnswerLimit);
  if (exchange.outcome == ExchangeOutcome::NoServer) {
    return FailedStart(HubStartOutcome::NotStarted, "no hub takes changes here (" + exchange.reason + ")");
  }
  // Kept apart from NoServer: here the hub may already have acted on the request.
  if (exchange.outcome == ExchangeOutcome::Failed) return FailedStart(HubStartOutcome::NoAnswer, exchange.reason);
  // An exchange can succeed with no text, so this is settled before the report is read.
  if (exchange.text.empty()) {
    return FailedStart(HubStartOutcome::EndedBeforeReady, "the hub closed without an answer to the change");
  }
  return HubStartOfReport(exchange.text);
}

HubRuns AskHubRuns(const std::string& socketPath, std::string_view params, std::chrono::milliseconds bound) {
  const std::string request = FormatControlRequest({ControlVerb::Runs, std::string(params)});
  const SocketExchange exchange = ExchangeOverSocket(socketPath, request, bound, kAnswerLimit);
  if (exchange.outcome != ExchangeOutcome::Answered) return HubRuns::Unknown;
  // The whole answer must match, line end included: a cut-off "same" counts as Unknown.
  if (exchange.text == kRunsSame) return HubRuns::Same;
  if (exchange.text == kRunsOther) return HubRuns::Other;
  return HubRuns::Unknown;
}

}  // namespace brisko
