#include "Spawn.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <optional>
#include <system_error>
#include <utility>

#include "SystemError.h"
#include "UniqueFd.h"

namespace brisko {

namespace {

// The status of a child whose exec failed. The parent never reports it as
// the program's own: it learns of the failure through the report pipe.
constexpr int kExecFailedStatus = 127;

enum class FailedStep : int { EnterFolder, Start };

// What a child that could not execute the program writes to the report pipe.
struct ChildFailure {
  FailedStep step;
  int error;
};

// Everything the child needs, made before the fork: in the child of a
// threaded parent only async-signal-safe calls are allowed.
struct PreparedExec {
  explicit PreparedExec(const SpawnRequest& spawnRequest);

  const SpawnRequest& request;
  std::vector<char*> argv;
  UniqueFd devNull;
};

PreparedExec::PreparedExec(const SpawnRequest& spawnRequest) : request(spawnRequest) {
  if (request.argv.empty())
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "cannot start a program without a name");
  for (const auto& arg : request.argv) argv.push_back(const_cast<char*>(arg.c_str()));  // execv's signature
  argv.push_back(nullptr);
  if (!request.inheritStreams) {
    devNull.Reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!devNull.valid()) ThrowSystemError("open /dev/null");
  }
}

[[noreturn]] void ReportFailure(int reportFd, FailedStep step) {
  const ChildFailure failure{step, errno};
  // A write this short to a pipe is atomic; if it fails, nothing is left to try.
  [[maybe_unused]] const ssize_t written = ::write(reportFd, &failure, sizeof failure);
  ::_exit(kExecFailedStatus);
}

// Puts `fd` on standard stream `target`, minding that it may already be there.
bool PlaceOnStream(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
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
  if (::setsid() < 0) ReportFailure(reportFd, FailedStep::Start);
  const std::string& folder = exec.request.workingDir;
  if (!folder.empty() && ::chdir(folder.c_str()) != 0) ReportFailure(reportFd, FailedStep::EnterFolder);
  if (exec.devNull.valid()) {
    for (const int stream : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
      if (!PlaceOnStream(exec.devNull.get(), stream)) ReportFailure(reportFd, FailedStep::Start);
  }
  // Only the standard streams pass to the program. A kernel without
  // close_range leaves the descriptors' own close-on-exec flags in charge.
  ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execv(exec.argv[0], exec.argv.data());
  ReportFailure(reportFd, FailedStep::Start);
}

// nullopt when the pipe reached its end without a report: the program was executed.
std::optional<ChildFailure> ReadFailure(const UniqueFd& readEnd) {
  ChildFailure failure{};
  auto* bytes = reinterpret_cast<char*>(&failure);
  std::size_t got = 0;
  while (got < sizeof failure) {
    const ssize_t n = ::read(readEnd.get(), bytes + got, sizeof failure - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ThrowSystemError("read the start report of a child process");
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got == 0) return std::nullopt;
  if (got < sizeof failure) return ChildFailure{FailedStep::Start, EIO};
  return failure;
}

[[noreturn]] void ThrowNotStarted(const SpawnRequest& request, const ChildFailure& failure) {
  const std::string what = failure.step == FailedStep::EnterFolder ? "enter " + request.workingDir : "start " + request.argv[0];
  throw std::system_error(failure.error, std::generic_category(), "cannot " + what);
}

// Owns a child process until it has been reaped; the destructor reaps it.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess() {
    if (pid_ > 0) {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
  }

  // Waits without a time limit; returns the wait status.
  int Wait() {
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
      if (errno != EINTR) ThrowSystemError("wait for process " + std::to_string(pid_));
    }
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_;
};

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
  const PreparedExec exec(request);
  Pipe report = MakePipe();
  ChildProcess child = ForkInto(request, [&] { ExecInChild(exec, report.write.get()); });
  report.write.Reset();
  // On failure the child's destructor reaps its exit status with it.
  if (const auto failure = ReadFailure(report.read)) ThrowNotStarted(request, *failure);

  const WaitNotice notice(onWait);
  const int status = child.Wait();
  if (WIFSIGNALED(status)) return ProcessEnd{true, WTERMSIG(status)};
  return ProcessEnd{false, WEXITSTATUS(status)};
}

void SpawnDetached(const SpawnRequest& request) {
  const PreparedExec exec(request);
  Pipe report = MakePipe();
  // The middle process forks the program and leaves at once, so the program
  // is handed to init (or the nearest subreaper), which reaps it.
  ChildProcess middle = ForkInto(request, [&] {
    const pid_t pid = ::fork();
    if (pid == 0) ExecInChild(exec, report.write.get());
    if (pid < 0) ReportFailure(report.write.get(), FailedStep::Start);
    ::_exit(0);
  });
  report.write.Reset();
  // The pipe ends when the program has been executed and the middle has left.
  const auto failure = ReadFailure(report.read);
  middle.Wait();
  if (failure) ThrowNotStarted(request, *failure);
}

}  // namespace brisko
