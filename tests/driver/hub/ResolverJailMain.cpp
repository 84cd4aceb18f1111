// Runs a program where host names resolve only from a hosts file of the
// test's own: `brisko_test_resolver_jail <hosts file> <program> <args>...`.
//
// In a private mount namespace (and a user namespace of its own when not
// run as root), /etc/hosts is the given file, the name service consults
// files only, and a DNS lookup, should anything make one, would go to
// 127.0.0.1. So a lookup never leaves the machine, and the test changes
// what a name resolves to by writing the file (in place: the mount is of
// that inode) while the program runs.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "brisko_test_resolver_jail: cannot %s: %s\n", what.c_str(), std::strerror(errno));
  std::exit(125);
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream file(path);
  file << text;
  if (!file.flush()) Fail("write " + path);
}

void BindOver(const std::string& source, const char* target) {
  if (::mount(source.c_str(), target, nullptr, MS_BIND, nullptr) != 0) Fail(std::string("bind over ") + target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: brisko_test_resolver_jail <hosts file> <program> [<argument>...]\n", stderr);
    return 125;
  }
  const std::string hosts = argv[1];
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNS) != 0) Fail("make a mount namespace");
  } else {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) Fail("make a user and mount namespace");
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
  }
  // Our mounts stay ours, whatever the propagation of the parent's.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) Fail("make the mounts private");
  const std::filesystem::path folder = std::filesystem::path(hosts).parent_path();
  WriteFile(folder / "nsswitch.conf", "hosts: files\n");
  WriteFile(folder / "resolv.conf", "nameserver 127.0.0.1\n");
  BindOver(hosts, "/etc/hosts");
  BindOver(folder / "nsswitch.conf", "/etc/nsswitch.conf");
  BindOver(folder / "resolv.conf", "/etc/resolv.conf");
  ::execv(argv[2], argv + 2);
  Fail(std::string("run ") + argv[2]);
}
