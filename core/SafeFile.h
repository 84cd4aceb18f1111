#pragma once
// Creating, appending to and replacing the files that our programs write,
// so that nothing planted in a file's place is ever followed.
//
// Every file a program of ours writes lies in a folder of its own: the state
// folder (hub.log, the pairs file, the pair locks), the ports folder (port
// links and their locks), the store's folder. Such a folder is opened without
// following a link in its place and must belong to the user who runs the
// program; the files in it are opened relative to that descriptor (openat),
// never through a link, close-on-exec, and checked after the open to be
// regular files of that user with no other name. Whatever else stands in a
// file's place is refused, never followed or written:
//   "cannot open <path>: it is a symbolic link; remove it"
//   "cannot open <path>: it belongs to user <uid>, not to you; remove it"
// so a link planted in the state folder cannot make the hub append its log,
// or brisko-pairs create a lock, anywhere else.
//
// Only the folder's own name is checked: links among its parents (a home
// folder on another disk) are the user's choice and are followed.

#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "UniqueFd.h"

namespace brisko {

// What stands in a file's or folder's place is not ours to write: a link,
// another user's file, a folder where a file belongs. what() is
// "cannot <verb> <path>: <reason>; remove it". Failures of the system
// itself are std::system_error "cannot <verb> <path>: <OS text>".
class PlantedFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A folder of ours, held open, and the files in it.
class OwnFolder {
 public:
  static constexpr mode_t kFolderMode = 0700;
  static constexpr mode_t kFileMode = 0600;

  // Opens the folder at `path`, first creating it and its missing parents
  // with mode 0700. Throws PlantedFileError when a link, a file or another
  // user's folder stands there.
  static OwnFolder Open(const std::string& path);
  // As Open, but creates nothing: nullopt when the folder does not exist.
  static std::optional<OwnFolder> OpenExisting(const std::string& path);
  // The folder that holds `filePath`, and the file's name in it.
  static std::pair<std::string, std::string> Split(const std::string& filePath);

  const std::string& path() const { return path_; }
  int fd() const { return fd_.get(); }
  // "<folder>/<name>", for messages.
  std::string PathOf(std::string_view name) const;

  // Opens the file `name` (open(2) `flags`; O_NOFOLLOW and O_CLOEXEC are
  // added) and checks it is a regular file of ours with no other name.
  // Without O_CREAT a missing file gives an empty descriptor.
  UniqueFd OpenFile(std::string_view name, int flags, mode_t mode = kFileMode) const;

  // Creates `name` afresh for writing (O_EXCL). Call it only while no other
  // writer can use the name (under a lock): a regular file of ours in its
  // place is taken for one that a crash left behind and removed first.
  UniqueFd CreateFile(std::string_view name, mode_t mode = kFileMode) const;

  // Refuses what stands at `name` unless it is a regular file of ours, or
  // nothing: for a name that a rename is about to replace. `verb` is what
  // the caller was about to do, for the message.
  void CheckReplaceable(std::string_view name, std::string_view verb = "replace") const;

  // What stands at `name`, not following a link; nullopt when nothing does.
  std::optional<struct stat> Lstat(std::string_view name) const;
  // "it belongs to user <uid>, not to you" when `info` is not of the user
  // who runs the program; nullopt when it is.
  static std::optional<std::string> ForeignOwner(const struct stat& info);
  // Throws PlantedFileError "cannot <verb> <path>: <reason>; remove it".
  [[noreturn]] static void Refuse(std::string_view verb, const std::string& path, std::string_view reason);

  // Renames `from` to `to` within the folder, replacing `to`. Throws
  // std::system_error "cannot replace <to>: <OS text>".
  void Rename(std::string_view from, std::string_view to) const;
  // Removes the file `name` if it is there; failures are ignored.
  void Remove(std::string_view name) const noexcept;
  // Flushes the folder, so a rename in it survives a crash.
  void Sync() const;

 private:
  OwnFolder(std::string path, UniqueFd fd) : path_(std::move(path)), fd_(std::move(fd)) {}

  std::string path_;
  UniqueFd fd_;
};

// Opens the file at `path` as OwnFolder::OpenFile does, in its folder: with
// O_CREAT the folder is created when missing; without it a missing folder
// or file gives an empty descriptor.
UniqueFd OpenOwnFile(const std::string& path, int flags, mode_t mode = OwnFolder::kFileMode);

}  // namespace brisko
