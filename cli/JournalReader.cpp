/*
 * Reads one unit's log entries through a single sd-journal handle whose read position is the state
 * shared by all calls. The constructor opens the handle and sets the filter, WriteLast places the
 * position and prints up to the end, and Follow alternates between waiting and printing what is
 * new.
 */
#include "JournalReader.h"

#include <systemd/sd-login.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <system_error>

namespace brisko::cli {

namespace {

[[noreturn]] void ThrowJournalError(int negativeErrno, const std::string& what) {
  // sd-journal calls return a negated errno, so -2 becomes error 2 here, whose text is "No such
  // file or directory".
  throw std::system_error(-negativeErrno, std::generic_category(), "cannot " + what);
}

std::string TimeText(std::uint64_t microseconds) {
  const auto seconds = static_cast<std::time_t>(microseconds / 1000000);
  std::tm local{};
  ::localtime_r(&seconds, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S", &local);
  return {text.data(), length};
}

// The hub starts each of its lines with its own time: "2026-12-19 17:40:01 brisko-hub: ...".
std::string_view WithoutOwnTime(std::string_view message) {
  // A 0 in the shape stands for any digit and every other character must match itself, the final
  // space included. A message that differs anywhere, or is shorter, is kept whole.
  constexpr std::string_view kShape = "0000-00-00 00:00:00 ";
  if (message.size() < kShape.size()) return message;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const bool digit = message[i] >= '0' && message[i] <= '9';
    if (kShape[i] == '0' ? !digit : message[i] != kShape[i]) return message;
  }
  return message.substr(kShape.size());
}

}  // namespace

bool RunsInUserUnit(pid_t pid, std::string_view unit) {
  char* found = nullptr;
  // A negative result, as for a process in no user unit, counts as not running in this one.
  if (sd_pid_get_user_unit(pid, &found) < 0) return false;
  const bool same = unit == found;
  std::free(found);  // NOLINT(cppcoreguidelines-no-malloc): libsystemd hands out malloc'd text
  return same;
}

JournalReader::JournalReader(std::string_view unit) {
  sd_journal* journal = nullptr;
  if (const int result = sd_journal_open(&journal, SD_JOURNAL_CURRENT_USER | SD_JOURNAL_LOCAL_ONLY); result < 0)
    ThrowJournalError(result, "open the journal");
  // Owned from here on, so the handle is closed even if a match below fails and the constructor
  // throws.
  journal_.reset(journal);
  // The unit's entries (its own processes' lines, or the service manager's
  // about it), and of those only this user's.
  const std::string ownLines = "_SYSTEMD_USER_UNIT=" + std::string(unit);
  const std::string aboutIt = "USER_UNIT=" + std::string(unit);
  const std::string user = "_UID=" + std::to_string(::getuid());
  // The order of these calls builds the filter: (ownLines or aboutIt) and user. Moving the
  // disjunction or the conjunction would group the terms differently.
  if (sd_journal_add_match(journal, ownLines.data(), ownLines.size()) < 0 || sd_journal_add_disjunction(journal) < 0 ||
      sd_journal_add_match(journal, aboutIt.data(), aboutIt.size()) < 0 || sd_journal_add_conjunction(journal) < 0 ||
      sd_journal_add_match(journal, user.data(), user.size()) < 0)
    ThrowJournalError(-ENOMEM, "read the journal");
}

void JournalReader::WriteLast(std::ostream& out, std::size_t count) {
  sd_journal* journal = journal_.get();
  if (const int result = sd_journal_seek_tail(journal); result < 0) ThrowJournalError(result, "read the journal");
  if (count > 0) {
    // With ten entries and a count of 3 this stands on entry 8, the step back below reaches 7, and
    // WriteNew prints 8 to 10.
    sd_journal_previous_skip(journal, count);
    // The reader stands on the oldest entry wanted, and WriteNew begins
    // after where it stands: one step back, or to the head when there is
    // nothing before it.
    if (sd_journal_previous(journal) <= 0) sd_journal_seek_head(journal);
  }
  WriteNew(out);
}

void JournalReader::WriteNew(std::ostream& out) {
  sd_journal* journal = journal_.get();
  // The position stays at the last entry read, so a later call prints just what was added since.
  while (sd_journal_next(journal) > 0) {
    const void* data = nullptr;
    std::size_t length = 0;
    std::uint64_t at = 0;
    if (sd_journal_get_data(journal, "MESSAGE", &data, &length) < 0 || sd_journal_get_realtime_usec(journal, &at) < 0)
      continue;
    constexpr std::string_view kField = "MESSAGE=";
    // The data comes with its field name in front and without a terminating null, so it is bounded
    // by length and the prefix is cut off below.
    const std::string_view message(static_cast<const char*>(data), length);
    out << TimeText(at) << ' ' << WithoutOwnTime(message.substr(kField.size())) << '\n';
  }
  out.flush();
}

void JournalReader::Follow(std::ostream& out) {
  for (;;) {
    // The largest unsigned value means no time limit.
    if (const int result = sd_journal_wait(journal_.get(), static_cast<std::uint64_t>(-1)); result < 0)
      ThrowJournalError(result, "wait for the journal");
    WriteNew(out);
  }
}

}  // namespace brisko::cli
