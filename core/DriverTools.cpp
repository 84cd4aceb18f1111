/*
 * Builds the paths and command lines of the tools from the executable's folder. ToolPathOf extends
 * DriverDirOf, and QuotedCommand takes a finished path.
 */
#include "DriverTools.h"

#include <filesystem>
#include <system_error>

namespace brisko {

std::string ExecutableDir() {
  std::error_code error;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) throw std::system_error(error, "cannot find the program's own folder");
  return exe.parent_path().string();
}

std::string DriverDirOf(std::string_view exeDir, bool trailingSeparator) {
  std::string dir(exeDir);
  // "/opt/x" and "/opt/x/" both give "/opt/x/driver"; an empty `exeDir` gives "/driver".
  if (dir.empty() || dir.back() != kPathSeparator) dir += kPathSeparator;
  dir += kDriverFolderName;
  if (trailingSeparator) dir += kPathSeparator;
  return dir;
}

std::string ToolPathOf(std::string_view exeDir, std::string_view toolName) {
  return DriverDirOf(exeDir, true) + std::string(toolName);
}

std::string QuotedCommand(std::string_view toolPath, std::string_view arguments) {
  std::string command;
  // The 2 is for the two quotes.
  command.reserve(toolPath.size() + arguments.size() + 2);
  command += '"';
  command += toolPath;
  command += '"';
  command += arguments;
  return command;
}

}  // namespace brisko
