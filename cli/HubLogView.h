#pragma once
// "brisko log": the hub's log, from the journal while the hub runs as the
// systemd user unit (where its lines and the service manager's about it
// are), from the log file in the state folder otherwise.

#include <cstddef>

#include "CliSession.h"

namespace brisko::cli {

struct LogRequest {
  std::size_t lines = 20;  // the last ones shown first
  bool follow = false;     // then what comes, until interrupted
};

// Writes the log on stdout, each line with its time. Done, or LogFailed
// after saying on stderr which file or journal could not be read and why.
CliExit ShowHubLog(const CliStreams& streams, const LogRequest& request);

}  // namespace brisko::cli
