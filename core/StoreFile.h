#pragma once
// The store kept in one file (QSettings' INI file on Linux): its stamp is the
// file's, and its writers' lock and its journal are files of their own beside it. Not QSettings'
// "<file>.lock": that one QSettings takes and drops around each single write,
// while ours is held across a whole reload, port-pair change and save.

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "ChangeJournal.h"
#include "StoreAccess.h"

namespace brisko {

// "<store file>.writers"
std::string WritersLockPathOf(const std::string& storePath);

// How long a writer waits for the writers' lock before it says who holds it.
inline constexpr std::chrono::milliseconds kWritersLockWait{10'000};

class StoreFile final : public StoreAccess {
 public:
  // `path` gives the store file's path, read afresh at each use (the
  // environment may change it); `open` opens the backend on it.
  // `lockWait`: how long LockForWriting waits.
  StoreFile(std::function<std::string()> path, std::function<std::unique_ptr<StoreBackend>()> open,
            std::chrono::milliseconds lockWait = kWritersLockWait);

  std::unique_ptr<StoreBackend> Open() override;
  FileStamp Stamp() override;
  std::unique_ptr<StoreLock> LockForWriting() override;
  std::optional<unsigned> PendingChange() override;
  void BeginChange(unsigned pair, std::string_view doing) override;
  void EndChange() override;

 private:
  ChangeJournal Journal() const;

  std::function<std::string()> path_;
  std::function<std::unique_ptr<StoreBackend>()> open_;
  std::chrono::milliseconds lockWait_;
};

}  // namespace brisko
