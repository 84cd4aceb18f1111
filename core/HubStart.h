#pragma once
// Starting the hub so that a start counts only when the hub confirms it.
//
// The hub is started detached from its command line (split as the tool
// runner splits it, never through a shell) with the write end of a pipe at
// descriptor 3, named by BRISKO_READY_FD, and its report (HubReport.h) is
// awaited for at most kHubReadyBound, 5 s: the hub reports within
// milliseconds unless a server name takes long to resolve, and a user who
// clicked Start should not wait longer for a verdict.
//
// When the bound passes without a report, the hub is ended (SIGTERM, then
// SIGKILL) and the start reported as unanswered: a hub that nobody counts as
// started must not keep running and holding ports. It is ended through a
// handle opened while its end of the pipe is still open, which proves that
// the handle names the hub we started. (A hub that reports after its starter
// gave up finds the pipe closed and stops by itself.)

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "HubReport.h"

namespace brisko {

inline constexpr std::chrono::milliseconds kHubReadyBound{5000};

struct HubStartSettings {
  std::string workingDir;  // the driver folder
  // Off: the hub's standard streams go to /dev/null (it logs to hub.log). On: the caller's.
  bool showOutput = false;
  std::chrono::milliseconds bound = kHubReadyBound;
};

enum class HubStartOutcome {
  Started,           // it serves: pid, the bridges set up, those left out and why
  Refused,           // it said why it will not serve (bridges left out included)
  EndedBeforeReady,  // the pipe ended without a whole, readable report
  NotStarted,        // it could not be executed
  NoAnswer,          // no report within the bound; it was ended (or could not be)
};

struct HubStart {
  HubStartOutcome outcome = HubStartOutcome::NotStarted;
  pid_t pid = 0;                           // Started: the process that serves
  std::vector<PublishedBridge> published;  // Started
  std::vector<LeftOutBridge> leftOut;      // Started, Refused
  // Refused: the hub's reason. Otherwise, unless Started, what happened, in
  // one line, e.g. "cannot start /opt/brisko/driver/brisko-hub: No such file
  // or directory".
  std::string reason;
};

HubStart StartConfirmedHub(std::string_view commandLine, const HubStartSettings& settings);

// A report of ten bridges takes a few KiB; anything far beyond is no report of ours.
inline constexpr std::size_t kHubReportLimit = std::size_t{64} * 1024;

// A start that came to `outcome` (not Started) for `reason`.
HubStart FailedStart(HubStartOutcome outcome, std::string reason);

// What the report `text` tells; EndedBeforeReady when it is no whole report
// (empty: the hub ended before it reported). The pid stays 0 but for Started.
HubStart HubStartOfReport(const std::string& text);

// For the user: when the start failed, the reason, then a line for each
// bridge left out ("COM5: <reason>", or "bridge of pair 2: <reason>" when
// its port is not known); when it did, those lines alone, or "every bridge
// runs".
std::string DescribeHubStart(const HubStart& start);

}  // namespace brisko
