#pragma once
// The one careful way in which our programs start another program.
//
// The program is executed directly from an argument vector (no shell, no
// PATH search), in a session and process group of its own, in a given
// working folder, with default signal dispositions, an empty signal mask and
// only its standard streams inherited (and one more descriptor, if asked).
// Whether it could be executed reaches the caller through a close-on-exec
// pipe, never as a disguised exit status.

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace brisko {

// A descriptor of the caller that the program gets at a number of its own.
struct PassedFd {
  int fd = -1;     // the caller's descriptor; it stays the caller's
  int number = 3;  // where the program finds it; 3 or above
};

struct SpawnRequest {
  // argv[0] is the program's path; relative paths are taken from workingDir.
  std::vector<std::string> argv;
  std::string workingDir;
  // false: standard input, output and error on /dev/null. true: the caller's.
  bool inheritStreams = false;
  // With inheritStreams false, each one at 0 or above: that standard stream
  // goes to this descriptor of the caller's (which stays the caller's)
  // instead of /dev/null.
  int errorFd = -1;
  int inputFd = -1;
  int outputFd = -1;
};

// What a detached program gets beyond its request, e.g. the pipe on which
// it reports that it is ready.
struct SpawnAdditions {
  std::optional<PassedFd> passedFd;
  // "NAME=value" entries set in the program's environment, which is
  // otherwise the caller's (or, with `wholeEnvironment`, nothing else).
  std::vector<std::string> environment;
  bool wholeEnvironment = false;
};

// The "NAME=value" entries of `variables`, for SpawnAdditions::environment.
std::vector<std::string> EnvironmentEntries(const std::map<std::string, std::string>& variables);

// How a waited-for program ended.
struct ProcessEnd {
  bool killed = false;  // ended by a signal: `code` is the signal number
  int code = 0;         // otherwise its exit status, 0 to 255
  bool operator==(const ProcessEnd&) const = default;
};

// The end as one number, for those who compare one: the exit status, or
// minus the signal that killed it.
int StatusNumber(const ProcessEnd& end);

// A program started as the caller's child. It stays unreaped, so its id
// names it alone, until its end has been taken (Ended, Wait); an owner that
// goes before that kills it (SIGKILL) and reaps it.
class ChildProcess {
 public:
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // -1 once its end has been taken.
  pid_t pid() const { return pid_; }
  // Its end once it has ended (it is reaped then); nullopt while it runs.
  std::optional<ProcessEnd> Ended();
  // Waits for its end without a time limit. Throws std::system_error when
  // the wait fails.
  ProcessEnd Wait();
  // SIGTERM, then SIGKILL once `grace` has passed: its end.
  ProcessEnd Stop(std::chrono::milliseconds grace);

 private:
  pid_t pid_;
  ProcessEnd end_;
};

// Starts the program as the caller's child; returns once it has been
// executed. Throws as SpawnAndWait when it was not.
ChildProcess SpawnChild(const SpawnRequest& request, const SpawnAdditions& additions = {});

// Starts the program and waits for its end without a time limit. `onWait`
// (may be empty) is called with true once the program runs and with false
// when the wait is over. Throws std::system_error "cannot start <program>:
// <OS text>" (or "cannot enter <folder>: ...") when it could not be started.
ProcessEnd SpawnAndWait(const SpawnRequest& request, const std::function<void(bool)>& onWait);

// Starts the program detached: it is reparented away from us at once (double
// fork), so it outlives the caller and never becomes its zombie. Returns its
// process id once it has been executed; throws as SpawnAndWait when it was
// not. As the program is not our child, the id names it only while it runs:
// a caller that acts on it must first prove that it still does.
pid_t SpawnDetached(const SpawnRequest& request, const SpawnAdditions& additions = {});

}  // namespace brisko
