#pragma once
// The port-pair tool: carries out one command on the pair state file.
//
// install of pair n replaces a pair n left over from a bridge that is gone
// (the manager installs n only when its slot is free, so refusing would
// block every later add); install and change refuse a port name that
// another pair carries; change needs the pair; remove of a missing pair
// succeeds, as the pair is gone either way.

#include <ostream>
#include <string>
#include <vector>

#include "PairStore.h"

namespace brisko::pairs {

// `args` excludes the program name. Writes the output of list, --help and
// --version to `out`, and one line per failure to `err`; returns the exit
// code (a PairsExit value).
int RunPairsTool(const std::vector<std::string>& args, const PairStore& store, std::ostream& out, std::ostream& err);

}  // namespace brisko::pairs
