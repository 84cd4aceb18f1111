/*
 * Runs a program with its three standard streams on files and hands back its status and text.
 * Output goes to files, not pipes, so a program that writes a lot cannot block on a full pipe
 * while RunProgram waits. The file names in the scratch folder are fixed, so runs that share a
 * folder must follow one another.
 */
#include "ProgramRun.h"

#include <fcntl.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "Spawn.h"
#include "SystemError.h"
#include "UniqueFd.h"

extern char** environ;

namespace brisko::test {

std::string FileText(const std::filesystem::path& path) {
  std::ostringstream text;
  text << std::ifstream(path).rdbuf();
  return text.str();
}

std::vector<std::string> WindowlessEnvironment(const std::map<std::string, std::string>& extra) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    // A name in `extra` is skipped here and added below, so it appears once with the new value;
    // that way `extra` can also put a display back.
    if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "QT_QPA_PLATFORM" || extra.contains(name)) continue;
    entries.push_back(text);
  }
  for (const auto& [name, value] : extra) entries.push_back(name + "=" + value);
  return entries;
}

namespace {

UniqueFd OpenStream(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_CLOEXEC, 0600));
  if (!fd.valid()) ThrowSystemError("open " + path);
  return fd;
}

}  // namespace

ProgramRun RunProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& environment, const std::filesystem::path& scratch,
                      const RunOptions& options) {
  const std::string outPath = (scratch / "out").string();
  const std::string errPath = (scratch / "err").string();
  SpawnRequest request{{program.string()}, {}, false};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  ProcessEnd end;
  {
    // O_NOCTTY keeps a terminal given as input from becoming the test process's controlling
    // terminal.
    const UniqueFd in = OpenStream(options.stdinPath, O_RDWR | O_NOCTTY);
    const UniqueFd out = OpenStream(outPath, O_WRONLY | O_CREAT | O_TRUNC);
    const UniqueFd err = OpenStream(errPath, O_WRONLY | O_CREAT | O_TRUNC);
    request.inputFd = in.get();
    request.outputFd = out.get();
    request.errorFd = err.get();
    SpawnAdditions whole{std::nullopt, environment, true};
    ChildProcess child = SpawnChild(request, whole);
    if (options.onStarted) options.onStarted(child.pid());
    end = child.Wait();
  }
  // Read only after the wait, when the program has written all it will.
  return {StatusNumber(end), FileText(outPath), FileText(errPath)};
}

}  // namespace brisko::test
