#pragma once
// A fresh temporary folder for a test, removed with everything in it when
// the owner goes. Its name holds a blank, so paths made in it are exercised
// with one.

#include <filesystem>
#include <string>

namespace brisko::test {

class TempFolder {
 public:
  // `stem` begins the folder's name. Throws std::system_error when it cannot be made.
  explicit TempFolder(const std::string& stem);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace brisko::test
