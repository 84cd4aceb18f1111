// brisko-cuse-open: the privileged step of PrivateCuse.h, installed
// setuid root. Everything it gets from the caller is hostile until checked:
// the arguments (one port name, validated), the descriptors (0 to 2 may be
// closed, fd 3 must be a Unix socket), the environment (cleared, never
// read) and signals (the caller may end it at any point: what it holds
// then is the descriptor only, and a device whose descriptor closes is
// gone). It runs as the user except for opening /dev/cuse and handing the
// node to the user, and is the user for good before it sends anything.
//
//   brisko-cuse-open PORT              creates /dev/brisko-<uid>-PORT
//   brisko-cuse-open --owner DEVICE    prints the owner's number a device
//                                      name of ours names (for udev's rule)
//
// Exit status 0, or 1 with "brisko-cuse-open: <reason> (<what to do>)" on
// standard error.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "CuseInitReply.h"
#include "FdMessage.h"
#include "PrivateDeviceName.h"
#include "UniqueFd.h"

namespace {

using namespace brisko::cuse;
using brisko::UniqueFd;

constexpr int kChannelFd = 3;
constexpr int kInitWaitMs = 5000;

struct Refusal {
  std::string text;
};

[[noreturn]] void Refuse(const std::string& text) { throw Refusal{text}; }

[[noreturn]] void RefuseErrno(const std::string& what, const std::string& advice) {
  Refuse("cannot " + what + ": " + std::strerror(errno) + advice);
}

// A closed standard stream would make the next descriptor opened one of
// them: /dev/cuse could become the caller's standard error.
void FillStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    if (::open("/dev/null", O_RDWR) != fd) std::_Exit(1);
  }
}

// Root only around `step`; the user's identity otherwise.
template <typename Step>
auto AsRoot(Step step) {
  const uid_t user = ::getuid();
  if (::seteuid(0) != 0)
    Refuse("brisko-cuse-open runs without root (install it owned by root with mode 4755, as its package does)");
  auto result = step();
  const int error = errno;
  if (::seteuid(user) != 0) std::_Exit(1);
  errno = error;
  return result;
}

void RequireChannel() {
  int domain = 0;
  socklen_t size = sizeof domain;
  if (::getsockopt(kChannelFd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0 || domain != AF_UNIX)
    Refuse("descriptor 3 is not a Unix socket (run by the hub, which passes its socket there)");
}

UniqueFd OpenCuse(const std::string& device) {
  UniqueFd cuse(AsRoot([] { return ::open("/dev/cuse", O_RDWR | O_CLOEXEC); }));
  if (cuse.valid()) return cuse;
  if (errno == ENOENT || errno == ENODEV || errno == ENXIO)
    RefuseErrno("create /dev/" + device + ": no /dev/cuse",
                " (load the kernel's cuse module: `modprobe cuse` as root, on a kernel built with CUSE)");
  RefuseErrno("create /dev/" + device + ": cannot open /dev/cuse", "");
}

std::string ReadInit(int cuse, const std::string& device) {
  pollfd ready{cuse, POLLIN, 0};
  while (::poll(&ready, 1, kInitWaitMs) < 0) {
    if (errno != EINTR) RefuseErrno("wait for the kernel's first request on /dev/cuse", "");
  }
  std::string request(kCuseReadBuffer, '\0');
  const ssize_t got = (ready.revents & POLLIN) != 0 ? ::read(cuse, request.data(), request.size()) : -1;
  if (got <= 0) Refuse("cannot create /dev/" + device + ": the kernel sent no first request on /dev/cuse");
  request.resize(static_cast<std::size_t>(got));
  return request;
}

void Answer(int cuse, const std::string& request, const std::string& device) {
  const auto reply = CuseInitReply(request, device);
  if (!reply) Refuse("cannot create /dev/" + device + ": the kernel's first request is not one of a protocol we speak");
  if (::write(cuse, reply->data(), reply->size()) != static_cast<ssize_t>(reply->size()))
    RefuseErrno("create /dev/" + device, " (the kernel refused the device)");
}

dev_t RegisteredNumber(const std::string& device) {
  std::ifstream file("/sys/class/cuse/" + device + "/dev");
  unsigned major = 0;
  unsigned minor = 0;
  char colon = 0;
  if (!(file >> major >> colon >> minor) || colon != ':')
    Refuse("cannot create /dev/" + device + ": the kernel did not register it");
  return ::makedev(major, minor);
}

// /dev belongs to root, so nobody else can put another file at the name; the
// node is still checked to be the device registered before it is given away.
void GiveNodeToUser(const std::string& device) {
  const std::string path = "/dev/" + device;
  const UniqueFd node(::open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  if (!node.valid() || ::fstat(node.get(), &info) != 0) RefuseErrno("find " + path, " (is /dev a devtmpfs?)");
  if (!S_ISCHR(info.st_mode) || info.st_rdev != RegisteredNumber(device)) Refuse(path + " is not the device created");
  const std::string self = "/proc/self/fd/" + std::to_string(node.get());
  const int done = AsRoot([&] {
    return ::fchownat(node.get(), "", ::getuid(), 0, AT_EMPTY_PATH) == 0 && ::chmod(self.c_str(), 0600) == 0 ? 0 : -1;
  });
  if (done != 0) RefuseErrno("give " + path + " to its user", "");
}

void DropRootForGood() {
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  const bool dropped = AsRoot([] { return ::setgroups(0, nullptr); }) == 0 && ::setresgid(gid, gid, gid) == 0 &&
                       ::setresuid(uid, uid, uid) == 0;
  if (!dropped || (uid != 0 && ::seteuid(0) == 0)) std::_Exit(1);
}

void Create(std::string_view port) {
  const std::string problem = PortNameProblem(port);
  if (!problem.empty()) Refuse("not a port name of a device: " + problem);
  const std::string device = *PrivateDeviceName(::getuid(), port);
  RequireChannel();
  struct stat info {};
  if (::lstat(("/sys/class/cuse/" + device).c_str(), &info) == 0)
    Refuse("cannot create /dev/" + device + ": it exists (another hub of yours serves it)");
  const UniqueFd cuse = OpenCuse(device);
  const std::string request = ReadInit(cuse.get(), device);
  Answer(cuse.get(), request, device);
  GiveNodeToUser(device);
  DropRootForGood();
  if (!SendFdMessage(kChannelFd, request, cuse.get())) RefuseErrno("pass the device to the hub over descriptor 3", "");
}

void PrintOwner(std::string_view device) {
  const auto owner = OwnerOfPrivateDevice(device);
  if (!owner) Refuse("not a device name of ours");
  std::printf("%u\n", static_cast<unsigned>(*owner));
}

}  // namespace

int main(int argc, char** argv) {
  FillStandardStreams();
  // The user's identity from the start; root is taken back for two calls.
  if (::seteuid(::getuid()) != 0) return 1;
  ::clearenv();
  try {
    const std::string_view first = argc > 1 ? argv[1] : "";
    if (argc == 3 && first == "--owner")
      PrintOwner(argv[2]);
    else if (argc == 2 && !first.starts_with('-'))
      Create(first);
    else
      Refuse("usage: brisko-cuse-open PORT, or brisko-cuse-open --owner DEVICE");
  } catch (const Refusal& refusal) {
    std::fprintf(stderr, "brisko-cuse-open: %s\n", refusal.text.c_str());
    return 1;
  }
  return 0;
}
