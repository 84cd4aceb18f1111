/*
 * Starts the benchmark's helper programs and pins threads to CPUs. Start resolves the program on
 * PATH, opens the log, pins the calling thread and only then spawns, so the child comes up with
 * the affinity, output and extra descriptor asked for; the guard gives the thread its old affinity
 * back on return. The ChildProcess methods pass ending and reaping on to the child object they
 * own.
 */
#include "ChildProcess.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <system_error>

#include "UniqueFd.h"

namespace brisko::bench {

namespace {

// `name` as the shell finds it: a name without a slash through PATH.
std::string ProgramPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (name.find('/') != std::string::npos || path == nullptr) return name;
  std::string_view folders(path);
  while (!folders.empty()) {
    // For PATH /usr/bin:/bin the first turn tries /usr/bin and leaves /bin; without a colon the
    // rest is the last folder.
    const std::size_t colon = folders.find(':');
    std::string candidate = std::string(folders.substr(0, colon)).append("/").append(name);
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    folders.remove_prefix(colon == std::string_view::npos ? folders.size() : colon + 1);
  }
  return name;
}

brisko::ChildProcess Start(std::vector<std::string> argv, const ChildOptions& options) {
  argv.at(0) = ProgramPath(argv.at(0));
  // Our copy is closed when this function returns. Appending lets several children share one log
  // without overwriting each other.
  const UniqueFd log(::open(options.logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
  if (!log.valid()) throw std::system_error(errno, std::generic_category(), "cannot open " + options.logFile);
  SpawnRequest request{std::move(argv), options.workingDir, false};
  request.outputFd = log.get();
  request.errorFd = log.get();
  SpawnAdditions additions{std::nullopt, EnvironmentEntries(options.environment)};
  if (options.passFd) additions.passedFd = PassedFd{*options.passFd, 3};
  // The child inherits our affinity at the fork, so even threads it starts
  // at once run where it is pinned.
  const CpuPin pin(options.cpu);
  return SpawnChild(request, additions);
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const ChildOptions& options)
    : child_(Start(argv, options)) {}

bool ChildProcess::Ended() { return child_.Ended().has_value(); }

int ChildProcess::Wait() { return StatusNumber(child_.Wait()); }

void ChildProcess::Stop() { child_.Stop(std::chrono::seconds(2)); }

CpuPin::CpuPin(std::optional<int> cpu) {
  if (!cpu) return;
  cpu_set_t current;
  CPU_ZERO(&current);
  if (::sched_getaffinity(0, sizeof current, &current) != 0)
    throw std::system_error(errno, std::generic_category(), "cannot read the CPU affinity");
  // Kept as plain bytes, so the header needs no cpu_set_t.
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

// Acts on the calling thread, so the guard must go on the thread that made it.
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
  // A failure gives an empty list, so callers must be ready for no CPUs.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(static_cast<std::size_t>(cpu), &set)) cpus.push_back(cpu);
  }
  return cpus;
}

}  // namespace brisko::bench
