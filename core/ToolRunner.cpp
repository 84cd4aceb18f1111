#include "ToolRunner.h"

#include <system_error>

#include "CommandLine.h"
#include "Spawn.h"

namespace brisko {

ExitCode RunTool(std::string_view commandLine, bool wait, const ToolRunSettings& settings) {
  const SpawnRequest request{SplitCommandLine(commandLine), settings.workingDir, settings.showOutput};
  try {
    if (!wait) {
      SpawnDetached(request);
      return 0;
    }
    const ProcessEnd end = SpawnAndWait(request, settings.onWait);
    // A killed tool has no exit code.
    return end.killed ? kToolNotStarted : static_cast<ExitCode>(end.code);
  } catch (const std::system_error&) {
    // The callers report a tool that did not start in their own words.
    return kToolNotStarted;
  }
}

}  // namespace brisko
