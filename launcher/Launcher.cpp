#include "Launcher.h"

#include <QString>
#include <exception>

#include "BridgeStore.h"
#include "Messages.h"
#include "SettingsStore.h"
#include "ToolRunner.h"
#include "Version.h"

namespace brisko {

namespace {

constexpr std::string_view kUsage =
    "Usage: Launcher [--help | --version]\n"
    "Starts the Brisko hub again with the command that Brisko Manager last\n"
    "started, then ends. Reads no other argument.\n"
    "Exit status: 0 started, or no command stored; 1 the hub could not be\n"
    "started; 2 the stored command could not be read; 64 wrong arguments.\n";

QString ToQString(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

std::optional<LauncherExit> AnswerArguments(std::span<char* const> arguments, std::ostream& out, std::ostream& err) {
  if (arguments.empty()) return std::nullopt;
  const std::string_view first = arguments.front();
  if (arguments.size() == 1 && first == "--help") {
    out << kUsage;
    return LauncherExit::Ok;
  }
  if (arguments.size() == 1 && first == "--version") {
    out << kLauncherTitle << ' ' << kVersion << '\n';
    return LauncherExit::Ok;
  }
  err << kLauncherTitle << ": unexpected argument '" << first << "'\n" << kUsage;
  return LauncherExit::UsageError;
}

ExitCode StartHub(std::string_view exeDir, std::string_view params) {
  if (exeDir.empty()) return kToolNotStarted;
  // One blank of our own, then the stored text with its own leading blank.
  const std::string commandLine = QuotedCommand(ToolPathOf(exeDir, kHubToolName), " " + std::string(params));
  return RunTool(commandLine, false, ToolRunSettings{DriverDirOf(exeDir, true), false, {}});
}

LauncherExit RunLauncher(std::string_view exeDir, const std::function<void()>& beforeMessage) {
  const auto show = [&](auto&& showBox, std::string_view text) {
    if (beforeMessage) beforeMessage();
    SetApplicationTitle(ToQString(kLauncherTitle));
    showBox(ToQString(text));
  };
  std::string command;
  try {
    command = ReadHubCommand(*OpenSettingsStore());
  } catch (const std::exception& error) {
    show(ShowErrorBox, error.what());
    return LauncherExit::StoreFailed;
  }
  if (command.empty()) return LauncherExit::Ok;
  if (StartHub(exeDir, command) != 0) {
    show(ShowPlainMessage, kHubNotStartedMessage);
    return LauncherExit::HubNotStarted;
  }
  return LauncherExit::Ok;
}

}  // namespace brisko
