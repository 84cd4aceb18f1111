#include "HubLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <system_error>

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
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S ", &local);
  return std::string(text, length);
}

}  // namespace

HubLog::HubLog(std::string filePath, std::size_t bound) : filePath_(std::move(filePath)), bound_(bound) {
  if (!filePath_.empty()) OpenFile();
}

void HubLog::OpenFile() {
  std::error_code ignored;
  std::filesystem::create_directories(std::filesystem::path(filePath_).parent_path(), ignored);
  file_ = UniqueFd(::open(filePath_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600));
  if (!file_.valid()) {
    const std::string why = std::system_category().message(errno);
    WriteAll(STDERR_FILENO, "brisko-hub: cannot open log file " + filePath_ + ": " + why + "\n");
    return;
  }
  struct stat info {};
  fileSize_ = ::fstat(file_.get(), &info) == 0 ? static_cast<std::size_t>(info.st_size) : 0;
}

void HubLog::Write(const std::string& line) {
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
    ::rename(filePath_.c_str(), (filePath_ + ".1").c_str());
    OpenFile();
    if (!file_.valid()) return;
  }
  WriteAll(file_.get(), text);
  fileSize_ += text.size();
}

}  // namespace brisko::hub
