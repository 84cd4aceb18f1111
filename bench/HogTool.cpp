// A CPU hog for the benchmark's loaded rounds: it spins in user space, with
// no system call, until a signal ends it. The benchmark starts one pinned to
// each CPU and ends them itself (CpuHogs); a benchmark that is killed cannot,
// so each hog also ends with the process that started it, whose pid it is
// given: without that, a killed run left a hog spinning on every CPU.

#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) return 1;
  // The starter may have ended before the line above.
  if (::getppid() != static_cast<pid_t>(std::stol(argv[1]))) return 0;
  // volatile: the loop must stay, and stay busy.
  volatile unsigned long spins = 0;
  for (;;) spins = spins + 1;
}
