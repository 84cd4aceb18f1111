/*
 * Serves the store, its stamp, its writers' lock and its journal from one path, which is asked for
 * anew on each call that needs it. No journal object is kept, so BeginChange, PendingChange and
 * EndChange meet only through the journal's path.
 */
#include "StoreFile.h"

#include <utility>

#include "LockFile.h"

namespace brisko {

namespace {

// Owns the lock file's descriptor for as long as the lock is held; a caller that discards the
// pointer from LockForWriting gives the lock up at once.
class HeldLockFile final : public StoreLock {
 public:
  explicit HeldLockFile(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;
};

}  // namespace

std::string WritersLockPathOf(const std::string& storePath) { return storePath + ".writers"; }

StoreFile::StoreFile(std::function<std::string()> path, std::function<std::unique_ptr<StoreBackend>()> open,
                     std::chrono::milliseconds lockWait)
    : path_(std::move(path)), open_(std::move(open)), lockWait_(lockWait) {}

std::unique_ptr<StoreBackend> StoreFile::Open() { return open_(); }

FileStamp StoreFile::Stamp() { return StampOf(path_()); }

std::unique_ptr<StoreLock> StoreFile::LockForWriting() {
  return std::make_unique<HeldLockFile>(LockExclusively(WritersLockPathOf(path_()), lockWait_));
}

ChangeJournal StoreFile::Journal() const { return ChangeJournal(JournalPathOf(path_())); }

std::optional<unsigned> StoreFile::PendingChange() { return Journal().Pending(); }

void StoreFile::BeginChange(unsigned pair, std::string_view doing) { Journal().Begin(pair, doing); }

void StoreFile::EndChange() { Journal().End(); }

}  // namespace brisko
