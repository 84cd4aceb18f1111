/*
 * Turns a pair number into a small text file and back, so that a change cut short can be noticed
 * later. Begin replaces the file with FormatJournal's text, Pending reads it back through
 * ParseJournal, and End removes it. The object holds only the path, so each call looks at the disk
 * afresh.
 */
#include "ChangeJournal.h"

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include "AtomicFile.h"
#include "IntText.h"
#include "PrintableText.h"
#include "SafeFile.h"

namespace brisko {

namespace {

constexpr std::int32_t kHighestPair = 255;

}  // namespace

std::string JournalPathOf(const std::string& storePath) { return storePath + ".journal"; }

std::string FormatJournal(unsigned pair, std::string_view doing) {
  // One line whatever `doing` holds: a line break in it would end the
  // comment, and the journal would name no pair.
  return "# brisko: " + Printable(doing) + " (process " + std::to_string(::getpid()) +
         ") changes this port pair; until this file is gone, the next change of the bridges first brings the pair in "
         "line with the store\n" +
         std::to_string(pair) + "\n";
}

unsigned ParseJournal(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // Without a final line feed `end` is npos, and npos + 1 wraps to 0: nothing would be removed
    // and the loop would not end.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('#')) continue;
    const std::int32_t pair = StrToIntDef(line, 0);
    // The first line without '#' decides, whatever follows it: "12" gives 12, "300" gives 0.
    return pair >= 1 && pair <= kHighestPair ? static_cast<unsigned>(pair) : 0;
  }
  return 0;
}

ChangeJournal::ChangeJournal(std::string path) : path_(std::move(path)) {}

std::optional<unsigned> ChangeJournal::Pending() const {
  const UniqueFd fd = OpenOwnFile(path_, O_RDONLY);
  if (!fd.valid()) return std::nullopt;
  return ParseJournal(ReadWhole(fd, path_));
}

void ChangeJournal::Begin(unsigned pair, std::string_view doing) const {
  const auto [folderPath, name] = OwnFolder::Split(path_);
  ReplaceAtomically(OwnFolder::Open(folderPath), name, FormatJournal(pair, doing));
}

void ChangeJournal::End() const {
  const auto [folderPath, name] = OwnFolder::Split(path_);
  const auto folder = OwnFolder::OpenExisting(folderPath);
  if (!folder || !folder->Lstat(name)) return;
  folder->CheckReplaceable(name, "remove");
  folder->Remove(name);
  // Without this, a crash could bring back the journal of a finished change.
  folder->Sync();
}

}  // namespace brisko
