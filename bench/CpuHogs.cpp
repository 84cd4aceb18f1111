#include "CpuHogs.h"

#include <unistd.h>

#include <string>
#include <thread>

namespace brisko::bench {

CpuHogs::CpuHogs(const std::filesystem::path& program, const std::vector<int>& cpus) {
  for (const int cpu : cpus) {
    ChildOptions options;
    options.cpu = cpu;
    hogs_.emplace_back(std::vector<std::string>{program.string(), std::to_string(::getpid())}, options);
  }
  // A new process may wait for its first time slice; the figures start once every hog spins.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

}  // namespace brisko::bench
