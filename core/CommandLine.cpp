#include "CommandLine.h"

namespace brisko {

// Placeholder until the runner lands.
std::vector<std::string> SplitCommandLine(std::string_view) { return {}; }

}  // namespace brisko
