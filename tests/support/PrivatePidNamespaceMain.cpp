// The main of tests that start, find and end hubs by the platform's own hub
// name, as the installed programs do: the test process runs itself again in
// a private PID namespace (with its own /proc), where the only hubs are the
// ones its tests start, so it never finds or ends a hub of anything else on
// the machine. The namespace ends with the test process, taking every hub
// left in it along.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

int main(int argc, char** argv) {
  // The first process of a new PID namespace has the id 1.
  if (::getpid() != 1) {
    std::vector<char*> args;
    for (const char* arg : {"unshare", "--pid", "--fork", "--mount-proc", "--kill-child"}) {
      args.push_back(const_cast<char*>(arg));  // execvp's signature
    }
    args.insert(args.end(), argv, argv + argc);
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::fprintf(stderr, "cannot run the tests in a private PID namespace (unshare): %s\n", std::strerror(errno));
    return 1;
  }
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
