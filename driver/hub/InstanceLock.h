#pragma once
// The hub's hold on the ports folder that it serves: one hub per folder.
//
// The lock is a record lock on <ports folder>/.hub.lock (HubLockFile.h has
// the protocol and the reasons). The hub takes the write lock before it
// publishes anything and keeps it for its life; the file names its process
// id. A read lock that someone holds for moments (HubLockFile.h) makes a
// starting hub wait, not fail. A hub that stops cleanly removes the file
// while it still holds the lock, after it let go of its ports; a killed hub
// leaves the file, whose lock died with it, and the next hub takes it over.

#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "HubLockFile.h"

namespace brisko::hub {

// Another hub serves the folder; what() says which and where.
class FolderServed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class InstanceLock {
 public:
  // How long a starting hub waits while a read lock is held.
  static constexpr std::chrono::seconds kTidyWait{2};

  // Makes this process the hub that serves `portsFolder` (created if
  // missing). Throws FolderServed "another hub (pid <n>) already serves
  // <folder>", what HubLockFile::Open throws, or std::system_error
  // "cannot lock <path>: <OS text>".
  static InstanceLock Serve(const std::string& portsFolder);

  InstanceLock(InstanceLock&& other) noexcept : file_(std::exchange(other.file_, std::nullopt)) {}
  InstanceLock& operator=(InstanceLock&&) = delete;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(HubLockFile file) : file_(std::move(file)) {}

  std::optional<HubLockFile> file_;  // empty once moved from
};

}  // namespace brisko::hub
