#pragma once
// The clients' side of the hub's status socket: connect, read the one
// document the hub writes, and tell what came of it.
//
// The ports folder is the user's own (mode 0700), so whatever listens on the
// socket runs as the user; nothing is sent, so asking has no effect on the
// hub beyond its answer.

#include <chrono>
#include <string>

#include "BridgeStatus.h"

namespace brisko {

enum class StatusOutcome {
  NoHub,      // nothing listens there: no socket file, or refused (a dead hub's file)
  Answered,   // `document` and `text` hold the answer
  BadAnswer,  // something listens but gave no document of ours in time; `reason` says why
};

struct StatusAnswer {
  StatusOutcome outcome = StatusOutcome::NoHub;
  std::string text;  // the document as received, final line feed included
  StatusDocument document;
  std::string reason;  // NoHub and BadAnswer: one line, e.g. "no answer within 1 s"
};

inline constexpr std::chrono::milliseconds kStatusAnswerBound{1000};

// Asks the hub listening on `socketPath`, waiting at most `bound` in all
// for its whole answer. Never throws for what the peer does or the system
// refuses; each reason is "cannot <do> <path>: <OS text>" or names what is
// wrong with the answer.
StatusAnswer AskHubStatus(const std::string& socketPath, std::chrono::milliseconds bound = kStatusAnswerBound);

}  // namespace brisko
