#include "InstalledTools.h"

#include <system_error>
#include <utility>

#include "ProcessFinder.h"
#include "ToolCommandLines.h"
#include "ToolRunner.h"

namespace brisko {

InstalledTools::InstalledTools(ToolPlace place, std::function<void(bool)> onWait)
    : place_(std::move(place)), onWait_(std::move(onWait)) {}

std::string InstalledTools::ProgramFolder() const {
  return place_.programFolder.empty() ? ExecutableDir() : place_.programFolder;
}

ToolResult InstalledTools::Run(std::string_view argumentText, bool showOutput) {
  try {
    const ToolLaunch launch = PortPairToolLaunch(ProgramFolder(), argumentText);
    return RunToolWithReason(launch.commandLine, true, {launch.workingDir, showOutput, onWait_});
  } catch (const std::system_error& error) {
    return {kToolNotStarted, error.what()};
  }
}

bool InstalledTools::Check(bool terminate) { return CheckHubProcess(terminate, place_.hubToolName); }

HubStartResult InstalledTools::Start(std::string_view params, bool showOutput) {
  try {
    const ToolLaunch launch = HubLaunch(ProgramFolder(), place_.hubToolName, params, HubStarter::Manager);
    const ToolResult run = RunToolWithReason(launch.commandLine, false, {launch.workingDir, showOutput, {}});
    return {run.code, run.reason};
  } catch (const std::system_error& error) {
    return {kToolNotStarted, error.what()};
  }
}

}  // namespace brisko
