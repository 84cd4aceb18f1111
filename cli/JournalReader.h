#pragma once
// The hub's log in the user's journal, where it goes while the hub runs as
// the systemd user unit brisko-hub.service: the lines of the unit's
// processes and what the service manager says of the unit, read through
// libsystemd (sd-journal), each line with its time.

#include <systemd/sd-journal.h>

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

namespace brisko::cli {

// The user unit that runs the hub as a service.
inline constexpr std::string_view kHubUnit = "brisko-hub.service";

// Whether the process `pid` runs in the user unit `unit`.
bool RunsInUserUnit(pid_t pid, std::string_view unit);

class JournalReader {
 public:
  // The entries of `unit` in this user's journal. Throws std::system_error
  // "cannot open the journal: <OS text>".
  explicit JournalReader(std::string_view unit);

  // Writes the last `count` entries, oldest first, as
  // "YYYY-MM-DD HH:MM:SS <message>" in local time.
  void WriteLast(std::ostream& out, std::size_t count);

  // Writes each entry that comes from now on, until the process is
  // interrupted; sleeps in the journal's wait meanwhile.
  [[noreturn]] void Follow(std::ostream& out);

 private:
  void WriteNew(std::ostream& out);

  struct Closer {
    void operator()(sd_journal* journal) const { sd_journal_close(journal); }
  };
  std::unique_ptr<sd_journal, Closer> journal_;
};

}  // namespace brisko::cli
