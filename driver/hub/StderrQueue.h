#pragma once
// Lines for standard error, written beside the event loop so that a reader
// that stops reading never stops the bridges.
//
// Standard error may be a pipe that nobody reads, or a terminal whose
// output the user stopped with Ctrl-S: a write there waits, and the hub
// relays on one thread. So Put() only queues the line; a writer thread of
// its own waits in write(2) instead. The queue is bounded: a line that
// would pass the bound is dropped and counted, and once the queue has
// drained the writer tells the count on a line of its own (`note`), so a
// gap in the log is never silent.
//
// The writer starts with the first line put, not before: a process that
// forks a child (the hub its port keeper) does so while it has one thread,
// before it logs anything. At destruction the writer has `drainBound` to
// put out what is queued; a reader that is still stalled then is left
// with it (the thread is let go, and ends with the process).

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace brisko::hub {

class StderrQueue {
 public:
  static constexpr std::size_t kDefaultBound = std::size_t{64} * 1024;
  static constexpr std::chrono::milliseconds kDefaultDrainBound{1000};

  // The line that tells how many lines were dropped, with its line feed.
  using Note = std::function<std::string(std::uint64_t dropped)>;

  // Writes to `fd`, which stays the caller's (standard error by default).
  explicit StderrQueue(Note note, int fd = 2, std::size_t bound = kDefaultBound,
                       std::chrono::milliseconds drainBound = kDefaultDrainBound);
  StderrQueue(const StderrQueue&) = delete;
  StderrQueue& operator=(const StderrQueue&) = delete;
  ~StderrQueue();

  // Queues `line` (its line feed included) and returns at once.
  void Put(std::string line);

 private:
  struct Shared;

  std::shared_ptr<Shared> shared_;
  std::thread writer_;
  const std::chrono::milliseconds drainBound_;
};

}  // namespace brisko::hub
