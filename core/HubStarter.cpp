#include "HubStarter.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <system_error>

#include "CommandLine.h"
#include "ProcessHandle.h"
#include "Spawn.h"
#include "UniqueFd.h"

namespace brisko {

namespace {

using Clock = std::chrono::steady_clock;

// Whether every holder of the pipe's write end has closed it.
bool HungUp(const UniqueFd& readEnd) {
  pollfd watch{readEnd.get(), 0, 0};
  int ready = -1;
  do {
    ready = ::poll(&watch, 1, 0);
  } while (ready < 0 && errno == EINTR);
  return ready > 0 && (watch.revents & POLLHUP) != 0;
}

std::string ErrnoText() { return std::generic_category().message(errno); }

std::string Seconds(std::chrono::milliseconds bound) {
  const auto tenths = bound.count() / 100;
  return std::to_string(tenths / 10) + (tenths % 10 != 0 ? "." + std::to_string(tenths % 10) : "") + " s";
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
  const auto deadline = Clock::now() + bound;
  std::string text;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd watch{readEnd.get(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return GiveUp(readEnd, pid, "cannot wait for the hub's report: " + ErrnoText());
    // Past the bound, only a pipe that has ended already is read to its end.
    if (ready == 0 && !HungUp(readEnd)) return GiveUp(readEnd, pid, "the hub gave no answer within " + Seconds(bound));
    std::array<char, 4096> buffer{};
    const ssize_t got = ::read(readEnd.get(), buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return GiveUp(readEnd, pid, "cannot read the hub's report: " + ErrnoText());
    if (got == 0) return HubStartOfReport(text);
    text.append(buffer.data(), static_cast<std::size_t>(got));
    if (text.size() > kHubReportLimit) return GiveUp(readEnd, pid, "the hub's report is too long");
  }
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
