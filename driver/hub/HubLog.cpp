/*
 * Stamps log lines and sends each to the stderr queue and, while one is open, to a file. The
 * writing methods decide which lines go out, with the help of the last repeatable line kept for
 * each subject, and Emit does both writes. When the file cannot be opened or moved aside its
 * descriptor is reset, and an invalid descriptor is what keeps later lines to stderr.
 */
#include "HubLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <ctime>
#include <tuple>
#include <utility>

#include "DescriptorIo.h"
#include "PrintableText.h"

namespace brisko::hub {

namespace {

std::string TimeStamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  std::array<char, 32> text{};
  const std::size_t length = std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S ", &local);
  return {text.data(), length};
}

// This text does not pass through Emit, so it brings its own time, program name and newline.
std::string DroppedNote(const std::string& program, std::uint64_t dropped) {
  return TimeStamp() + program + ": " + std::to_string(dropped) +
         " lines of the log dropped here: standard error was not read\n";
}

}  // namespace

HubLog::HubLog(const std::string& filePath, std::size_t bound, std::string program, int stderrFd)
    : program_(std::move(program)),
      bound_(bound),
      stderr_([program = program_](std::uint64_t dropped) { return DroppedNote(program, dropped); }, stderrFd) {
  if (filePath.empty()) return;
  std::tie(folderPath_, fileName_) = OwnFolder::Split(filePath);
  OpenFile();
}

// Also called by MoveAside: the folder is open by then and the old file renamed, so O_CREAT begins
// a new one.
void HubLog::OpenFile() {
  try {
    if (!folder_) folder_ = OwnFolder::Open(folderPath_);
    file_ = folder_->OpenFile(fileName_, O_WRONLY | O_CREAT | O_APPEND);
  } catch (const std::exception& error) {
    LeaveFileOut(error);
    return;
  }
  struct stat info {};
  // What an earlier run left in the file counts towards the bound.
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
  stderr_.Put(TimeStamp() + program_ + ": " + Printable(error.what()) + "; logging to stderr only\n");
}

void HubLog::Write(const std::string& text) { Emit(Printable(text)); }

void HubLog::Write(const std::string& subject, const std::string& text) {
  EndRepeats(subject);
  Write(subject + ": " + text);
}

// With the same line at 0, 20, 40 and 70 seconds, the first is written, the next two are counted,
// and the last is written with "(repeated 2 more times)". `shownAt` moves only when a line is
// written, so a steady stream of errors still shows up once the period has passed.
void HubLog::WriteRepeatable(const std::string& subject, const std::string& text, const std::string& detail) {
  const std::string line = Printable(subject + ": " + text);
  const auto now = now_();
  const auto found = repeats_.find(subject);
  if (found != repeats_.end() && found->second.line == line) {
    Repeat& repeat = found->second;
    if (now - repeat.shownAt < kQuietPeriod) {
      ++repeat.heldBack;
      return;
    }
    const unsigned heldBack = std::exchange(repeat.heldBack, 0);
    repeat.shownAt = now;
    Emit(line + Printable(detail) + (heldBack == 0 ? "" : " (repeated " + std::to_string(heldBack) + " more times)"));
    return;
  }
  EndRepeats(subject);
  repeats_.insert_or_assign(subject, Repeat{line, now, 0});
  Emit(line + Printable(detail));
}

// The subject is forgotten as well, so the same error after another line is written at once.
void HubLog::EndRepeats(const std::string& subject) {
  const auto found = repeats_.find(subject);
  if (found == repeats_.end()) return;
  if (const unsigned heldBack = found->second.heldBack; heldBack > 0) {
    Emit(found->second.line + " (repeated " + std::to_string(heldBack) + " more times)");
  }
  repeats_.erase(found);
}

void HubLog::Emit(std::string_view line) {
  const std::string text = TimeStamp() + program_ + ": " + std::string(line) + "\n";
  stderr_.Put(text);
  if (!file_.valid()) return;
  // Checked before the write: with a bound of 1048576 and 1048500 bytes in the file, a line of 100
  // bytes goes to the new file.
  if (fileSize_ + text.size() > bound_) {
    MoveAside();
    if (!file_.valid()) return;
  }
  WriteAll(file_.get(), text);
  fileSize_ += text.size();
}

}  // namespace brisko::hub
