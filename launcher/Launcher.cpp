/*
 * Gets the stored hub command served and turns the result into an exit status. RunLauncher reads
 * the command and passes it to ServeCommand, which first asks a running hub and falls back to
 * StartHub; both routes report through a HubStart, so failures are worded in one place.
 * AnswerArguments stands apart and touches neither store nor hub.
 */
#include "Launcher.h"

#include <algorithm>
#include <exception>
#include <string>

#include "BridgeStore.h"
#include "DriverTools.h"
#include "HubApply.h"
#include "SettingsStore.h"
#include "ToolCommandLines.h"
#include "Version.h"

namespace brisko {

namespace {

constexpr std::string_view kUsage =
    "Usage: Launcher [--help | --version]\n"
    "Starts the Brisko hub again with the command that Brisko Manager last\n"
    "started, then ends. Any other argument is ignored.\n"
    "A start counts once the hub confirms that it serves (within 5 s).\n"
    "A hub that runs already is left as it is when it runs that command, else\n"
    "it is asked to run it in place, as confirmed as a start.\n"
    "Exit status: 0 started, or no command stored; 1 the hub could not be\n"
    "started or did not confirm; 2 the stored command could not be read.\n";

}  // namespace

HubStart ServeCommand(std::string_view exeDir, std::string_view params) {
  const std::string control = ControlSocketPath();
  // Asking comes before starting, so that a hub already running the command is not disturbed. Only
  // Unknown leaves the switch and goes on to StartHub.
  switch (AskHubRuns(control, params)) {
    case HubRuns::Same: {
      HubStart running;
      running.outcome = HubStartOutcome::Started;
      return running;
    }
    case HubRuns::Other:
      return ApplyToHub(control, params);
    case HubRuns::Unknown:
      break;
  }
  return StartHub(exeDir, params);
}

std::optional<LauncherExit> AnswerArguments(std::span<char* const> arguments, std::ostream& out) {
  // Stops at the first match, so "--version --help" prints the version alone.
  const auto answered = std::ranges::find_if(
      arguments, [](std::string_view argument) { return argument == "--help" || argument == "--version"; });
  if (answered == arguments.end()) return std::nullopt;
  if (std::string_view(*answered) == "--help") {
    out << kUsage;
  } else {
    out << kLauncherTitle << ' ' << kVersion << '\n';
  }
  return LauncherExit::Ok;
}

HubStart StartHub(std::string_view exeDir, std::string_view params) {
  // Checked before the command line is built, as the hub's path is derived from this folder.
  if (exeDir.empty()) {
    HubStart start;
    start.reason = "cannot find the launcher's own folder, which holds the driver folder";
    return start;
  }
  const ToolLaunch launch = HubLaunch(exeDir, kHubToolName, params, HubCommandStyle::Launcher);
  return StartConfirmedHub(launch.commandLine, {launch.workingDir, false, kHubReadyBound});
}

LauncherExit RunLauncher(std::string_view exeDir, const ShowFailure& showFailure) {
  std::string command;
  try {
    // Only the store access is inside the try: an exception from ServeCommand is not reported as
    // StoreFailed.
    command = ReadHubCommand(*OpenSettingsStore());
  } catch (const std::exception& error) {
    showFailure(MessageKind::Error, error.what());
    return LauncherExit::StoreFailed;
  }
  // An empty command is a success, and no hub is contacted.
  if (command.empty()) return LauncherExit::Ok;
  const HubStart start = ServeCommand(exeDir, command);
  if (start.outcome != HubStartOutcome::Started) {
    showFailure(MessageKind::Plain, std::string(kHubNotStartedMessage) + "\n" + DescribeHubStart(start));
    return LauncherExit::HubNotStarted;
  }
  return LauncherExit::Ok;
}

}  // namespace brisko
