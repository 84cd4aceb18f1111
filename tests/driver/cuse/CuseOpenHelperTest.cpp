// The privileged step as a process, given what a hostile caller may give it:
// arguments, descriptors, a user without root. On a kernel without CUSE it
// must refuse with what to do; creating a device is tested in the VM
// (private_device.py).

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "ReadToEnd.h"
#include "UniqueFd.h"

namespace brisko::cuse {
namespace {

// What the helper finds at descriptor 3; of these, only Socket is a channel it accepts.
enum class Channel { Socket, Pipe, NetSocket, Closed };

// A status of -1 also stands for a helper ended by a signal, so it never equals an exit code.
struct HelperRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the helper with `args`, `channel` at descriptor 3 and, when `uid` is
// not 0, as that user (the helper not being setuid in the build tree).
HelperRun RunHelper(std::vector<std::string> args, Channel channel, uid_t uid = 0) {
  args.insert(args.begin(), BRISKO_CUSE_OPEN);
  // These pointers lead into the strings of args, so args must not change after this. They are
  // built before the fork, which leaves the child little to do but system calls.
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  std::array<int, 2> third{};
  // Close-on-exec keeps the parent's ends out of the helper. The copies that dup2 makes at 1 and 2
  // do not inherit the flag, so they stay open across execv.
  EXPECT_EQ(::pipe2(out.data(), O_CLOEXEC), 0);
  EXPECT_EQ(::pipe2(err.data(), O_CLOEXEC), 0);
  EXPECT_EQ(channel == Channel::Pipe ? ::pipe2(third.data(), O_CLOEXEC)
                                     : ::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, third.data()),
            0);
  if (channel == Channel::NetSocket) {
    ::close(third[1]);
    // Replaces one end of the Unix pair with an IPv4 socket, so descriptor 3 is a socket but of
    // the wrong family.
    third[1] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (channel == Channel::Closed)
      ::close(3);
    else
      ::dup2(third[1], 3);
    // The group goes first: once the user is changed, the process may no longer change its group.
    // Codes 99 here and 98 after a failed execv keep these failures apart from the helper's own
    // refusal, 1.
    if (uid != 0 && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0)) ::_exit(99);
    ::execv(argv[0], argv.data());
    ::_exit(98);
  }
  // As long as the parent holds a write end, reading to the end would never finish. The reads come
  // before waitpid, as a child blocked on a full pipe could not exit.
  for (int fd : {out[1], err[1], third[1]}) ::close(fd);
  HelperRun run;
  run.out = test::ReadToEnd(out[0]);
  run.err = test::ReadToEnd(err[0]);
  for (int fd : {out[0], err[0], third[0]}) ::close(fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Case {
  const char* label;
  std::vector<std::string> args;
  Channel channel;
  uid_t uid;
  const char* message;
};

class HostileCallers : public testing::TestWithParam<Case> {};

TEST_P(HostileCallers, AreRefusedWithWhatToDo) {
  const Case& c = GetParam();
  struct stat info {};
  // The "NoCuse" row expects a missing /dev/cuse, so the table is skipped where the device exists.
  if (::stat("/dev/cuse", &info) == 0) GTEST_SKIP() << "this kernel has CUSE: the VM tests cover it";
  if (::geteuid() != 0 && c.uid != 0) GTEST_SKIP() << "running as another user needs root";
  const HelperRun run = RunHelper(c.args, c.channel, c.uid);
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, std::string("brisko-cuse-open: ") + c.message + "\n");
}

const char* const kUsage = "usage: brisko-cuse-open PORT, or brisko-cuse-open --owner DEVICE";
const char* const kNotAChannel = "descriptor 3 is not a Unix socket (run by the hub, which passes its socket there)";

// Rows also pin the order of checks: "../ttyUSB0" is refused for its first character, not for its
// slash. 33 characters is one over the longest name. "01000" is refused as an owner, so a user
// number has one spelling only.
INSTANTIATE_TEST_SUITE_P(
    Table, HostileCallers,
    testing::Values(
        Case{"NoArguments", {}, Channel::Socket, 0, kUsage},
        Case{"TwoPorts", {"COM5", "COM6"}, Channel::Socket, 0, kUsage},
        Case{"AnOption", {"--name=ttyUSB0"}, Channel::Socket, 0, kUsage},
        Case{"Climbs",
             {"../ttyUSB0"},
             Channel::Socket,
             0,
             "not a port name of a device: a port name starts with a letter or a digit"},
        Case{"Slash",
             {"x/ttyUSB0"},
             Channel::Socket,
             0,
             "not a port name of a device: a port name has only letters, digits, '_', '-' and '.'"},
        Case{"SecondKey",
             {"a\nDEVNAME=ttyUSB0"},
             Channel::Socket,
             0,
             "not a port name of a device: a port name has only letters, digits, '_', '-' and '.'"},
        Case{"TooLong",
             {std::string(33, 'x')},
             Channel::Socket,
             0,
             "not a port name of a device: a port name is 1 to 32 characters"},
        Case{"PipeForChannel", {"COM5"}, Channel::Pipe, 0, kNotAChannel},
        Case{"NoChannel", {"COM5"}, Channel::Closed, 0, kNotAChannel},
        Case{"NetSocketForChannel", {"COM5"}, Channel::NetSocket, 0, kNotAChannel},
        Case{"NoCuse",
             {"COM5"},
             Channel::Socket,
             0,
             "cannot create /dev/brisko-0-COM5: no /dev/cuse: No such file or directory (load the kernel's cuse "
             "module: `modprobe cuse` as root, on a kernel built with CUSE)"},
        Case{"NotSetuid",
             {"COM5"},
             Channel::Socket,
             4321,
             "brisko-cuse-open runs without root (install it owned by root with mode 4755, as its package does)"},
        Case{"OwnerOfOther", {"--owner", "ttyUSB0"}, Channel::Socket, 0, "not a device name of ours"},
        Case{"OwnerLeadingZero", {"--owner", "brisko-01000-COM5"}, Channel::Socket, 0, "not a device name of ours"}),
    [](const auto& row) { return row.param.label; });

TEST(CuseOpenHelper, NamesTheOwnerOfADeviceOfOursForUdev) {
  // Asking for an owner needs neither a channel nor /dev/cuse, so this runs with descriptor 3
  // closed and without a skip. The 1000 is the number inside the device name.
  const HelperRun run = RunHelper({"--owner", "brisko-1000-COM5"}, Channel::Closed);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "1000\n");
  EXPECT_EQ(run.err, "");
}

}  // namespace
}  // namespace brisko::cuse
