#include "ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

extern char** environ;  // NOLINT: the process environment, as POSIX declares it

namespace brisko::bench {

namespace {

std::vector<std::string> MergedEnvironment(const std::map<std::string, std::string>& overrides) {
  std::vector<std::string> merged;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text(*entry);
    const std::string name = text.substr(0, text.find('='));
    if (!overrides.contains(name)) merged.push_back(text);
  }
  for (const auto& [name, value] : overrides) merged.push_back(name + "=" + value);
  return merged;
}

std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Owns the file actions of one spawn.
class SpawnActions {
 public:
  SpawnActions() { ::posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { ::posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
};

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options) {
  SpawnActions actions;
  ::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, options.logFile.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
  ::posix_spawn_file_actions_adddup2(actions.get(), STDOUT_FILENO, STDERR_FILENO);
  if (options.passFd) ::posix_spawn_file_actions_adddup2(actions.get(), *options.passFd, 3);
  if (!options.workingDir.empty()) ::posix_spawn_file_actions_addchdir_np(actions.get(), options.workingDir.c_str());

  std::vector<std::string> arguments = argv;
  std::vector<std::string> environment = MergedEnvironment(options.environment);
  const std::vector<char*> argPointers = Pointers(arguments);
  const std::vector<char*> envPointers = Pointers(environment);
  // The child inherits our affinity at the spawn, so even threads it starts
  // at once run where it is pinned.
  const CpuPin pin(options.cpu);
  const int error =
      ::posix_spawnp(&pid_, argv.at(0).c_str(), actions.get(), nullptr, argPointers.data(), envPointers.data());
  if (error != 0) throw std::system_error(error, std::generic_category(), "cannot start " + argv[0]);
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(other.status_) {}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Ended() {
  if (pid_ < 0) return true;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status_, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped == 0) return false;
  pid_ = -1;
  return true;
}

int ChildProcess::Wait() {
  while (pid_ >= 0 && ::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  return WIFSIGNALED(status_) ? 128 + WTERMSIG(status_) : WEXITSTATUS(status_);
}

void ChildProcess::Stop() {
  if (Ended()) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!Ended()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      Wait();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

CpuPin::CpuPin(std::optional<int> cpu) {
  if (!cpu) return;
  cpu_set_t current;
  CPU_ZERO(&current);
  if (::sched_getaffinity(0, sizeof current, &current) != 0) throw std::system_error(errno, std::generic_category(), "cannot read the CPU affinity");
  saved_.resize(sizeof current);
  std::memcpy(saved_.data(), &current, sizeof current);
  cpu_set_t only;
  CPU_ZERO(&only);
  CPU_SET(static_cast<std::size_t>(*cpu), &only);
  if (::sched_setaffinity(0, sizeof only, &only) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot pin to CPU " + std::to_string(*cpu));
  }
  pinned_ = true;
}

CpuPin::~CpuPin() {
  if (!pinned_) return;
  cpu_set_t saved;
  std::memcpy(&saved, saved_.data(), sizeof saved);
  ::sched_setaffinity(0, sizeof saved, &saved);
}

std::vector<int> AllowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace brisko::bench
