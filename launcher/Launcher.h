#pragma once
// The launcher's one run: start the hub again with the command that the
// manager last started, then end. A hub that serves this user's ports
// already is not started beside: when it runs that command, nothing is
// done; else it is asked to run it in place (HubApply.h).
//
// Windowless, and kept free of Qt's GUI libraries so that it starts fast:
// only a failure brings up a window, through the message program beside the
// launcher (FailureMessage.h).

#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string_view>

#include "HubStart.h"

namespace brisko {

// What the exit status tells whoever started the launcher.
enum class LauncherExit : int {
  Ok = 0,             // the hub confirmed that it serves, or no command was stored
  HubNotStarted = 1,  // the hub could not be started, refused, or ended or stayed silent before it confirmed
  StoreFailed = 2,    // the stored command could not be read
};

// The box a failure is shown in: the plain message window, or the standard
// error box (its text gains a closing full stop by the box's rule).
enum class MessageKind { Plain, Error };

inline constexpr std::string_view kLauncherTitle = "Launcher";
inline constexpr std::string_view kHubNotStartedMessage = "Unable to start Brisko Bridges!";

// Shows a failure of the run: a box, or a line on standard error.
using ShowFailure = std::function<void(MessageKind kind, std::string_view text)>;

// Answers --help and --version (whichever comes first) on `out`; nullopt
// when there is neither and the run goes on. Every other argument is
// ignored: the launcher reads none, and autostart entries or service
// managers may pass some.
std::optional<LauncherExit> AnswerArguments(std::span<char* const> arguments, std::ostream& out);

// The hub of the driver folder beside `exeDir`, started with one blank and
// `params` behind its quoted path, in the driver folder written with a
// trailing separator, output hidden, and awaited until it confirms or
// refuses, for at most kHubReadyBound (HubStart.h). NotStarted also when
// `exeDir` is empty.
HubStart StartHub(std::string_view exeDir, std::string_view params);

// Has the command `params` served: nothing to do (Started) when the hub
// that serves this user's ports runs it already; applied in place when
// that hub runs another; else a hub started as by StartHub (also when the
// running hub takes no changes: it then refuses, as a second hub does).
HubStart ServeCommand(std::string_view exeDir, std::string_view params);

// Reads the stored command and, when it is not empty, has it served (ServeCommand).
// A start that the hub does not confirm is handed to `showFailure` as the
// plain message "Unable to start Brisko Bridges!" with the reason on a line
// of its own below, a store that cannot be read as an error with the store's
// text; it is called at most once, and never on success.
LauncherExit RunLauncher(std::string_view exeDir, const ShowFailure& showFailure);

}  // namespace brisko
