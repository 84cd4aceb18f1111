/*
 * Carries out the flows' requests on the port-pair tool and the hub, and hands the outcomes back
 * as results. Run and Start build a launch from the program folder and turn a std::system_error
 * into a failure with its text. Running, End and OpenRunningHub look the hub up by the ports
 * folder at each call, so no process id is kept here.
 */
#include "InstalledTools.h"

#include <system_error>
#include <utility>

#include "HubApply.h"
#include "HubStart.h"
#include "ToolCommandLines.h"
#include "ToolRunner.h"
#include "XdgPaths.h"

namespace brisko {

namespace {

// A text alone does not mean failure: a hub that started without COM5 gives true with "COM5:
// <reason>". When nothing was left out the text is empty, not "every bridge runs".
HubVerdict VerdictOf(const HubStart& start) {
  const bool started = start.outcome == HubStartOutcome::Started;
  return {started, started && start.leftOut.empty() ? std::string() : DescribeHubStart(start)};
}

}  // namespace

InstalledTools::InstalledTools(ToolPlace place, std::function<void(bool)> onWait)
    : place_(std::move(place)), onWait_(std::move(onWait)) {}

std::string InstalledTools::ProgramFolder() const {
  return place_.programFolder.empty() ? ExecutableDir() : place_.programFolder;
}

ToolResult InstalledTools::Run(std::string_view argumentText, bool showOutput) {
  try {
    const ToolLaunch launch = PortPairToolLaunch(ProgramFolder(), argumentText);
    return RunTool(launch.commandLine, {launch.workingDir, showOutput, onWait_});
  } catch (const std::system_error& error) {
    return {kToolNotStarted, error.what()};
  }
}

bool InstalledTools::Running() { return FindServingHub(PortsFolder()).has_value(); }

HubEnding InstalledTools::End() { return EndServingHub(PortsFolder()); }

std::optional<ProcessHandle> InstalledTools::OpenRunningHub() { return OpenServingHub(PortsFolder()); }

HubVerdict InstalledTools::Start(std::string_view params, bool showOutput) {
  try {
    const ToolLaunch launch = HubLaunch(ProgramFolder(), place_.hubToolName, params, HubCommandStyle::Manager);
    // The launch is built first, so an unreadable program folder fails before a wait is announced.
    if (onWait_) onWait_(true);
    const HubStart start = StartConfirmedHub(launch.commandLine, {launch.workingDir, showOutput, kHubReadyBound});
    if (onWait_) onWait_(false);
    return VerdictOf(start);
  } catch (const std::system_error& error) {
    return {false, error.what()};
  }
}

HubVerdict InstalledTools::Apply(std::string_view params) {
  if (onWait_) onWait_(true);
  const HubStart applied = ApplyToHub(ControlSocketPath(), params);
  if (onWait_) onWait_(false);
  return VerdictOf(applied);
}

}  // namespace brisko
