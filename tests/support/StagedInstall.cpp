/*
 * Builds a private install tree, fills it with copies of programs and removes it at the end. The
 * constructor makes the folders, the Stage methods copy into them, and Environment() gives the
 * paths that programs must be started with to stay inside. SetBehaviour() and Calls() exchange
 * text files with a fake tool, named after it and lying beside it in the driver folder. Removing
 * that folder with Break() therefore loses these files too.
 */
#include "StagedInstall.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "KeeperClient.h"
#include "ProcessHandle.h"

namespace brisko::test {

namespace {

fs::path MakeTempRoot() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brisko stage XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "cannot make " + pattern);
  return pattern;
}

// Staging a name again replaces the earlier copy. The owner's rights are added to those copied, so
// the result can be run and overwritten.
fs::path CopyExecutable(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
  return to;
}

std::string Unescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A pair is consumed as one: backslash, backslash, n gives a backslash and the letter n, not a
    // line break. A lone backslash at the end stays as it is.
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[i + 1] == 'n' ? '\n' : text[i + 1];
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string FileId(int fd) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return "closed";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

// stat follows links, so a link and its target give the same id.
std::string FileId(const fs::path& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return "missing";
  return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
}

StagedInstall::StagedInstall() : root_(MakeTempRoot()) {
  for (const auto& dir : {driverDir(), configDir(), stateDir(), runtimeDir()}) fs::create_directories(dir);
  // Replaces whatever the umask left, so that the owner alone has access, as XDG asks of a runtime
  // folder.
  fs::permissions(runtimeDir(), fs::perms::owner_all, fs::perm_options::replace);
}

StagedInstall::~StagedInstall() {
  // The port keeper that the programs started ends first: it would tidy in
  // the folder while it is being removed.
  try {
    const pid_t keeper = ports::KeeperConnection::ServingPid(portsDir().string());
    if (const auto process = keeper > 0 ? ProcessHandle::Open(keeper) : std::nullopt) process->End();
  } catch (const std::exception&) {
    // Nothing serves there that could be reached: nothing to end.
  }
  // A destructor must not throw, so a failed removal is ignored.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

fs::path StagedInstall::StageProgram(std::string_view name) const {
  return CopyExecutable(fs::path(BRISKO_BIN_DIR) / name, appDir() / name);
}

fs::path StagedInstall::StageDriverTool(std::string_view name, std::string_view stagedName) const {
  const fs::path driver = fs::path(BRISKO_BIN_DIR) / "driver";
  // The real hub and pair tool start the port keeper beside them.
  if (name != ports::kKeeperProgramName && !fs::exists(driverDir() / ports::kKeeperProgramName)) {
    // A keeper already in place is kept, so a fake one staged under that name earlier is not
    // overwritten.
    CopyExecutable(driver / ports::kKeeperProgramName, driverDir() / ports::kKeeperProgramName);
  }
  return CopyExecutable(driver / name, driverDir() / (stagedName.empty() ? name : stagedName));
}

fs::path StagedInstall::StageFakeTool(std::string_view name) const {
  return CopyExecutable(BRISKO_FAKE_TOOL_PATH, driverDir() / name);
}

// Each call replaces the whole earlier behaviour.
void StagedInstall::SetBehaviour(std::string_view name, std::string_view behaviour) const {
  std::ofstream(driverDir() / (std::string(name) + ".behaviour"), std::ios::trunc) << behaviour << '\n';
}

void StagedInstall::Break(const fs::path& tool, ToolBreakage breakage) const {
  switch (breakage) {
    case ToolBreakage::MissingTool:
      fs::remove(tool);
      break;
    case ToolBreakage::NotExecutable:
      // No execute bit at all: refused even to root.
      fs::permissions(tool, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
      break;
    case ToolBreakage::MissingDriverFolder:
      // `tool` plays no part here: every staged tool goes with the folder.
      fs::remove_all(driverDir());
      break;
  }
}

std::vector<ToolCall> StagedInstall::Calls(std::string_view name) const {
  std::ifstream file(driverDir() / (std::string(name) + ".calls"));
  std::vector<ToolCall> calls;
  // Gathers the lines of one run and is handed over, then emptied, at "end". The lines "pid 12",
  // "arg a", "arg b", "end" make one call with two arguments; a run whose "end" is not yet written
  // is left out.
  ToolCall call;
  for (std::string line; std::getline(file, line);) {
    // Only the first blank splits, so "arg a b" keeps "a b" as one argument, and a bare "arg" is
    // an empty one.
    const auto blank = line.find(' ');
    const std::string key = line.substr(0, blank);
    const std::string value = blank == std::string::npos ? "" : Unescaped(line.substr(blank + 1));
    if (key == "pid")
      call.pid = static_cast<pid_t>(std::stol(value));
    else if (key == "cwd")
      call.cwd = value;
    else if (key == "stdout")
      call.stdoutId = value;
    else if (key == "arg")
      call.args.push_back(value);
    else if (key == "end")
      calls.push_back(std::exchange(call, ToolCall{}));
  }
  return calls;
}

std::map<std::string, std::string> StagedInstall::Environment() const {
  return {{"XDG_CONFIG_HOME", configDir().string()},
          {"XDG_STATE_HOME", stateDir().string()},
          {"XDG_RUNTIME_DIR", runtimeDir().string()},
          {"BRISKO_PORTS_DIR", portsDir().string()},
          {"HOME", root_.string()}};
}

// Overwrites existing values and does not restore them afterwards. setenv is not thread-safe
// against readers of the environment, so call this before starting threads.
void StagedInstall::ApplyEnvironment() const {
  for (const auto& [name, value] : Environment()) setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace brisko::test
