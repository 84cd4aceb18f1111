#pragma once
// The journal of a change of the bridges in progress: "<store>.journal"
// beside the store. A writer writes it under the writers' lock before the
// port-pair tool changes a pair, and removes it once the store has taken
// the change, or once the pair is put back because the store could not.
// A writer that died in between (SIGKILL, a lost session, a full disk)
// leaves it behind; the next writer, of whichever program, finds it under
// the lock and brings the pair it names in line with the store before it
// does anything else. So store and pairs agree again after any signal, as
// soon as any program next changes or lists the bridges.
//
// Text: lines starting with '#' (for people: what was done, by which
// process), then the pair number in decimal.

#include <optional>
#include <string>
#include <string_view>

namespace brisko {

// "<store file>.journal"
std::string JournalPathOf(const std::string& storePath);

// The journal's text for a change of pair `pair`; `doing` says what for people ("add COM5").
std::string FormatJournal(unsigned pair, std::string_view doing);

// The pair that a journal's `text` names, 1 to 255; 0 when it names none
// that can be read (a torn or foreign text): then any pair may be out of step.
unsigned ParseJournal(std::string_view text);

class ChangeJournal {
 public:
  explicit ChangeJournal(std::string path);

  // ParseJournal of the journal; nullopt when there is none. Throws
  // PlantedFileError or std::system_error naming the file.
  std::optional<unsigned> Pending() const;
  // Writes the journal for `pair`; it is on disk when this returns. Throws as Pending.
  void Begin(unsigned pair, std::string_view doing) const;
  // Removes the journal, if any, and flushes the removal to disk. Throws as Pending.
  void End() const;

 private:
  std::string path_;
};

}  // namespace brisko
