#pragma once
// Where a process's standard error may stall: a pipe that nobody reads, a
// terminal whose output was stopped as Ctrl-S stops it. The writer's end
// goes to the process under test; the test reads the other end once it
// calls `resume`.

#include <functional>

#include "UniqueFd.h"

namespace brisko::test {

struct StalledReader {
  UniqueFd writeEnd;
  UniqueFd readEnd;
  std::function<void()> resume = [] {};
};

StalledReader UnreadPipe();
// Raw, so that lines arrive as they were written; the first write there waits.
StalledReader StoppedTerminal();

}  // namespace brisko::test
