#include "HubStart.h"

#include <poll.h>

#include <system_error>

#include "CommandLine.h"
#include "DescriptorIo.h"
#include "DurationText.h"
#include "ProcessHandle.h"
#include "Spawn.h"
#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko {

namespace {

using Clock = std::chrono::steady_clock;

// Whether every holder of the pipe's write end has closed it.
bool HungUp(const UniqueFd& readEnd) {
  const int events = WaitReady(readEnd.get(), 0, Clock::now());
  return events > 0 && (events & POLLHUP) != 0;
}

// Gives up on a hub that still holds its end of the pipe. The handle is
// opened first and the pipe checked after: still open then, the hub lived
// past the open, so the handle names it.
HubStart GiveUp(const UniqueFd& readEnd, pid_t pid, const std::string& why) {
  const auto hub = ProcessHandle::Open(pid);
  if (!HungUp(readEnd) && hub && hub->End()) return FailedStart(HubStartOutcome::NoAnswer, why + "; it was ended");
  return FailedStart(HubStartOutcome::NoAnswer, why + "; it could not be ended");
}

HubStart AwaitReport(const UniqueFd& readEnd, pid_t pid, std::chrono::milliseconds bound) {
  const BoundedRead report = ReadToDeadline(readEnd.get(), Clock::now() + bound, kHubReportLimit);
  switch (report.end) {
    case ReadEnd::Ended:
      return HubStartOfReport(report.text);
    case ReadEnd::TimedOut:
      return GiveUp(readEnd, pid, "the hub gave no answer within " + BoundText(bound));
    case ReadEnd::TooLong:
      return GiveUp(readEnd, pid, "the hub's report is too long");
    case ReadEnd::WaitFailed:
      return GiveUp(readEnd, pid, "cannot wait for the hub's report: " + ErrnoText(report.error));
    case ReadEnd::ReadFailed:
      break;
  }
  return GiveUp(readEnd, pid, "cannot read the hub's report: " + ErrnoText(report.error));
}

std::string BridgeName(const LeftOutBridge& bridge) {
  return bridge.port.empty() ? "bridge of pair " + std::to_string(bridge.pair) : bridge.port;
}

// A line per bridge, each after a line feed: reasons hold "; " and paths
// of their own, so neither a separator nor a box's wrapping may run them together.
std::string LeftOutLines(const std::vector<LeftOutBridge>& leftOut) {
  std::string text;
  for (const auto& bridge : leftOut) text += "\n" + BridgeName(bridge) + ": " + bridge.reason;
  return text;
}

}  // namespace

HubStart FailedStart(HubStartOutcome outcome, std::string reason) {
  HubStart start;
  start.outcome = outcome;
  start.reason = std::move(reason);
  return start;
}

HubStart HubStartOfReport(const std::string& text) {
  HubReport report;
  try {
    report = ParseHubReport(text);
  } catch (const HubReportError& error) {
    return FailedStart(HubStartOutcome::EndedBeforeReady,
                       text.empty() ? "the hub ended before it reported ready"
                                    : std::string("the hub's report cannot be read: ") + error.what());
  }
  HubStart start;
  start.outcome = report.ready ? HubStartOutcome::Started : HubStartOutcome::Refused;
  start.pid = report.pid;
  start.published = std::move(report.published);
  start.leftOut = std::move(report.leftOut);
  start.reason = std::move(report.refusal);
  return start;
}

HubStart StartConfirmedHub(std::string_view commandLine, const HubStartSettings& settings) {
  try {
    Pipe ready = MakePipe();
    const SpawnRequest request{SplitCommandLine(commandLine), settings.workingDir, settings.showOutput};
    const SpawnAdditions additions{PassedFd{ready.write.get(), kReadyFdNumber},
                                   {std::string(kReadyFdVariable) + "=" + std::to_string(kReadyFdNumber)}};
    const pid_t pid = SpawnDetached(request, additions);
    // From here the hub alone holds the write end: the pipe ends with its
    // report or with the hub.
    ready.write.Reset();
    return AwaitReport(ready.read, pid, settings.bound);
  } catch (const std::system_error& error) {
    return FailedStart(HubStartOutcome::NotStarted, error.what());
  }
}

std::string DescribeHubStart(const HubStart& start) {
  const std::string leftOut = LeftOutLines(start.leftOut);
  switch (start.outcome) {
    case HubStartOutcome::Started:
      return leftOut.empty() ? "every bridge runs" : leftOut.substr(1);
    case HubStartOutcome::Refused:
      return "the hub refused: " + start.reason + leftOut;
    default:
      return start.reason;
  }
}

}  // namespace brisko
