/*
 * Forks a child that locks the file and then stops itself, still holding the lock. A byte through
 * a pipe tells the parent that the lock is taken, and waitpid that the child has stopped.
 * ReturnsWithin() runs the waiter on the calling thread while a watchdog stands by to kill the
 * holder.
 */
#include "StoppedLockHolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <future>
#include <stdexcept>
#include <thread>

#include "UniqueFd.h"

namespace brisko::test {

StoppedLockHolder::StoppedLockHolder(const std::string& path) {
  Pipe told = MakePipe();
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("cannot fork a lock holder");
  if (pid_ == 0) {
    // Only async-signal-safe calls: the test process may have threads.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) ::_exit(1);
    if (::write(told.write.get(), "x", 1) != 1) ::_exit(1);
    ::raise(SIGSTOP);
    ::_exit(0);
  }
  // With our write end open, the read below would never see end of file if the child died before
  // writing.
  told.write.Reset();
  char byte = 0;
  int status = 0;
  if (::read(told.read.get(), &byte, 1) != 1 || ::waitpid(pid_, &status, WUNTRACED) != pid_ || !WIFSTOPPED(status)) {
    throw std::runtime_error("the lock holder did not take the lock on " + path + " and stop");
  }
}

StoppedLockHolder::~StoppedLockHolder() {
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

bool StoppedLockHolder::ReturnsWithin(const std::function<void()>& waiter, std::chrono::seconds limit) const {
  std::promise<void> returned;
  std::atomic<bool> killed = false;
  std::thread watchdog([&, done = returned.get_future()] {
    if (done.wait_for(limit) == std::future_status::ready) return;
    killed = true;
    ::kill(pid_, SIGKILL);
  });
  try {
    waiter();
  } catch (...) {
    // Joined on this path too, as destroying a joinable thread ends the process.
    returned.set_value();
    watchdog.join();
    throw;
  }
  returned.set_value();
  watchdog.join();
  // After false the holder is dead, so later calls find the lock free.
  return !killed;
}

}  // namespace brisko::test
