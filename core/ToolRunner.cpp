#include "ToolRunner.h"

#include <system_error>

#include "CommandLine.h"
#include "Spawn.h"

namespace brisko {

ExitCode RunTool(std::string_view commandLine, bool wait, const ToolRunSettings& settings) {
  return RunToolWithReason(commandLine, wait, settings).code;
}

ToolResult RunToolWithReason(std::string_view commandLine, bool wait, const ToolRunSettings& settings) {
  const SpawnRequest request{SplitCommandLine(commandLine), settings.workingDir, settings.showOutput};
  try {
    if (!wait) {
      SpawnDetached(request);
      return {0, {}};
    }
    const ProcessEnd end = SpawnAndWait(request, settings.onWait);
    // A killed tool has no exit code.
    if (end.killed) return {kToolNotStarted, "killed by signal " + std::to_string(end.code)};
    return {static_cast<ExitCode>(end.code), {}};
  } catch (const std::system_error& error) {
    // The callers report a tool that did not start in their own words, and
    // may add this reason.
    return {kToolNotStarted, error.what()};
  }
}

}  // namespace brisko
