#pragma once
// Changing the bridges of the running hub in place, and asking which
// parameter text it runs: the requests of the hub's control socket and the
// clients' side of it.
//
// The socket is <ports folder>/.hub.control, open only to the hub's user
// (mode 0600 in the user's own folder, and peers of another user turned
// away). A client connects, writes one request and ends its sending side;
// the hub answers and closes. A request is a keyword on a line of its own,
// then a parameter text in the hub's grammar up to the end of the request:
//
//   apply\n<parameter text>   the hub sets up the bridges of the text in
//                             place of its own; the answer is a report as
//                             for a start (HubReport.h): "ready" once the
//                             change is made, or "refused" with nothing
//                             changed
//   runs\n<parameter text>    whether the hub runs that text: "same\n" or
//                             "other\n"
//
// The parameter text is split into arguments as the tool runner splits a
// command line (CommandLine.h), so a text and the hub's command line agree.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HubStart.h"

namespace brisko {

inline constexpr std::string_view kControlSocketName = ".hub.control";

// The hub waits this long at most for a whole request; a client waits this
// long at most for the answer to an apply (which comes as the hub confirms
// the change, within milliseconds) or to a question.
inline constexpr std::chrono::milliseconds kControlRequestBound{5000};
inline constexpr std::chrono::milliseconds kApplyAnswerBound = kHubReadyBound;
inline constexpr std::chrono::milliseconds kRunsAnswerBound{1000};

// A request of ten bridges takes well under 2 KiB; anything far beyond is no request of ours.
inline constexpr std::size_t kControlRequestLimit = std::size_t{64} * 1024;

enum class ControlVerb { Apply, Runs };

struct ControlRequest {
  ControlVerb verb = ControlVerb::Apply;
  std::string params;
};

std::string FormatControlRequest(const ControlRequest& request);

// nullopt unless `text` begins with a known keyword line.
std::optional<ControlRequest> ParseControlRequest(std::string_view text);

// The argument vector that the hub gets for the parameter text `params`
// (which begins with its own blank), as the tool runner splits it.
std::vector<std::string> HubArgumentsOf(std::string_view params);

// The answers to "runs".
inline constexpr std::string_view kRunsSame = "same\n";
inline constexpr std::string_view kRunsOther = "other\n";

// <ports folder>/.hub.control of this user.
std::string ControlSocketPath();

// Asks the hub on `socketPath` to run `params` in place of its bridges.
// Started: the change is made (pid, bridges published, those left out);
// Refused: the hub's reason, nothing changed; NotStarted: no hub listens
// there; NoAnswer or EndedBeforeReady: no whole answer within `bound`
// (the hub may or may not have made the change).
HubStart ApplyToHub(const std::string& socketPath, std::string_view params,
                    std::chrono::milliseconds bound = kApplyAnswerBound);

enum class HubRuns { Same, Other, Unknown };

// Whether the hub on `socketPath` runs `params`; Unknown when no hub
// answers there (none listens, or one from before it answered the question).
HubRuns AskHubRuns(const std::string& socketPath, std::string_view params,
                   std::chrono::milliseconds bound = kRunsAnswerBound);

}  // namespace brisko
