#pragma once
// The launcher's one run: start the hub again with the command that the
// manager last started, then end.
//
// Windowless: it makes a GUI application object only when it has a message
// to show and a display to show it on; without one, the message goes to
// standard error (login scripts, user services).

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "DriverTools.h"

namespace brisko {

// What the exit status tells whoever started the launcher.
enum class LauncherExit : int {
  Ok = 0,             // the hub was started, or no command was stored
  HubNotStarted = 1,  // the hub program could not be started
  StoreFailed = 2,    // the stored command could not be read
  UsageError = 64,    // an argument other than --help or --version
};

inline constexpr std::string_view kLauncherTitle = "Launcher";
inline constexpr std::string_view kHubNotStartedMessage = "Unable to start Brisko Bridges!";

// Answers --help and --version on `out`, and an unknown argument with the
// usage on `err`; nullopt when there are no arguments and the run goes on.
std::optional<LauncherExit> AnswerArguments(std::span<char* const> arguments, std::ostream& out, std::ostream& err);

// The hub of the driver folder beside `exeDir`, started with one blank and
// `params` behind its quoted path, in the driver folder written with a
// trailing separator, output hidden, not waited for. 0 once it runs,
// kToolNotStarted when it could not be started (also when `exeDir` is empty).
ExitCode StartHub(std::string_view exeDir, std::string_view params);

// Reads the stored command and, when it is not empty, starts the hub with it.
// A failure is shown in the plain message window (caption "Launcher") or,
// when the store cannot be read, in the standard error box; `beforeMessage`
// runs first, to make the GUI application object if a display exists.
LauncherExit RunLauncher(std::string_view exeDir, const std::function<void()>& beforeMessage);

}  // namespace brisko
