#pragma once
// A throw-away installed copy of the programs for a test.
//
// Layout under a fresh temporary folder whose name holds a blank (so every
// path that crosses a command line is exercised with one):
//   <root>/app/            staged program copies (copies, not links: the
//                          executable's real path decides its driver folder)
//   <root>/app/driver/     fake tools, or real ones copied from the build
//   <root>/config, state, runtime   private XDG folders
//   <root>/ports           the private ports folder (BRISKO_PORTS_DIR), made by the hub
// Everything is removed when the object goes.

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace brisko::test {

namespace fs = std::filesystem;

// One run of a fake tool, as it recorded it.
struct ToolCall {
  pid_t pid = 0;
  std::string cwd;
  std::string stdoutId;  // "<dev>:<inode>" of its standard output, or "closed"
  std::vector<std::string> args;
};

// "<dev>:<inode>" of an open descriptor or a path, as the fake tool writes it.
std::string FileId(int fd);
std::string FileId(const fs::path& path);

// The ways a staged tool can be unable to start.
enum class ToolBreakage { MissingTool, NotExecutable, MissingDriverFolder };

class StagedInstall {
 public:
  StagedInstall();
  ~StagedInstall();
  StagedInstall(const StagedInstall&) = delete;
  StagedInstall& operator=(const StagedInstall&) = delete;

  const fs::path& root() const { return root_; }
  fs::path appDir() const { return root_ / "app"; }
  fs::path driverDir() const { return appDir() / "driver"; }
  fs::path configDir() const { return root_ / "config"; }
  fs::path stateDir() const { return root_ / "state"; }
  fs::path runtimeDir() const { return root_ / "runtime"; }
  fs::path portsDir() const { return root_ / "ports"; }

  // Copies a program from the build's bin folder (e.g. "Launcher") into app/.
  fs::path StageProgram(std::string_view name) const;
  // Copies a program from the build's driver folder (e.g. "brisko-hub") into
  // app/driver/, under `stagedName` when one is given.
  fs::path StageDriverTool(std::string_view name, std::string_view stagedName = {}) const;
  // Copies the fake tool into app/driver/ under `name`.
  fs::path StageFakeTool(std::string_view name) const;

  // What the fake tool `name` does when run: "exit N", "signal N", "run" or
  // "serve"; lines after the first go to its standard error.
  void SetBehaviour(std::string_view name, std::string_view behaviour) const;
  // Breaks the staged tool at `tool` in the way `breakage` says.
  void Break(const fs::path& tool, ToolBreakage breakage) const;
  // Every run of the fake tool `name` so far, oldest first.
  std::vector<ToolCall> Calls(std::string_view name) const;

  // XDG_CONFIG_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR, BRISKO_PORTS_DIR and
  // HOME pointed at the private folders: a hub started here serves, and is
  // found, in the private ports folder alone.
  std::map<std::string, std::string> Environment() const;
  // Sets Environment() in this process, for tests that run the code in-process.
  void ApplyEnvironment() const;

 private:
  fs::path root_;
};

}  // namespace brisko::test
