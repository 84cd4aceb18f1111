/*
 * Makes the folder with POSIX mkdtemp and deletes it recursively on destruction.
 */
#include "TempFolder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace brisko::test {

TempFolder::TempFolder(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + " XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern must be writable and end with them.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  }
  path_ = pattern;
}

TempFolder::~TempFolder() {
  // With an error_code, a failed removal is not thrown from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace brisko::test
