// The main of tests that change how the network behaves (packets dropped
// on the loopback with nftables): the test process moves into a network
// namespace of its own before any thread starts, with only its own `lo`,
// brought up, so no rule it makes can touch the machine's loopback. Without
// the rights for that (not root), the tests that need it skip; they never
// fall back to the machine's network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "PrivateNetwork.h"
#include "UniqueFd.h"

namespace brisko::test {

namespace {

std::string g_whyNot = "the private network was not set up";

// Empty when `lo` is up, else why not.
std::string BringLoopbackUp() {
  const UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return std::string("cannot make a socket: ") + std::strerror(errno);
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  if (::ioctl(fd.get(), SIOCGIFFLAGS, &request) != 0) return std::string("cannot read lo: ") + std::strerror(errno);
  request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
  if (::ioctl(fd.get(), SIOCSIFFLAGS, &request) != 0) return std::string("cannot bring lo up: ") + std::strerror(errno);
  return {};
}

}  // namespace

const std::string& WhyNoPrivateNetwork() { return g_whyNot; }

}  // namespace brisko::test

int main(int argc, char** argv) {
  if (::unshare(CLONE_NEWNET) != 0) {
    brisko::test::g_whyNot = std::string("cannot make a network namespace: ") + std::strerror(errno);
  } else {
    brisko::test::g_whyNot = brisko::test::BringLoopbackUp();
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
