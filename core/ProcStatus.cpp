/*
 * Scans a status file line by line for the first matching key.
 */
#include "ProcStatus.h"

#include <fstream>
#include <stdexcept>

namespace brisko {

std::uint64_t ProcStatusValue(const std::string& path, std::string_view key) {
  std::ifstream file(path);
  if (!file) throw std::runtime_error("cannot read " + path);
  const std::string prefix = std::string(key) + ":";
  std::string line;
  while (std::getline(file, line)) {
    if (line.starts_with(prefix)) return std::stoull(line.substr(prefix.size()));
  }
  return 0;
}

}  // namespace brisko
