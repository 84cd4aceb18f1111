#include "ToolRunner.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "AtomicFile.h"
#include "CommandLine.h"
#include "PrintableText.h"
#include "Spawn.h"

namespace brisko {

namespace {

constexpr std::size_t kMostSaid = 1024;

// The end of what a tool wrote on standard error, on one line: why it failed, in its words.
std::string LastWords(const UniqueFd& said) {
  if (!said.valid()) return {};
  const off_t size = ::lseek(said.get(), 0, SEEK_END);
  if (size <= 0) return {};
  const off_t from = std::max<off_t>(0, size - static_cast<off_t>(kMostSaid));
  if (::lseek(said.get(), from, SEEK_SET) < 0) return {};
  std::string text;
  try {
    text = ReadWhole(said, "the tool's standard error");
  } catch (const std::system_error&) {
    return {};
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return Printable(text);
}

}  // namespace

ToolResult RunTool(std::string_view commandLine, const ToolRunSettings& settings) {
  SpawnRequest request{SplitCommandLine(commandLine), settings.workingDir, settings.showOutput};
  try {
    // A file, not a pipe: a tool that says much cannot block on it while we wait for its end.
    const UniqueFd said = settings.showOutput ? UniqueFd() : UniqueFd(::memfd_create("tool stderr", MFD_CLOEXEC));
    request.errorFd = said.get();
    const ProcessEnd end = SpawnAndWait(request, settings.onWait);
    // A killed tool has no exit code.
    if (end.killed) return {kToolNotStarted, "killed by signal " + std::to_string(end.code)};
    if (end.code == 0) return {0, {}};
    return {static_cast<ExitCode>(end.code), LastWords(said)};
  } catch (const std::system_error& error) {
    // The callers report a tool that did not start in their own words, and
    // may add this reason.
    return {kToolNotStarted, error.what()};
  }
}

}  // namespace brisko
