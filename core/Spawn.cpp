#include "Spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko {

namespace {

// The status of a child whose exec failed. The parent never reports it as
// the program's own: it learns of the failure through the report pipe.
constexpr int kExecFailedStatus = 127;

// What the children write to the report pipe: a failure to execute the
// program (from the process that would have become it), or, for a detached
// start, the program's process id (from the middle process). Each record is
// one write, short enough to be atomic on a pipe.
enum class RecordKind : int { EnterFolderFailed, StartFailed, ProgramPid };

struct ChildRecord {
  RecordKind kind;
  int value;  // errno for a failure, the process id for ProgramPid
};

// Everything the child needs, made before the fork: in the child of a
// threaded parent only async-signal-safe calls are allowed.
struct PreparedExec {
  explicit PreparedExec(const SpawnRequest& spawnRequest, const SpawnAdditions& spawnAdditions = {});

  const SpawnRequest& request;
  const SpawnAdditions& additions;
  std::vector<char*> argv;
  std::vector<std::string> environment;
  std::vector<char*> envp;  // empty: the caller's environment as it is
  UniqueFd devNull;
};

PreparedExec::PreparedExec(const SpawnRequest& spawnRequest, const SpawnAdditions& spawnAdditions)
    : request(spawnRequest), additions(spawnAdditions) {
  if (request.argv.empty())
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "cannot start a program without a name");
  if (additions.passedFd && (additions.passedFd->fd < 0 || additions.passedFd->number < 3))
    throw std::system_error(
        std::make_error_code(std::errc::invalid_argument),
        "cannot start " + request.argv[0] + " with descriptor " + std::to_string(additions.passedFd->number));
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));  // execv's signature
  argv.push_back(nullptr);
  if (const auto& extras = additions.environment; !extras.empty() || additions.wholeEnvironment) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** entry = additions.wholeEnvironment ? nullptr : environ; entry != nullptr && *entry != nullptr;
         ++entry) {
      const std::string_view name = nameOf(*entry);
      if (std::none_of(extras.begin(), extras.end(), [&](const std::string& extra) { return nameOf(extra) == name; }))
        environment.emplace_back(*entry);
    }
    environment.insert(environment.end(), extras.begin(), extras.end());
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  if (!request.inheritStreams) {
    devNull.Reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.valid()) ThrowSystemError("open /dev/null");
  }
}

void WriteRecord(int reportFd, RecordKind kind, int value) {
  const ChildRecord record{kind, value};
  // A write this short to a pipe is atomic; if it fails, nothing is left to try.
  [[maybe_unused]] const ssize_t written = ::write(reportFd, &record, sizeof record);
}

[[noreturn]] void ReportFailure(int reportFd, RecordKind kind) {
  WriteRecord(reportFd, kind, errno);
  ::_exit(kExecFailedStatus);
}

