// The hub's log file under a test clock: repeats held back and counted,
// control characters escaped, the size bound kept by moving the file aside;
// standard error that nobody reads never holds up a writer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HubLog.h"
#include "ReadToEnd.h"
#include "StagedInstall.h"
#include "StalledReader.h"

namespace brisko::hub {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The events of a log file, without their time stamps.
std::vector<std::string> Events(const fs::path& file) {
  // A file that does not exist gives an empty list, because the first getline already fails.
  std::ifstream in(file);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) {
    // The prefix is 12 characters long, so the event starts at start + 12 and the time stamp
    // before it is cut off. A line without the prefix stays in the list under a mark, so a
    // comparison with the expected events fails on it rather than passing it over.
    const std::size_t start = line.find("brisko-hub: ");
    events.push_back(start == std::string::npos ? "<no event>: " + line : line.substr(start + 12));
  }
  return events;
}

// Each test has a staged install of its own, and for a log given to Use() time moves only when the
// test assigns `now`.
class HubLogTest : public testing::Test {
 protected:
  test::StagedInstall stage;
  fs::path file = stage.stateDir() / "brisko" / "hub.log";
  HubLog::Clock::time_point now{1h};

  void Use(HubLog& log) {
    // The lambda reads `now` through the fixture at each call, so a later assignment moves the
    // log's time without another SetClock. The log must not be used after the fixture is gone.
    log.SetClock([this] { return now; });
  }
};

// One step of a subject's log: a repeatable line (an error met again) or
// an event, which is always written.
struct Step {
  // Counted from the start of the row, not from the step before.
  std::chrono::seconds at;
  std::string subject;
  std::string text;
  bool repeatable;
  // Handed to WriteRepeatable apart from the text, since it must not count when two lines are
  // compared.
  std::string detail;
};

Step Error(std::chrono::seconds at, const std::string& subject, const std::string& text,
           const std::string& detail = {}) {
  return Step{at, subject, text, true, detail};
}

Step Event(std::chrono::seconds at, const std::string& subject, const std::string& text) {
  return Step{at, subject, text, false, {}};
}

