// The holder of a lock, read from /proc/locks: the kernel's text, but read
// while locks come and go, so any line may be cut short. A holder found is
// the number in the process field of a flock() line of that very file; and
// the kernel's line for a holder, after any other lines, is found as that
// holder unless those lines name the file themselves.

#include <sys/sysmacros.h>

#include <array>
#include <cstdio>
#include <string>

#include "FuzzCheck.h"
#include "LockFile.h"

namespace {

using brisko::fuzz::Require;

// "08:01:77" as the kernel writes a file's device and inode.
std::string FileId(dev_t device, ino_t inode) {
  std::array<char, 64> text{};
  std::snprintf(text.data(), text.size(), "%02x:%02x:%llu", ::major(device), ::minor(device),
                static_cast<unsigned long long>(inode));
  return text.data();
}

// `text` with every run of blanks made one blank.
std::string OneBlankApart(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c != ' ' || out.empty() || out.back() != ' ') out += c;
  }
  return out;
}

// Some line of `text` reads "<n>: FLOCK <type> <mode> <pid> <file>", fields
// apart by blanks, the file's field ending the line or followed by a blank:
// the only lines a holder may come from.
bool ListsAsHolder(std::string_view original, pid_t pid, const std::string& file) {
  const std::string text = OneBlankApart(original);
  const std::string fields = " " + std::to_string(pid) + " " + file;
  for (std::size_t at = text.find(fields); at != std::string::npos; at = text.find(fields, at + 1)) {
    const std::size_t after = at + fields.size();
    if (after < text.size() && text[after] != ' ' && text[after] != '\n') continue;
    const std::size_t start = text.rfind('\n', at);
    const std::size_t lineStart = start == std::string::npos ? 0 : start + 1;
    if (text.substr(lineStart, at - lineStart).find(" FLOCK ") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = brisko::fuzz::TextOf(data, size);
  const dev_t device = ::makedev(8, 1);
  const ino_t inode = 77;
  const std::string file = FileId(device, inode);
  if (const auto holder = brisko::FlockHolderIn(text, device, inode)) {
    Require(ListsAsHolder(text, *holder, file), "a holder is the process field of a flock() line of the file");
  }
  if (text.find(file) == std::string_view::npos) {
    const std::string listed = std::string(text) + "\n1: FLOCK  ADVISORY  WRITE 4321 " + file + " 0 EOF\n";
    Require(brisko::FlockHolderIn(listed, device, inode) == 4321, "the kernel's line of the holder is found");
  }
  return 0;
}
