#pragma once
// Runs a staged program as its own process, to its end, with its output
// caught, in the environment that a login script or a user service gives it.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace brisko::test {

struct ProgramRun {
  int exitCode = -1;  // StatusNumber: the exit status, or minus the signal that killed it
  std::string out;
  std::string err;
};

struct RunOptions {
  // Opened as the program's standard input (a pty's slave: a terminal).
  std::string stdinPath = "/dev/null";
  // Called with the program's process id once it runs, before the wait.
  std::function<void(pid_t)> onStarted;
};

// Ours, without any display (DISPLAY, WAYLAND_DISPLAY, QT_QPA_PLATFORM),
// with `extra` on top, as "NAME=value" entries.
std::vector<std::string> WindowlessEnvironment(const std::map<std::string, std::string>& extra);

// Runs `program` with `args` to its end; its output goes through files in `scratch`.
ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::filesystem::path& scratch,
                      const RunOptions& options = {});

// The whole text of a file; "" when it cannot be read.
std::string FileText(const std::filesystem::path& path);

}  // namespace brisko::test
