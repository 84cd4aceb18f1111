#include "PortKeeper.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <exception>

#include "HubLog.h"
#include "InstanceLock.h"
#include "PortLink.h"
#include "ProcessHandle.h"
#include "SystemError.h"

namespace brisko::hub {

namespace {

// Nothing of the hub's stays open here but standard error, for the log.
void LetGoOfTheHubsDescriptors() {
  ::close_range(STDERR_FILENO + 1, ~0U, 0);
  const int devNull = ::open("/dev/null", O_RDWR);
  if (devNull >= 0) {
    ::dup2(devNull, STDIN_FILENO);
    ::dup2(devNull, STDOUT_FILENO);
    if (devNull > STDERR_FILENO) ::close(devNull);
  }
}

void WaitForTheEndOf(pid_t hub) {
  const auto process = ProcessHandle::Open(hub);
  // Still our parent after the open: the handle names the hub. Otherwise
  // the hub has ended already and we were handed to another parent.
  if (!process || ::getppid() != hub) return;
  pollfd watch{process->fd(), POLLIN, 0};
  while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
  }
}

void TidyAfter(const std::string& portsFolder, const std::string& logPath) {
  const auto lock = InstanceLock::Tidy(portsFolder);
  if (!lock) return;
  const auto removed = SweepStaleLinks(portsFolder);
  if (removed.empty()) return;
  HubLog log(logPath);
  for (const auto& name : removed) log.Write(name + ": the hub ended without removing its port; removed");
}

// The stop signals that reach the hub's whole session or service.
constexpr std::array kStopSignals{SIGHUP, SIGINT, SIGQUIT, SIGTERM};

sigset_t StopSignals() {
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : kStopSignals) ::sigaddset(&signals, signal);
  return signals;
}

// Runs with the stop signals blocked since before the fork, so none ends the
// keeper before it ignores them; one that came meanwhile is dropped here.
[[noreturn]] void Keep(pid_t hub, const std::string& portsFolder, const std::string& logPath) {
  for (const int signal : kStopSignals) std::signal(signal, SIG_IGN);
  const sigset_t stopSignals = StopSignals();
  ::sigprocmask(SIG_UNBLOCK, &stopSignals, nullptr);
  LetGoOfTheHubsDescriptors();
  ::prctl(PR_SET_NAME, "brisko-keeper");
  try {
    WaitForTheEndOf(hub);
    TidyAfter(portsFolder, logPath);
  } catch (const std::exception&) {
    // Nothing to report to: the next hub tidies at its start.
  }
  // The hub's objects in this copy of its memory are not ours to destroy.
  ::_exit(0);
}

}  // namespace

void StartPortKeeper(const std::string& portsFolder, const std::string& logPath) {
  const pid_t hub = ::getpid();
  // Should the keeper be ended before us, nobody is to wait for it.
  std::signal(SIGCHLD, SIG_IGN);
  const sigset_t stopSignals = StopSignals();
  sigset_t before;
  ::sigprocmask(SIG_BLOCK, &stopSignals, &before);
  const pid_t keeper = ::fork();
  if (keeper == 0) Keep(hub, portsFolder, logPath);
  const int forkError = errno;
  // A stop signal that came meanwhile is ours to act on now.
  ::sigprocmask(SIG_SETMASK, &before, nullptr);
  errno = forkError;
  if (keeper < 0) ThrowSystemError("start the port keeper");
}

}  // namespace brisko::hub
