#pragma once
// A private temporary folder, removed with everything in it when the owner
// goes. Its name holds a blank, so every path that the relays are given
// is exercised with one.

#include <filesystem>
#include <string>

namespace brisko::bench {

class TempFolder {
 public:
  // Throws std::system_error when it cannot be made.
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // A new, empty folder inside, named after `stem` and a counter.
  std::filesystem::path NewSubfolder(const std::string& stem);

 private:
  std::filesystem::path path_;
  unsigned made_ = 0;
};

}  // namespace brisko::bench
