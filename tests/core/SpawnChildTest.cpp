// A program started as our child, against real processes: its standard
// streams where the caller put them, its environment added to ours or whole,
// its end told the same way whether it exited or was killed, and an owner
// that never leaves it running or unreaped.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "ReadToEnd.h"
#include "Spawn.h"
#include "UniqueFd.h"

namespace brisko {

// Starts shell scripts and small programs through SpawnChild and checks what comes back over pipes
// and as a ProcessEnd. Shell builds most of the requests; OutputOf runs one with its output on a
// pipe, reads that to the end and expects exit code 0. A pipe gives end of file once no write end
// is left open, so a test must reset its own copy after the start and before reading. The printer
// here puts a ProcessEnd into words when a comparison fails.
void PrintTo(const ProcessEnd& end, std::ostream* out) {
  *out << (end.killed ? "killed by signal " : "exited with ") << end.code;
}

namespace {

using namespace std::chrono_literals;

SpawnRequest Shell(const std::string& script) { return {{"/bin/sh", "-c", script}, "/", false}; }

// What a program wrote on its standard output, with the given additions.
std::string OutputOf(SpawnRequest request, const SpawnAdditions& additions = {}) {
  Pipe out = MakePipe();
  // The request takes the bare number while `out` keeps the ownership, so this end has to stay
  // open until SpawnChild has returned.
  request.outputFd = out.write.get();
  ChildProcess child = SpawnChild(request, additions);
  out.write.Reset();
  // Reading comes before waiting: a child that writes more than the pipe holds blocks until
  // somebody reads, and a Wait placed first would then hang with it.
  std::string text = test::ReadToEnd(out.read.get());
  EXPECT_EQ(child.Wait(), (ProcessEnd{false, 0}));
  return text;
}

TEST(SpawnChild, EachStreamGoesWhereTheCallerPutsIt) {
  Pipe in = MakePipe();
  Pipe out = MakePipe();
  Pipe err = MakePipe();
  SpawnRequest request = Shell("read line; echo \"out:$line\"; echo err >&2");
  request.inputFd = in.read.get();
  request.outputFd = out.write.get();
  request.errorFd = err.write.get();
  ChildProcess child = SpawnChild(request);
  in.read.Reset();
  out.write.Reset();
  err.write.Reset();
  // The newline is the sixth byte and ends the shell's `read`. So few bytes fit in the pipe, so
  // the write does not depend on how far the child has come.
  ASSERT_EQ(::write(in.write.get(), "typed\n", 6), 6);
  EXPECT_EQ(test::ReadToEnd(out.read.get()), "out:typed\n");
  EXPECT_EQ(test::ReadToEnd(err.read.get()), "err\n");
  EXPECT_EQ(child.Wait(), (ProcessEnd{false, 0}));
}

TEST(SpawnChild, StreamsNotGivenAreDevNull) {
  EXPECT_EQ(OutputOf(Shell("readlink /proc/$$/fd/0; readlink /proc/$$/fd/2")), "/dev/null\n/dev/null\n");
}

TEST(SpawnChild, EnvironmentIsOursWithTheAdditionsOrTheAdditionsAlone) {
  ::setenv("BRISKO_TEST_OURS", "kept", 1);
  const SpawnRequest env{{"/usr/bin/env"}, "/", false};
  const std::string added = OutputOf(env, {std::nullopt, {"BRISKO_TEST_ADDED=1", "BRISKO_TEST_OURS=replaced"}});
  EXPECT_THAT(added, testing::HasSubstr("BRISKO_TEST_ADDED=1\n"));
  EXPECT_THAT(added, testing::HasSubstr("BRISKO_TEST_OURS=replaced\n"));
  // An environment can hold one name twice, so finding the new value does not yet prove that the
  // old one is gone.
  EXPECT_THAT(added, testing::Not(testing::HasSubstr("BRISKO_TEST_OURS=kept")));
  // Here the whole output can be compared, since nothing of ours may be in it; the program is
  // named by its full path and needs no PATH.
  EXPECT_EQ(OutputOf(env, {std::nullopt, {"BRISKO_TEST_ADDED=1"}, true}), "BRISKO_TEST_ADDED=1\n");
  EXPECT_EQ(OutputOf(env, {std::nullopt, {}, true}), "");
  ::unsetenv("BRISKO_TEST_OURS");
}

struct EndCase {
  const char* name;
  const char* script;
  ProcessEnd end;
  // The exit code as it is, or the signal negated: "exit 15" would give 15, SIGTERM gives -15.
  int number;
};

void PrintTo(const EndCase& row, std::ostream* out) { *out << row.name; }

class SpawnChildEnd : public testing::TestWithParam<EndCase> {};

TEST_P(SpawnChildEnd, IsToldTheSameWayByWaitEndedAndItsNumber) {
  const EndCase& row = GetParam();
  ChildProcess waited = SpawnChild(Shell(row.script));
  EXPECT_EQ(waited.Wait(), row.end);
  // The kernel may give the number of a reaped process to another one, so it must not stay usable
  // here.
  EXPECT_EQ(waited.pid(), -1) << "reaped";
  EXPECT_EQ(StatusNumber(row.end), row.number);

  ChildProcess polled = SpawnChild(Shell(row.script));
  std::optional<ProcessEnd> end;
  // Ended gives an empty optional while the child runs. After 10 s the loop gives up with `end`
  // still empty, and the comparison below fails instead of the test hanging.
  for (const auto deadline = std::chrono::steady_clock::now() + 10s;
       !(end = polled.Ended()) && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(1ms);
  }
  EXPECT_EQ(end, row.end);
}

INSTANTIATE_TEST_SUITE_P(Ends, SpawnChildEnd,
                         testing::Values(EndCase{"ExitZero", "exit 0", {false, 0}, 0},
                                         EndCase{"ExitSeven", "exit 7", {false, 7}, 7},
                                         EndCase{"ExitTwoHundredFiftyFive", "exit 255", {false, 255}, 255},
                                         EndCase{"KilledBySigterm", "kill -TERM $$", {true, SIGTERM}, -SIGTERM},
                                         EndCase{"KilledBySigkill", "kill -KILL $$", {true, SIGKILL}, -SIGKILL}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpawnChild, StopEndsWithSigtermOrAfterTheGraceWithSigkill) {
  ChildProcess polite = SpawnChild({{"/bin/sleep", "600"}, "/", false});
  EXPECT_EQ(polite.Stop(10s), (ProcessEnd{true, SIGTERM}));
  // The disposition "ignored" survives the exec: only SIGKILL ends it.
  Pipe ready = MakePipe();
  // The shell ignores SIGTERM before it says "ready" and then becomes the sleep, so the signal
  // meets the same process.
  SpawnRequest request = Shell("trap '' TERM; echo ready; exec /bin/sleep 600 >/dev/null");
  request.outputFd = ready.write.get();
  ChildProcess deaf = SpawnChild(request);
  ready.write.Reset();
  std::array<char, 6> line{};
  // Without this wait the SIGTERM could arrive before the trap is set and end the shell, and the
  // test would see SIGTERM instead of SIGKILL.
  ASSERT_EQ(::read(ready.read.get(), line.data(), line.size()), 6) << "the trap is set once it says so";
  EXPECT_EQ(deaf.Stop(200ms), (ProcessEnd{true, SIGKILL}));
  EXPECT_EQ(polite.Stop(10s), (ProcessEnd{true, SIGTERM})) << "a stopped child keeps its end";
}

TEST(SpawnChild, AnOwnerThatGoesKillsAndReapsItsChild) {
  pid_t pid = 0;
  {
    const ChildProcess child = SpawnChild({{"/bin/sleep", "600"}, "/", false});
    pid = child.pid();
    ASSERT_GT(pid, 0);
  }
  // A child still running would give 0 here, and one killed but not reaped would give its pid; -1
  // with ECHILD means that neither is left.
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1) << "already reaped";
  EXPECT_EQ(errno, ECHILD);
}

TEST(SpawnChild, AProgramThatCannotBeExecutedIsAnErrorOfItsOwn) {
  EXPECT_THAT(
      [] {
        SpawnChild({{"/nonexistent folder/program"}, "/", false});
      },
      testing::ThrowsMessage<std::system_error>(
          testing::StrEq("cannot start /nonexistent folder/program: No such file or directory")));
}

}  // namespace
}  // namespace brisko