// Puts `fd` on standard stream `target`, minding that it may already be there.
bool PlaceOnStream(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// A close-on-exec copy of `fd` above `floor` (or `fd` itself when it is
// there already), so that placing a descriptor at or below `floor` cannot
// close it; -1 when the copy fails (or `fd` is -1).
int KeptAbove(int fd, int floor) {
  if (fd < 0 || fd > floor) return fd;
  return ::fcntl(fd, F_DUPFD_CLOEXEC, floor + 1);
}

// Runs in the child; async-signal-safe calls only.
[[noreturn]] void ExecInChild(const PreparedExec& exec, int reportFd) {
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  // SIGKILL and SIGSTOP, and the C library's own signals, refuse this: harmless.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &byDefault, nullptr);
  sigset_t none;
  ::sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);

  // A session of its own: the caller's terminal signals (Ctrl+C) do not reach the tool.
  if (::setsid() < 0) ReportFailure(reportFd, RecordKind::StartFailed);
  const std::string& folder = exec.request.workingDir;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ReportFailure(reportFd, RecordKind::EnterFolderFailed);
  int devNull = exec.devNull.get();
  int passed = -1;
  if (const auto& passedFd = exec.additions.passedFd) {
    // Whatever is still needed moves above the passed descriptor's number,
    // so that putting it there closes none of them.
    const int report = KeptAbove(reportFd, passedFd->number);
    if (report < 0) ReportFailure(reportFd, RecordKind::StartFailed);
    reportFd = report;
    devNull = KeptAbove(devNull, passedFd->number);
    passed = KeptAbove(passedFd->fd, passedFd->number);
    if (passed < 0 || (exec.devNull.valid() && devNull < 0)) ReportFailure(reportFd, RecordKind::StartFailed);
  }
  if (devNull >= 0) {
    // Moved above the standard streams first, so that placing /dev/null there cannot close them.
    const std::array<int, 3> given{exec.request.inputFd, exec.request.outputFd, exec.request.errorFd};
    std::array<int, 3> kept{};
    for (std::size_t stream = 0; stream < given.size(); ++stream) {
      kept.at(stream) = KeptAbove(given.at(stream), STDERR_FILENO);
      if (given.at(stream) >= 0 && kept.at(stream) < 0) ReportFailure(reportFd, RecordKind::StartFailed);
    }
    for (std::size_t stream = 0; stream < kept.size(); ++stream) {
      const int fd = kept.at(stream) >= 0 ? kept.at(stream) : devNull;
      if (!PlaceOnStream(fd, static_cast<int>(stream))) ReportFailure(reportFd, RecordKind::StartFailed);
    }
  }
  // Only the standard streams (and the passed descriptor) pass to the
  // program. A kernel without close_range leaves the descriptors' own
  // close-on-exec flags in charge.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // The copy that dup2 makes has no close-on-exec flag: it passes.
  if (passed >= 0 && ::dup2(passed, exec.additions.passedFd->number) < 0)
    ReportFailure(reportFd, RecordKind::StartFailed);
  if (exec.envp.empty()) {
    ::execv(exec.argv[0], exec.argv.data());
  } else {
    ::execve(exec.argv[0], exec.argv.data(), exec.envp.data());
  }
  ReportFailure(reportFd, RecordKind::StartFailed);
}

// What the report pipe told once it reached its end: no failure means the
// program was executed.
struct StartNews {
  std::optional<ChildRecord> failure;
  pid_t programPid = -1;
};

StartNews ReadStartNews(const UniqueFd& readEnd) {
  StartNews news;
  for (;;) {
    ChildRecord record{};
    auto* bytes = reinterpret_cast<char*>(&record);
    std::size_t got = 0;
    while (got < sizeof record) {
      const ssize_t n = ::read(readEnd.get(), bytes + got, sizeof record - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ThrowSystemError("read the start report of a child process");
      if (n == 0) break;
      got += static_cast<std::size_t>(n);
    }
    if (got == 0) return news;
    if (got < sizeof record) {
      news.failure = ChildRecord{RecordKind::StartFailed, EIO};
    } else if (record.kind == RecordKind::ProgramPid) {
      news.programPid = record.value;
    } else {
      news.failure = record;
    }
  }
}

[[noreturn]] void ThrowNotStarted(const SpawnRequest& request, const ChildRecord& failure) {
  const std::string what =
      failure.kind == RecordKind::EnterFolderFailed ? "enter " + request.workingDir : "start " + request.argv[0];
  throw std::system_error(failure.value, std::generic_category(), "cannot " + what);
}

ProcessEnd EndOfStatus(int status) {
  if (WIFSIGNALED(status)) return ProcessEnd{true, WTERMSIG(status)};
  return ProcessEnd{false, WEXITSTATUS(status)};
}

// Every signal stays blocked from before the fork until the child has put
// back the default dispositions, so no handler of ours runs in the child.
class SignalsBlocked {
 public:
  SignalsBlocked() {
    sigset_t all;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &saved_);
  }
  ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlocked(const SignalsBlocked&) = delete;
  SignalsBlocked& operator=(const SignalsBlocked&) = delete;

 private:
  sigset_t saved_{};
};

