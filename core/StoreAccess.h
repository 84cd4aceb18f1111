#pragma once
// The flows' seam to the store: opened afresh for each load or save, with a
// stamp that tells whether anyone wrote it since, and a lock that every
// writer holds from its reload to its save, so that two writers (two
// managers, a manager and brisko) never save over each other's bridges.

#include <memory>

#include "BridgeStore.h"
#include "FileStamp.h"

namespace brisko {

// Held while it lives.
class StoreLock {
 public:
  virtual ~StoreLock() = default;
};

class StoreAccess {
 public:
  virtual ~StoreAccess() = default;

  // Opens the store for one load or save. Throws UserError when it cannot be
  // read, so that nothing is saved over a store that could not be read.
  virtual std::unique_ptr<StoreBackend> Open() = 0;

  // Changes whenever anyone writes the store.
  virtual FileStamp Stamp() = 0;

  // Waits until the writers' lock is ours. Throws a std::runtime_error that
  // names the lock file and the reason when it cannot be taken.
  virtual std::unique_ptr<StoreLock> LockForWriting() = 0;
};

}  // namespace brisko
