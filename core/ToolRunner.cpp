#include "ToolRunner.h"

namespace brisko {

// Placeholder until the runner lands.
ExitCode RunTool(std::string_view, bool, const ToolRunSettings&) { return kToolNotStarted; }

}  // namespace brisko
