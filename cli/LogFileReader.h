#pragma once
// The hub's log file as "brisko log" reads it: its last lines, across the
// older half that the hub moved aside (HubLog.h), and what the hub writes
// from then on.
//
// The hub writes each line whole, with its time first. Following costs
// nothing while the hub is quiet: the reader sleeps in inotify on the
// folder until the file grows or is moved aside and begun afresh.

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace brisko::cli {

class LogFileReader {
 public:
  // The log at `path`; its older half is "<path>.1".
  explicit LogFileReader(std::string path);

  // The last `count` lines of the older half and the log, oldest first.
  // Missing files count as empty; throws std::system_error "cannot read
  // <file>: <OS text>" for one that cannot be read.
  std::vector<std::string> LastLines(std::size_t count) const;

  // Writes to `out` what is added to the log from now on, also after the
  // hub has moved it aside, until the process is interrupted. Throws
  // std::system_error "cannot watch <folder>: <OS text>" when the folder
  // cannot be watched.
  [[noreturn]] void Follow(std::ostream& out) const;

 private:
  std::string path_;
};

}  // namespace brisko::cli
