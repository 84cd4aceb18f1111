#pragma once
// The launcher's failure boxes, for the message program LauncherMessage.

#include <string_view>

#include "Launcher.h"

namespace brisko {

// Shows `text` captioned "Launcher" in the plain message window or the
// standard error box, as `kind` says, and returns once it is closed. Goes
// through the message seam of Messages.h: a widget application object must
// exist, or a handler be installed.
void ShowLauncherBox(MessageKind kind, std::string_view text);

}  // namespace brisko
