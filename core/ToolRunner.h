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

// Splits `commandLine` (SplitCommandLine), and starts its first item with the
// rest as arguments, in a process group of its own, never through a shell.
// wait=true: waits without a time limit and returns the exit status, or
// kToolNotStarted when it could not be started or was killed by a signal.
// wait=false: the tool is detached (it outlives the caller and is never its
// zombie); returns 0 once it has been executed, kToolNotStarted otherwise.
ExitCode RunTool(std::string_view commandLine, bool wait, const ToolRunSettings& settings);

// As RunTool, with the reason why a tool has no exit code.
ToolResult RunToolWithReason(std::string_view commandLine, bool wait, const ToolRunSettings& settings);

}  // namespace brisko
