#pragma once
// A process that holds the flock() lock on a file and is stopped (as a
// program suspended with Ctrl-Z would be), for the tests of the bounded lock
// wait; killed and reaped when the object goes.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>

namespace brisko::test {

class StoppedLockHolder {
 public:
  // Returns once the holder holds the lock on `path` (created 0600 when
  // missing) and is stopped. Throws std::runtime_error when it cannot.
  explicit StoppedLockHolder(const std::string& path);
  ~StoppedLockHolder();
  StoppedLockHolder(const StoppedLockHolder&) = delete;
  StoppedLockHolder& operator=(const StoppedLockHolder&) = delete;

  pid_t pid() const { return pid_; }

  // Runs `waiter`, which waits for the lock. When it has not returned
  // within `limit` (its wait is not bounded), the holder is killed, which
  // frees the lock and lets it return. False then: a failure, not a hang.
  bool ReturnsWithin(const std::function<void()>& waiter, std::chrono::seconds limit) const;

 private:
  pid_t pid_ = -1;
};

}  // namespace brisko::test
