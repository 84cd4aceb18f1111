#pragma once
// The port-pair tool: carries out one command on the pair state file.
//
// Every command but --help and --version ends by bringing the ports in
// step with the pairs (the port keeper's reconcile, KeeperClient.h), so
// that the ports agree with the file again after a crash of anything.
//
// install of pair n replaces a pair n left over from a bridge that is gone
// (the manager installs n only when its slot is free, so refusing would
// block every later add); install and change refuse a port name that
// another pair carries; change needs the pair; remove of a missing pair
// succeeds, as the pair is gone either way.

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "PairStore.h"

namespace brisko::pairs {

// Brings the ports in step with `pairs`, the pairs just stored. Throws
// std::runtime_error saying why it could not.
using PortsInStep = std::function<void(const std::vector<PortPair>& pairs)>;

// `args` excludes the program name. Writes the output of list, --help and
// --version to `out`, and one line per failure to `err`; returns the exit
// code (a PairsExit value).
int RunPairsTool(const std::vector<std::string>& args, const PairStore& store, const PortsInStep& inStep,
                 std::ostream& out, std::ostream& err);

// The keeper of this user's ports folder reconciles; it is started for
// pairs to keep, and with none left only asked if it serves.
void KeeperInStep(const std::vector<PortPair>& pairs);

}  // namespace brisko::pairs
