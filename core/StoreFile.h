#pragma once
// The store kept in one file (QSettings' INI file on Linux): its stamp is the
// file's, and its writers' lock is a file of its own beside it. Not QSettings'
// "<file>.lock": that one QSettings takes and drops around each single write,
// while ours is held across a whole reload, port-pair change and save.

#include <functional>
#include <memory>
#include <string>

#include "StoreAccess.h"

namespace brisko {

// "<store file>.writers"
std::string WritersLockPathOf(const std::string& storePath);

class StoreFile final : public StoreAccess {
 public:
  // `path` gives the store file's path, read afresh at each use (the
  // environment may change it); `open` opens the backend on it.
  StoreFile(std::function<std::string()> path, std::function<std::unique_ptr<StoreBackend>()> open);

  std::unique_ptr<StoreBackend> Open() override;
  FileStamp Stamp() override;
  std::unique_ptr<StoreLock> LockForWriting() override;

 private:
  std::function<std::string()> path_;
  std::function<std::unique_ptr<StoreBackend>()> open_;
};

}  // namespace brisko