struct RepeatCase {
  std::string name;
  std::vector<Step> steps;
  // The whole file in order: a line too many fails the row just as a missing one does.
  std::vector<std::string> events;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure
// instead of the bytes of the struct.
void PrintTo(const RepeatCase& row, std::ostream* out) { *out << row.name; }

const std::string kRefused = "cannot connect to 127.0.0.1:9: Connection refused";
const std::string kLost = "connection to 127.0.0.1:9 lost: closed by the server";

class HubLogRepeats : public HubLogTest, public testing::WithParamInterface<RepeatCase> {};

// Plays the steps against one log and compares the file while that log is still open, so every
// expected line must have reached the file by then, without help from the destructor.
TEST_P(HubLogRepeats, HoldsBackOnlyTheSameErrorAndTellsTheCountOnThatLine) {
  const RepeatCase& row = GetParam();
  HubLog log(file.string());
  Use(log);
  const HubLog::Clock::time_point start = now;
  for (const Step& step : row.steps) {
    // Set before the write, so that the log sees the step's own time.
    now = start + step.at;
    if (step.repeatable) {
      log.WriteRepeatable(step.subject, step.text, step.detail);
    } else {
      log.Write(step.subject, step.text);
    }
  }
  EXPECT_EQ(Events(file), row.events);
}

// In the first row the error is written at 0s, held back at 10s and 59s, and shown at 60s with
// "repeated 2 more times"; the one at 61s is held back and told at 200s as 1. So the quiet period
// ends at 60s, counted from the last line shown. In the rows where a change or another error comes
// sooner, the count goes out first, on a line with the old text. In the last row that line carries
// no detail, although both errors had one.
INSTANTIATE_TEST_SUITE_P(
    Rows, HubLogRepeats,
    testing::Values(
        RepeatCase{"repeats_within_the_quiet_period_are_counted_and_told_when_shown_again",
                   {Error(0s, "COM1", kRefused), Error(10s, "COM1", kRefused),
                    Event(20s, "COM2", "opened by a program"), Error(59s, "COM1", kRefused),
                    Error(60s, "COM1", kRefused), Error(61s, "COM1", kRefused), Error(200s, "COM1", kRefused)},
                   {"COM1: " + kRefused, "COM2: opened by a program", "COM1: " + kRefused + " (repeated 2 more times)",
                    "COM1: " + kRefused + " (repeated 1 more times)"}},
        RepeatCase{
            "a_change_is_written_at_once_after_the_count_on_a_line_of_its_own",
            {Error(0s, "COM1", kRefused), Error(1s, "COM1", kRefused), Error(2s, "COM1", kRefused),
             Event(3s, "COM1", "connected to 127.0.0.1:9")},
            {"COM1: " + kRefused, "COM1: " + kRefused + " (repeated 2 more times)", "COM1: connected to 127.0.0.1:9"}},
        RepeatCase{"the_same_event_twice_is_written_twice",
                   {Event(0s, "COM1", "connected to 127.0.0.1:9"), Event(1s, "COM1", "connected to 127.0.0.1:9")},
                   {"COM1: connected to 127.0.0.1:9", "COM1: connected to 127.0.0.1:9"}},
        RepeatCase{"another_error_is_written_at_once_and_the_count_stays_with_its_own_line",
                   {Error(0s, "COM1", kRefused), Error(1s, "COM1", kRefused), Error(2s, "COM1", kLost)},
                   {"COM1: " + kRefused, "COM1: " + kRefused + " (repeated 1 more times)", "COM1: " + kLost}},
        RepeatCase{
            "an_error_after_a_change_starts_afresh",
            {Error(0s, "COM1", kRefused), Event(1s, "COM1", "connected to 127.0.0.1:9"), Error(2s, "COM1", kRefused)},
            {"COM1: " + kRefused, "COM1: connected to 127.0.0.1:9", "COM1: " + kRefused}},
        RepeatCase{"another_subject_neither_ends_nor_takes_the_count",
                   {Error(0s, "COM1", kRefused), Error(1s, "COM1", kRefused), Error(2s, "COM2", kRefused),
                    Event(3s, "COM2", "opened by a program"), Event(4s, "COM1", "connected to 127.0.0.1:9")},
                   {"COM1: " + kRefused, "COM2: " + kRefused, "COM2: opened by a program",
                    "COM1: " + kRefused + " (repeated 1 more times)", "COM1: connected to 127.0.0.1:9"}},
        RepeatCase{"the_detail_is_shown_but_does_not_make_a_line_differ",
                   {Error(0s, "COM1", kRefused, "; refused (next try at 10:00:08)"),
                    Error(8s, "COM1", kRefused, "; refused (next try at 10:00:16)"),
                    Event(9s, "COM1", "connected to 127.0.0.1:9")},
                   {"COM1: " + kRefused + "; refused (next try at 10:00:08)",
                    "COM1: " + kRefused + " (repeated 1 more times)", "COM1: connected to 127.0.0.1:9"}}),
    [](const auto& row) { return row.param.name; });

// An unescaped line feed would split the event and Events() would return two entries, so comparing
// with a single one also proves that outside text cannot start a line of its own. Each control
// character becomes a backslash, an x and two upper-case hex digits: the line feed turns into
// \x0A.
TEST_F(HubLogTest, WritesControlCharactersFromOutsideEscaped) {
  HubLog log(file.string());
  Use(log);
  log.Write("COM1: cannot resolve dev\nice\r: \x1b[2Jgone\x7f");
  EXPECT_EQ(Events(file), std::vector<std::string>{"COM1: cannot resolve dev\\x0Aice\\x0D: \\x1B[2Jgone\\x7F"});
}

TEST_F(HubLogTest, MovesTheFileAsideAtItsBound) {
  // Small enough that 20 short events do not fit, so the file has to be moved at least once.
  constexpr std::size_t kBound = 400;
  HubLog log(file.string(), kBound);
  Use(log);
  for (int n = 0; n < 20; ++n) log.Write("COM1: event " + std::to_string(n));
  const auto older = Events(file.string() + ".1");
  const auto newer = Events(file);
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  EXPECT_EQ(newer.back(), "COM1: event 19");
  // The two files must join without a gap: if the newer one holds 5 events, 15 to 19, the older
  // one has to end with event 19 - 5 = 14. How far back the older file reaches is left open, as a
  // further move replaces it.
  EXPECT_EQ(older.back(), "COM1: event " + std::to_string(19 - newer.size()));
  EXPECT_LE(fs::file_size(file), kBound);
  EXPECT_LE(fs::file_size(file.string() + ".1"), kBound);
}

// The place the full file would move to is taken by a symbolic link. The log must neither replace
// the link nor write through it, and must still keep its bound.
TEST_F(HubLogTest, StopsWritingTheFileRatherThanReplaceALinkAtItsOlderHalf) {
  constexpr std::size_t kBound = 400;
  const fs::path outside = stage.root() / "outside";
  // The temporary stream closes at the end of the statement, so the text is on disk before the log
  // starts.
  std::ofstream(outside) << "not ours\n";
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file.string() + ".1");
  HubLog log(file.string(), kBound);
  Use(log);
  for (int n = 0; n < 20; ++n) log.Write("COM1: event " + std::to_string(n));
  // symlink_status looks at the link itself; status would follow it and report the plain file
  // behind it.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file.string() + ".1")));
  // The line lacks the log's prefix, so Events() marks it; any log line written through the link
  // would show up as a further entry.
  EXPECT_EQ(Events(outside), std::vector<std::string>{"<no event>: not ours"});
  EXPECT_LE(fs::file_size(file), kBound) << "the bound holds although the file could not be moved aside";
}

