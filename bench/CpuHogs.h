#pragma once
// The machine loaded on purpose: while a CpuHogs lives, one hog process
// (HogTool.cpp) spins on each of the given CPUs, pinned there, at the same
// priority as everything else, so that a relay, its kernel work and the
// benchmark each get about half a CPU wherever they run. The owner ends
// and reaps every hog.

#include <filesystem>
#include <vector>

#include "ChildProcess.h"

namespace brisko::bench {

class CpuHogs {
 public:
  // Throws std::system_error when a hog cannot be started (those started are ended).
  CpuHogs(const std::filesystem::path& program, const std::vector<int>& cpus);

 private:
  std::vector<ChildProcess> hogs_;
};

}  // namespace brisko::bench
