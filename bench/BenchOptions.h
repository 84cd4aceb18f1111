#pragma once
// The benchmark's command line.

#include <string>
#include <vector>

#include "BenchContext.h"

namespace brisko::bench {

// Reads the arguments (without the program name) over `settings`, the
// defaults. Throws std::invalid_argument with a one-line reason for anything
// unknown.
BenchSettings ParseBenchOptions(const std::vector<std::string>& args, BenchSettings settings);

extern const char* const kBenchUsage;

}  // namespace brisko::bench
