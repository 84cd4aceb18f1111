// A CPU hog for the benchmark's loaded rounds: it spins in user space, with
// no system call, until a signal ends it. The benchmark starts one pinned to
// each CPU and ends them itself (CpuHogs).

int main() {
  // volatile: the loop must stay, and stay busy.
  volatile unsigned long spins = 0;
  for (;;) spins = spins + 1;
}
