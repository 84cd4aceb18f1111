#pragma once
// brisko's command line: the subcommands list, add, edit, remove, start,
// stop and status, each a flow of the manager (or the manager's list) run
// on the same store, with the manager's words on stderr; and apply, with
// add, edit and remove --live, which change the running bridges in place.

#include "CliSession.h"

namespace brisko::cli {

// Runs the command line `argv` (program name first) and returns the exit
// status (CliExit.h); --help and --version answer on `streams.out`.
int RunBrisko(int argc, const char* const* argv, const CliStreams& streams);

}  // namespace brisko::cli
