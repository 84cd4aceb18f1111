/*
 * Reads and writes whole files through descriptors, turning failures into exceptions. During a
 * replacement, TemporaryFile holds the temporary name, so an exception before Keep removes the
 * half-made file on the way out.
 */
#include "AtomicFile.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "DescriptorIo.h"
#include "SystemError.h"

namespace brisko {

namespace {

void SyncFile(const UniqueFd& fd, const std::string& path) {
  if (::fsync(fd.get()) != 0) ThrowSystemError("flush " + path + " to disk");
}

// Removes a temporary file unless it was renamed into place.
class TemporaryFile {
 public:
  TemporaryFile(const OwnFolder& folder, std::string name) : folder_(folder), name_(std::move(name)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!name_.empty()) folder_.Remove(name_);
  }
  void Keep() { name_.clear(); }

 private:
  // Held by reference: the folder must outlive this object.
  const OwnFolder& folder_;
  std::string name_;
};

}  // namespace

std::string ReadWhole(const UniqueFd& fd, const std::string& path) {
  std::string text;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
    if (got == 0) return text;
    if (got < 0) {
      // A signal came before any byte was read, so trying again loses nothing.
      if (errno == EINTR) continue;
      ThrowSystemError("read " + path);
    }
    text.append(buffer.data(), static_cast<std::size_t>(got));
  }
}

void WriteWhole(const UniqueFd& fd, std::string_view text, const std::string& path) {
  if (!WriteAll(fd.get(), text)) ThrowSystemError("write " + path);
}

void ReplaceAtomically(const OwnFolder& folder, const std::string& name, std::string_view text) {
  const std::string temporaryName = name + ".new";
  const std::string temporaryPath = folder.PathOf(temporaryName);
  const UniqueFd fd = folder.CreateFile(temporaryName);
  // Made only once CreateFile has succeeded, so a file it refused to take is not removed.
  TemporaryFile temporary(folder, temporaryName);
  WriteWhole(fd, text, temporaryPath);
  // Flushed before the rename; otherwise a crash could leave the final name on a file whose text
  // never reached the disk.
  SyncFile(fd, temporaryPath);
  folder.Rename(temporaryName, name);
  // The temporary name is gone after the rename, so the destructor has nothing to remove.
  temporary.Keep();
  folder.Sync();
}

}  // namespace brisko
