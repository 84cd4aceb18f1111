#pragma once
// Where the launcher's failures are shown.
//
// The boxes need Qt's GUI libraries, and merely linking those made every
// start of the launcher several times slower, also the starts that show
// nothing. So the boxes live in a small program of their own,
// LauncherMessage, beside the launcher, which is run only when a failure
// must be shown on a display.

#include <optional>
#include <ostream>
#include <string_view>

#include "Launcher.h"

namespace brisko {

inline constexpr std::string_view kMessageProgramName = "LauncherMessage";

// The argument that names `kind` to the message program ("plain", "error"),
// and the kind an argument names.
std::string_view MessageKindArgument(MessageKind kind);
std::optional<MessageKind> MessageKindOf(std::string_view argument);

// The failure as a line on `err`: "Launcher: <text>", the text of an error
// with the standard error box's closing full stop.
void WriteFailure(std::ostream& err, MessageKind kind, std::string_view text);

// Runs the message program found beside the launcher in `exeDir` (never one
// from a search path) as "LauncherMessage <kind> <text>" and waits until the
// user has closed its box. When it cannot be started or does not end with
// status 0, says so on `err` and writes the failure there too, so that it is
// never lost. Where it is not installed (the desktop package is not), the
// failure goes to `err` alone, as without a display.
void ShowFailureWindow(std::string_view exeDir, MessageKind kind, std::string_view text, std::ostream& err);

}  // namespace brisko