struct StallCase {
  std::string name;
  // A factory rather than a reader, so that the descriptors are opened in the test body and not
  // while the table is built.
  std::function<test::StalledReader()> make;
};

void PrintTo(const StallCase& row, std::ostream* out) { *out << row.name; }

std::size_t CountOf(const std::string& text, std::string_view what) {
  std::size_t count = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

// The lines that the notes in `text` say were dropped, in all; how many notes.
std::pair<std::uint64_t, std::size_t> DroppedTold(const std::string& text) {
  // Starts with the blank after the number, so the position of a match is also where the number
  // ends.
  const std::string note = " lines of the log dropped here: standard error was not read\n";
  std::uint64_t dropped = 0;
  std::size_t notes = 0;
  for (auto at = text.find(note); at != std::string::npos; at = text.find(note, at + 1)) {
    // Searches backwards from the note for the nearest prefix: in "brisko-hub: 37 lines of the log
    // dropped here" the number lies between the prefix and the note, and 37 is added.
    const std::size_t numberAt = text.rfind("brisko-hub: ", at) + 12;
    dropped += std::stoull(text.substr(numberAt, at - numberAt));
    ++notes;
  }
  return {dropped, notes};
}

class HubLogStalled : public HubLogTest, public testing::WithParamInterface<StallCase> {};

// Far more than a pipe and the queue hold: the writer never waits, and every
// line is either written or counted, the file has them all.
TEST_P(HubLogStalled, NeverWaitsAndCountsTheLinesItDropped) {
  // Each line has 80 dots and at least 13 characters of event text, so the lines come to more than
  // 460,000 bytes.
  constexpr int kLines = 5000;
  test::StalledReader stderrEnds = GetParam().make();
  std::string seen;
  std::thread reader;
  {
    // The bound of 64 MiB is far above what is written, so the file is never moved aside and must
    // hold all the lines at the end.
    HubLog log(file.string(), std::size_t{64} << 20, "brisko-hub", stderrEnds.writeEnd.get());
    // Written on another thread so that a blocked log shows as a timeout. The future is destroyed
    // before the log and waits for its task, so the task cannot use a log that is gone.
    auto writing = std::async(std::launch::async, [&log] {
      for (int n = 0; n < kLines; ++n) log.Write("COM1: event " + std::to_string(n) + std::string(80, '.'));
    });
    ASSERT_EQ(writing.wait_for(20s), std::future_status::ready) << "the log waited for its reader";
    // Only now may the reader go on: all the lines were written while nobody read.
    stderrEnds.resume();
    // Started inside the block, because the log's destructor at its end drains the queue and needs
    // somebody reading.
    reader = std::thread([&] { seen = test::ReadToEnd(stderrEnds.readEnd.get()); });
  }
  // The log has drained what it held: its writers go, and the reader ends.
  stderrEnds.writeEnd.Reset();
  // Clearing the function also destroys whatever it captured, so it cannot keep a write end open
  // and hold off the end of file.
  stderrEnds.resume = nullptr;
  // The join must come before `seen` is read, as the other thread fills it.
  reader.join();
  const auto [dropped, notes] = DroppedTold(seen);
  EXPECT_GT(notes, 0U);
  EXPECT_GT(dropped, 0U);
  // No line may vanish untold: if 1200 events arrived, the notes must add up to 3800. The notes do
  // not contain the searched text, so they are not counted as events.
  EXPECT_EQ(CountOf(seen, "COM1: event ") + dropped, std::size_t{kLines});
  EXPECT_EQ(Events(file).size(), std::size_t{kLines}) << "the file is written whatever stderr does";
}

INSTANTIATE_TEST_SUITE_P(Readers, HubLogStalled,
                         testing::Values(StallCase{"a_pipe_that_nobody_reads", test::UnreadPipe},
                                         StallCase{"a_terminal_stopped_with_ctrl_s", test::StoppedTerminal}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub
