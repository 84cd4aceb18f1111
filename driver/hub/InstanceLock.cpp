#include "InstanceLock.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "SystemError.h"

namespace brisko::hub {

namespace {

using Clock = std::chrono::steady_clock;

// Whether the lock of `type` (F_WRLCK, F_RDLCK) over the whole file is ours
// now; false when someone else's lock stands in the way.
bool TryLock(const HubLockFile& file, short type) {
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  while (::fcntl(file.fd(), F_SETLK, &request) != 0) {
    if (errno == EAGAIN || errno == EACCES) return false;
    if (errno != EINTR) ThrowSystemError("lock " + file.path());
  }
  return true;
}

void WritePid(const HubLockFile& file) {
  const std::string text = std::to_string(::getpid()) + "\n";
  if (::ftruncate(file.fd(), 0) != 0 ||
      ::pwrite(file.fd(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
    ThrowSystemError("write " + file.path());
}

std::string ServedText(pid_t pid, const std::string& portsFolder) {
  return "another hub" + (pid > 0 ? " (pid " + std::to_string(pid) + ")" : std::string()) + " already serves " +
         portsFolder;
}

}  // namespace

InstanceLock InstanceLock::Serve(const std::string& portsFolder) {
  const auto deadline = Clock::now() + kTidyWait;
  for (;;) {
    auto file = HubLockFile::Open(portsFolder, HubLockFile::Mode::CreateReadWrite);
    if (TryLock(*file, F_WRLCK)) {
      // The last hub removed the file between our open and our lock: start over.
      if (!file->StillAtItsName()) continue;
      WritePid(*file);
      return InstanceLock(std::move(*file));
    }
    const auto holder = file->Holder();
    if (holder && holder->serving) throw FolderServed(ServedText(holder->pid, portsFolder));
    // A read lock is held for moments only.
    if (Clock::now() > deadline) throw FolderServed(portsFolder + " is still being tidied after the last hub");
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

InstanceLock::~InstanceLock() {
  // Removed while still held, so no hub can have taken it over meanwhile.
  if (file_) file_->Remove();
}

}  // namespace brisko::hub
