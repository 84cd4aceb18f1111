#include "StderrQueue.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

#include "DescriptorIo.h"

namespace brisko::hub {

// What the caller and the writer share. The writer holds it too, so a
// writer that is let go at destruction never reaches freed memory.
struct StderrQueue::Shared {
  Shared(Note told, int into, std::size_t most) : note(std::move(told)), fd(into), bound(most) {}

  // Writes until told to stop with nothing left to write.
  void Run();

  const Note note;
  const int fd;
  const std::size_t bound;

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::string> lines;  // under `mutex`, as are the fields below
  std::size_t queuedBytes = 0;
  std::uint64_t dropped = 0;
  bool writing = false;  // the writer holds lines taken from the queue
  bool stopping = false;
};

void StderrQueue::Shared::Run() {
  std::unique_lock lock(mutex);
  for (;;) {
    changed.wait(lock, [this] { return !lines.empty() || dropped > 0 || stopping; });
    if (lines.empty() && dropped == 0) return;
    std::deque<std::string> taken = std::exchange(lines, {});
    queuedBytes = 0;
    // The count goes out after the lines that were queued beside the drops.
    const std::uint64_t told = std::exchange(dropped, 0);
    writing = true;
    lock.unlock();
    for (const std::string& line : taken) WriteAll(fd, line);
    if (told > 0) WriteAll(fd, note(told));
    lock.lock();
    writing = false;
    changed.notify_all();
  }
}

StderrQueue::StderrQueue(Note note, int fd, std::size_t bound, std::chrono::milliseconds drainBound)
    : shared_(std::make_shared<Shared>(std::move(note), fd, bound)), drainBound_(drainBound) {}

StderrQueue::~StderrQueue() {
  if (!writer_.joinable()) return;
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->changed.notify_all();
  const bool drained = shared_->changed.wait_for(
      lock, drainBound_, [this] { return shared_->lines.empty() && shared_->dropped == 0 && !shared_->writing; });
  lock.unlock();
  if (drained) {
    writer_.join();
  } else {
    writer_.detach();
  }
}

void StderrQueue::Put(std::string line) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->queuedBytes + line.size() > shared_->bound) {
    ++shared_->dropped;
    return;
  }
  shared_->queuedBytes += line.size();
  shared_->lines.push_back(std::move(line));
  if (!writer_.joinable()) writer_ = std::thread([shared = shared_] { shared->Run(); });
  shared_->changed.notify_all();
}

}  // namespace brisko::hub
