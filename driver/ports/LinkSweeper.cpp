#include "LinkSweeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <exception>

#include "FileLock.h"
#include "HubLog.h"
#include "PortHandOff.h"
#include "PortLink.h"
#include "ProcessHandle.h"
#include "SystemError.h"

namespace brisko::ports {

namespace {

// Nothing of the keeper's stays open here but standard error, for the log.
void LetGoOfTheKeepersDescriptors() {
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    if (devNull > STDERR_FILENO) ::close(devNull);
  }
}

void WaitForTheEndOf(pid_t keeper) {
  const auto process = ProcessHandle::Open(keeper);
  // Still our parent after the open: the handle names the keeper. Otherwise
  // the keeper has ended already and we were handed to another parent.
  if (!process || ::getppid() != keeper) return;
  pollfd watch{process->fd(), POLLIN, 0};
  while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
  }
}

void TidyAfter(const std::string& portsFolder, const std::string& logPath) {
  // Gone with its folder, or a keeper that ended cleanly (its lock file goes
  // last, after its links): nothing to tidy, and nothing to make again in a
  // folder that someone may be removing.
  const auto folder = OwnFolder::OpenExisting(portsFolder);
  if (!folder || !folder->Lstat(kKeeperLockName)) return;
  // Taken by a new keeper: that one tidied at its start.
  const auto lock = hub::FileLock::TryTake(portsFolder + "/" + std::string(kKeeperLockName));
  if (!lock) return;
  const auto removed = hub::SweepStaleLinks(portsFolder);
  if (removed.empty()) return;
  hub::HubLog log(logPath);
  for (const auto& name : removed) log.Write(name + ": the port keeper ended without removing its port; removed");
}

// The stop signals that reach the keeper's whole session or service.
constexpr std::array kStopSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t StopSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : kStopSignals) ::sigaddset(&signals, signal);
  return signals;
}

// Runs with the stop signals blocked since before the fork, so none ends the
// keeper before it ignores them; one that came meanwhile is dropped here.
[[noreturn]] void Sweep(pid_t keeper, const std::string& portsFolder, const std::string& logPath) {
  for (const int signal : kStopSignals) std::signal(signal, SIG_IGN);
  const sigset_t stopSignals = StopSignals();
  ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
  LetGoOfTheKeepersDescriptors();
  ::prctl(PR_SET_NAME, "brisko-sweeper");
  try {
    WaitForTheEndOf(keeper);
    TidyAfter(portsFolder, logPath);
  } catch (const std::exception&) {
    // Nothing to report to: the next keeper tidies at its start.
  }
  // The keeper's objects in this copy of its memory are not ours to destroy.
  ::_exit(0);
}

}  // namespace

pid_t StartLinkSweeper(const std::string& portsFolder, const std::string& logPath) {
  const pid_t keeper = ::getpid();
  const sigset_t stopSignals = StopSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &stopSignals, &before);
  const pid_t sweeper = ::fork();
  if (sweeper == 0) Sweep(keeper, portsFolder, logPath);
  const int forkError = errno;
  // A stop signal that came meanwhile is ours to act on now.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = forkError;
  if (sweeper < 0) ThrowSystemError("start the link sweeper");
  return sweeper;
}

}  // namespace brisko::ports
