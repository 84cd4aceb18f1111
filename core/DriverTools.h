#pragma once
// Where the outside tools live, what they are called on this platform, and
// how their exit codes are read.
//
// Both programs find the tools in the folder "driver" beside their own
// executable. On Windows these are the port driver's setup tool and hub; on
// Linux they are our own port-pair tool and hub.

#include <cstdint>
#include <string>
#include <string_view>

namespace brisko {

inline constexpr std::string_view kPortPairToolName = "brisko-pairs";
inline constexpr std::string_view kHubToolName = "brisko-hub";
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kDriverFolderName = "driver";

// Exit codes are 32-bit values; this one means "not started" or "exit code
// not available" (a tool that exits with it cannot be told apart).
using ExitCode = std::uint32_t;
inline constexpr ExitCode kToolNotStarted = 999;

// A run of a tool: its exit code, and when it has none, why ("cannot start
// <path>: No such file or directory", "killed by signal 9"). A tool that
// ended with an exit code other than 0 has the end of what it wrote on
// standard error as `reason` (when its output was not shown), else "".
struct ToolResult {
  ExitCode code = kToolNotStarted;
  std::string reason;
};

// The folder of the running executable, from its real path (symlinks resolved).
// Throws std::system_error when it cannot be read.
std::string ExecutableDir();

// `exeDir` + separator + "driver"; with `trailingSeparator`, one more separator.
std::string DriverDirOf(std::string_view exeDir, bool trailingSeparator = false);

// The full path of a tool in the driver folder of `exeDir`.
std::string ToolPathOf(std::string_view exeDir, std::string_view toolName);

// A tool's command line: its path in double quotes, then `arguments` as given
// (callers include the separating blank where the format has one).
std::string QuotedCommand(std::string_view toolPath, std::string_view arguments);

// How the flows read the port-pair tool's exit codes.
constexpr bool InstallSucceeded(ExitCode code) { return code == 0; }
constexpr bool ChangeSucceeded(ExitCode code) { return code == 0; }
constexpr bool RemoveSucceeded(ExitCode code) { return code < 10; }

}  // namespace brisko
