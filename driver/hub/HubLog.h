#pragma once
// The hub's log: one line per event, to stderr and to a size-bounded file.
//
// The file lives in the state folder; when it would outgrow its bound it is
// moved aside to "<file>.1" (replacing the older one) and begun afresh, so
// the log never takes more than twice the bound.
//
// Events are always written. Only an error that a subject (a bridge) meets
// again and again is held back: a repeatable line that is the same as the
// subject's last one, within the quiet period, is counted instead of
// written. The count is told on that same line: when it is shown again
// after the quiet period, or, on a line of its own, before the subject's
// next other line, so a count never stands beside a different message and
// a change is never hidden. A server that refuses every reconnect for a day
// fills no disk.
//
// The log, its older half and the state folder are written only where they
// are ours (SafeFile.h): a link or another user's file in their place is
// refused with a line on stderr, and the hub goes on logging to stderr only.
// Control characters from outside (a host name, an OS error text) are
// written escaped (PrintableText.h), so every event stays one line.
//
// Writing never waits for standard error's reader: its lines go through a
// bounded queue (StderrQueue.h), and a reader that stalls loses lines
// there, counted on a line of their own, never the bridges' turn. The file
// is written at once.

#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "SafeFile.h"
#include "StderrQueue.h"
#include "UniqueFd.h"

namespace brisko::hub {

class HubLog {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::size_t kDefaultBound = 1 << 20;
  static constexpr std::chrono::seconds kQuietPeriod{60};

  // `filePath` empty: stderr only. A file that cannot be opened, or moved
  // aside, is reported on stderr once and left out from then on. Each line
  // is "<time> <program>: <text>". `stderrFd`: where "stderr" is, standard
  // error unless a test says otherwise.
  explicit HubLog(const std::string& filePath, std::size_t bound = kDefaultBound, std::string program = "brisko-hub",
                  int stderrFd = 2);

  // Writes `text` as one line.
  void Write(const std::string& text);
  // Writes "<subject>: <text>", after the count of the subject's held-back repeats.
  void Write(const std::string& subject, const std::string& text);
  // Writes "<subject>: <text><detail>", unless `text` is the subject's last
  // repeatable line, written less than the quiet period ago: that is held
  // back and counted. `detail` (a retry time, say) does not make a line differ.
  void WriteRepeatable(const std::string& subject, const std::string& text, const std::string& detail = {});

  // Seam for tests: the clock that the quiet period is measured with.
  void SetClock(std::function<Clock::time_point()> now) { now_ = std::move(now); }

 private:
  // A subject's last repeatable line.
  struct Repeat {
    std::string line;
    Clock::time_point shownAt;
    unsigned heldBack = 0;
  };

  void EndRepeats(const std::string& subject);
  void Emit(std::string_view line);
  void OpenFile();
  void MoveAside();
  void LeaveFileOut(const std::exception& error);

  std::string program_;
  std::string fileName_;
  std::string folderPath_;
  std::size_t bound_;
  std::optional<OwnFolder> folder_;
  UniqueFd file_;
  std::size_t fileSize_ = 0;
  std::map<std::string, Repeat, std::less<>> repeats_;  // by subject
  std::function<Clock::time_point()> now_ = [] { return Clock::now(); };
  StderrQueue stderr_;
};

}  // namespace brisko::hub
