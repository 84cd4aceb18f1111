/*
 * Starts a hub as a child process and lets a test signal it, stop it, wait for its end and read
 * what it logged. Both constructors go through SpawnHub and differ in who owns the stderr
 * descriptor. Waiting is done by polling against a steady-clock deadline, so a hung hub gives a
 * result instead of blocking the test.
 */
#include "HubProcess.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "ProcStatus.h"
#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko::hub::test {

namespace {

// The hub's stderr, which the child gets and we close once it has started.
UniqueFd OpenStderrFile(const std::string& path) {
  // O_TRUNC drops the text of an earlier hub with the same path, so that a search in Stderr()
  // cannot match old lines.
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!fd.valid()) ThrowSystemError("create " + path);
  return fd;
}

ChildProcess SpawnHub(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                      int stderrFd) {
  SpawnRequest request{args, {}, false};
  request.outputFd = STDOUT_FILENO;
  request.errorFd = stderrFd;
  return SpawnChild(request, {std::nullopt, EnvironmentEntries(environment)});
}

}  // namespace

// The temporary descriptor lives until child_ is initialized, which keeps it open during the spawn
// and closes it right after. The members depend on their order of declaration: the path is needed
// to open the file, and the child to give the id.
HubProcess::HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                       std::string stderrPath)
    : stderrPath_(std::move(stderrPath)),
      child_(SpawnHub(args, environment, OpenStderrFile(stderrPath_).get())),
      pid_(child_.pid()) {}

// The descriptor remains the caller's and is not closed here.
HubProcess::HubProcess(const std::vector<std::string>& args, const std::map<std::string, std::string>& environment,
                       int stderrFd, std::string logPath)
    : stderrPath_(std::move(logPath)), child_(SpawnHub(args, environment, stderrFd)), pid_(child_.pid()) {}

void HubProcess::Signal(int number) const {
  // kill() with 0 or a negative id would reach whole process groups, hence the check.
  if (child_.pid() > 0) ::kill(child_.pid(), number);
}

bool HubProcess::Pause() const {
  Signal(SIGSTOP);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream stat("/proc/" + std::to_string(pid_) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The state follows the command name, which may hold blanks and parentheses.
    const std::size_t end = text.rfind(')');
    // In "1234 (brisko-hub) T 1" the text after the last parenthesis starts with " T ", the state
    // of a stopped process.
    if (end != std::string::npos && text.compare(end + 1, 3, " T ") == 0) return true;
    std::this_thread::sleep_for(2ms);
  }
  return false;
}

std::optional<int> HubProcess::Wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // Checked before the deadline, so even a limit of zero looks once.
    if (const auto end = child_.Ended()) return StatusNumber(*end);
    if (std::chrono::steady_clock::now() > deadline) return std::nullopt;
    std::this_thread::sleep_for(10ms);
  }
}

std::string HubProcess::Stderr() const {
  // Opened afresh at each call, so a running hub's text so far can be polled; a missing file reads
  // as empty.
  std::ifstream file(stderrPath_);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

long HubProcess::RssKib() const {
  return static_cast<long>(ProcStatusValue("/proc/" + std::to_string(pid_) + "/status", "VmRSS"));
}

}  // namespace brisko::hub::test