// Forks; the child runs `inChild`, which must end in exec or _exit.
template <typename InChild>
ChildProcess ForkInto(const SpawnRequest& request, InChild&& inChild) {
  const SignalsBlocked blocked;
  const pid_t pid = ::fork();
  if (pid < 0) ThrowSystemError("start " + request.argv[0]);
  if (pid == 0) {
    std::forward<InChild>(inChild)();
    ::_exit(kExecFailedStatus);
  }
  return ChildProcess(pid);
}

// Tells the caller's hook that a wait runs, also when it ends by an exception.
class WaitNotice {
 public:
  explicit WaitNotice(const std::function<void(bool)>& onWait) : onWait_(onWait) {
    if (onWait_) onWait_(true);
  }
  ~WaitNotice() {
    if (onWait_) onWait_(false);
  }
  WaitNotice(const WaitNotice&) = delete;
  WaitNotice& operator=(const WaitNotice&) = delete;

 private:
  const std::function<void(bool)>& onWait_;
};

}  // namespace

ProcessEnd SpawnAndWait(const SpawnRequest& request, const std::function<void(bool)>& onWait) {
  ChildProcess child = SpawnChild(request);
  const WaitNotice notice(onWait);
  return child.Wait();
}

pid_t SpawnDetached(const SpawnRequest& request, const SpawnAdditions& additions) {
  const PreparedExec exec(request, additions);
  Pipe report = MakePipe();
  // The middle process forks the program, tells its id and leaves at once,
  // so the program is handed to init (or the nearest subreaper), which reaps it.
  ChildProcess middle = ForkInto(request, [&] {
    const pid_t pid = ::fork();
    if (pid == 0) ExecInChild(exec, report.write.get());
    if (pid < 0) ReportFailure(report.write.get(), RecordKind::StartFailed);
    WriteRecord(report.write.get(), RecordKind::ProgramPid, pid);
    ::_exit(0);
  });
  report.write.Reset();
  // The pipe ends when the program has been executed and the middle has left.
  const StartNews news = ReadStartNews(report.read);
  middle.Wait();
  if (news.failure) ThrowNotStarted(request, *news.failure);
  if (news.programPid <= 0) throw std::system_error(EIO, std::generic_category(), "cannot start " + request.argv[0]);
  return news.programPid;
}

ChildProcess SpawnChild(const SpawnRequest& request, const SpawnAdditions& additions) {
  const PreparedExec exec(request, additions);
  Pipe report = MakePipe();
  ChildProcess child = ForkInto(request, [&] { ExecInChild(exec, report.write.get()); });
  report.write.Reset();
  // On failure the owner reaps the child that could not become the program.
  if (const auto failure = ReadStartNews(report.read).failure) ThrowNotStarted(request, *failure);
  return child;
}

std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& variables) {
  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) entries.push_back(std::string(name).append("=").append(value));
  return entries;
}

int StatusNumber(const ProcessEnd& end) { return end.killed ? -end.code : end.code; }

ChildProcess::ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)), end_(other.end_) {}

ChildProcess::~ChildProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
}

std::optional<ProcessEnd> ChildProcess::Ended() {
  if (pid_ <= 0) return end_;
  int status = 0;
  pid_t reaped = 0;
  do {
    reaped = ::waitpid(pid_, &status, WNOHANG);
  } while (reaped < 0 && errno == EINTR);
  if (reaped != pid_) return std::nullopt;
  pid_ = -1;
  end_ = EndOfStatus(status);
  return end_;
}

ProcessEnd ChildProcess::Wait() {
  if (pid_ <= 0) return end_;
  int status = 0;
  while (::waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) ThrowSystemError("wait for process " + std::to_string(pid_));
  }
  pid_ = -1;
  end_ = EndOfStatus(status);
  return end_;
}

ProcessEnd ChildProcess::Stop(std::chrono::milliseconds grace) {
  if (const auto end = Ended()) return *end;
  ::kill(pid_, SIGTERM);
  for (const auto deadline = std::chrono::steady_clock::now() + grace; std::chrono::steady_clock::now() < deadline;) {
    if (const auto end = Ended()) return *end;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::kill(pid_, SIGKILL);
  return Wait();
}

}  // namespace brisko
