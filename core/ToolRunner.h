#pragma once
// Running an outside tool from its command-line text.

#include <functional>
#include <string>
#include <string_view>

#include "DriverTools.h"

namespace brisko {

struct ToolRunSettings {
  std::string workingDir;  // the driver folder, with or without a trailing separator
  // Off: the tool's standard input, output and error go to /dev/null (there is
  // no tool window to hide). On: they are inherited from the caller.
  bool showOutput = false;
  // Called with true before a wait begins and with false when it ends, so a
  // GUI can show its busy cursor; may be empty.
  std::function<void(bool)> onWait;
};

// Splits `commandLine` (SplitCommandLine), starts its first item with the
// rest as arguments, in a process group of its own, never through a shell,
// and waits for its end without a time limit. The exit status, or
// kToolNotStarted when it could not be started or was killed by a signal;
// with the reason when there is one: why it did not start, the signal, or
// the end of what a failed tool wrote on standard error.
ToolResult RunTool(std::string_view commandLine, const ToolRunSettings& settings);

}  // namespace brisko
