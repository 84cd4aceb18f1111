#include "LogFileReader.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <deque>
#include <filesystem>
#include <fstream>

#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko::cli {

namespace {

void KeepLast(std::deque<std::string>& lines, const std::string& path, std::size_t count) {
  std::error_code missing;
  if (!std::filesystem::exists(path, missing)) return;
  std::ifstream file(path);
  if (!file.is_open()) ThrowSystemError("read " + path);
  for (std::string line; std::getline(file, line);) {
    lines.push_back(std::move(line));
    if (lines.size() > count) lines.pop_front();
  }
}

// Reads what `fd` holds from its offset on and writes it to `out`.
void Drain(int fd, std::ostream& out) {
  std::array<char, 4096> chunk{};
  for (;;) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.write(chunk.data(), got);
  }
  out.flush();
}

bool SameFile(int fd, const std::string& path) {
  struct stat open {};
  struct stat named {};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
         open.st_ino == named.st_ino;
}

}  // namespace

LogFileReader::LogFileReader(std::string path) : path_(std::move(path)) {}

std::vector<std::string> LogFileReader::LastLines(std::size_t count) const {
  std::deque<std::string> lines;
  if (count == 0) return {};
  KeepLast(lines, path_ + ".1", count);
  KeepLast(lines, path_, count);
  return {lines.begin(), lines.end()};
}

void LogFileReader::Follow(std::ostream& out) const {
  const std::string folder = std::filesystem::path(path_).parent_path().string();
  const UniqueFd watch(::inotify_init1(IN_CLOEXEC));
  if (!watch.valid() || ::inotify_add_watch(watch.get(), folder.c_str(), IN_MODIFY | IN_CREATE | IN_MOVED_TO) < 0)
    ThrowSystemError("watch " + folder);
  UniqueFd log(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  if (log.valid()) ::lseek(log.get(), 0, SEEK_END);
  std::array<char, 4096> events{};
  for (;;) {
    // Whatever happened in the folder, the file is looked at again: the
    // events only wake the reader, so none can be misread.
    if (::read(watch.get(), events.data(), events.size()) < 0 && errno != EINTR) ThrowSystemError("watch " + folder);
    if (log.valid()) Drain(log.get(), out);
    // Moved aside: what the old file got last is read above, the new one from its start.
    if (!log.valid() || !SameFile(log.get(), path_)) {
      log = UniqueFd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
      if (log.valid()) Drain(log.get(), out);
    }
  }
}

}  // namespace brisko::cli
