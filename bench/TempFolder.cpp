/*
 * Makes a uniquely named folder with mkdtemp, hands out numbered subfolders and deletes the whole
 * tree in the destructor.
 */
#include "TempFolder.h"

#include <cstdlib>
#include <system_error>

#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko::bench {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "brisko bench.XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) ThrowSystemError("create a temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload reports a failed removal without throwing from the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempFolder::NewSubfolder(const std::string& stem) {
  // Counting first keeps equal stems apart: "hub" twice gives hub-1, then hub-2.
  const std::filesystem::path folder = path_ / (stem + "-" + std::to_string(++made_));
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace brisko::bench
