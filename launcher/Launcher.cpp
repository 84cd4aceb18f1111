#include "Launcher.h"

#include <algorithm>
#include <exception>
#include <string>

#include "BridgeStore.h"
#include "SettingsStore.h"
#include "ToolCommandLines.h"
#include "ToolRunner.h"
#include "Version.h"

namespace brisko {

namespace {

constexpr std::string_view kUsage =
    "Usage: Launcher [--help | --version]\n"
    "Starts the Brisko hub again with the command that Brisko Manager last\n"
    "started, then ends. Any other argument is ignored.\n"
    "Exit status: 0 started, or no command stored; 1 the hub could not be\n"
    "started; 2 the stored command could not be read.\n";

}  // namespace

std::optional<LauncherExit> AnswerArguments(std::span<char* const> arguments, std::ostream& out) {
  const auto answered = std::ranges::find_if(arguments, [](std::string_view argument) {
    return argument == "--help" || argument == "--version";
  });
  if (answered == arguments.end()) return std::nullopt;
  if (std::string_view(*answered) == "--help") {
    out << kUsage;
  } else {
    out << kLauncherTitle << ' ' << kVersion << '\n';
  }
  return LauncherExit::Ok;
}

ExitCode StartHub(std::string_view exeDir, std::string_view params) {
  if (exeDir.empty()) return kToolNotStarted;
  const ToolLaunch launch = HubLaunch(exeDir, kHubToolName, params, HubStarter::Launcher);
  return RunTool(launch.commandLine, false, ToolRunSettings{launch.workingDir, false, {}});
}

LauncherExit RunLauncher(std::string_view exeDir, const ShowFailure& showFailure) {
  std::string command;
  try {
    command = ReadHubCommand(*OpenSettingsStore());
  } catch (const std::exception& error) {
    showFailure(MessageKind::Error, error.what());
    return LauncherExit::StoreFailed;
  }
  if (command.empty()) return LauncherExit::Ok;
  if (StartHub(exeDir, command) != 0) {
    showFailure(MessageKind::Plain, kHubNotStartedMessage);
    return LauncherExit::HubNotStarted;
  }
  return LauncherExit::Ok;
}

}  // namespace brisko
