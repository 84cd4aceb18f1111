#include "HubLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "PrintableText.h"

namespace brisko::hub {

namespace {

// Lines kept for the repeat check; more distinct lines than this start it afresh.
constexpr std::size_t kSeenLimit = 256;

// Writes all of `text`, retrying on EINTR and short writes; gives up silently
// on other errors, since a log has nowhere to report its own failure.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S ", &local);
  return {text.data(), length};
}

}  // namespace

HubLog::HubLog(const std::string& filePath, std::size_t bound) : bound_(bound) {
  if (filePath.empty()) return;
  std::tie(folderPath_, fileName_) = OwnFolder::Split(filePath);
  OpenFile();
}

void HubLog::OpenFile() {
  try {
    if (!folder_) folder_ = OwnFolder::Open(folderPath_);
    file_ = folder_->OpenFile(fileName_, O_WRONLY | O_CREAT | O_APPEND);
  } catch (const std::exception& error) {
    LeaveFileOut(error);
    return;
  }
  struct stat info {};
  fileSize_ = ::fstat(file_.get(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

// The older half is replaced only when it is our own file: the rename would
// not follow a link there, but a link there is no log of ours either.
void HubLog::MoveAside() {
  try {
    const std::string older = fileName_ + ".1";
    folder_->CheckReplaceable(older);
    folder_->Rename(fileName_, older);
  } catch (const std::exception& error) {
    LeaveFileOut(error);
    return;
  }
  OpenFile();
}

void HubLog::LeaveFileOut(const std::exception& error) {
  file_.Reset();
  WriteAll(STDERR_FILENO, TimeStamp() + "brisko-hub: " + Printable(error.what()) + "; logging to stderr only\n");
}

void HubLog::Write(const std::string& text) {
  const std::string line = Printable(text);
  const auto now = now_();
  if (const auto found = seen_.find(line); found != seen_.end()) {
    Seen& seen = found->second;
    if (now - seen.shownAt < kQuietPeriod) {
      ++seen.heldBack;
      return;
    }
    const unsigned heldBack = std::exchange(seen.heldBack, 0);
    seen.shownAt = now;
    Emit(heldBack == 0 ? line : line + " (repeated " + std::to_string(heldBack) + " more times)");
    return;
  }
  if (seen_.size() >= kSeenLimit) seen_.clear();
  seen_.emplace(line, Seen{now, 0});
  Emit(line);
}

void HubLog::Emit(std::string_view line) {
  const std::string text = TimeStamp() + "brisko-hub: " + std::string(line) + "\n";
  WriteAll(STDERR_FILENO, text);
  if (!file_.valid()) return;
  if (fileSize_ + text.size() > bound_) {
    MoveAside();
    if (!file_.valid()) return;
  }
  WriteAll(file_.get(), text);
  fileSize_ += text.size();
}

}  // namespace brisko::hub
