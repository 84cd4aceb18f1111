#pragma once
// The flows' seam to the store: opened afresh for each load or save, with a
// stamp that tells whether anyone wrote it since, and a lock that every
// writer holds from its reload to its save, so that two writers (two
// managers, a manager and brisko) never save over each other's bridges.

#include <memory>
#include <optional>
#include <string_view>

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

  // Waits until the writers' lock is ours, for a few seconds at most.
  // Throws a std::runtime_error that names the lock file and the reason
  // when it cannot be taken (and who holds it, when it stays held).
  virtual std::unique_ptr<StoreLock> LockForWriting() = 0;

  // The journal of a change of a port pair in progress (ChangeJournal.h),
  // used only under the writers' lock. Each throws a std::runtime_error
  // that names the journal and the reason when it cannot be used.
  // The pair of a change that a writer began and did not end; 0 when any
  // pair may be out of step; nullopt when no change is pending.
  virtual std::optional<unsigned> PendingChange() = 0;
  // Records that pair `pair` is about to change (`doing`, for people);
  // on disk before it returns.
  virtual void BeginChange(unsigned pair, std::string_view doing) = 0;
  // The store and the pairs agree again.
  virtual void EndChange() = 0;
};

}  // namespace brisko
