#include "StalledReader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <memory>

namespace brisko::test {

StalledReader UnreadPipe() {
  std::array<int, 2> ends{};
  EXPECT_EQ(::pipe2(ends.data(), O_CLOEXEC), 0);
  return {UniqueFd(ends[1]), UniqueFd(ends[0])};
}

StalledReader StoppedTerminal() {
  UniqueFd master(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  EXPECT_EQ(::grantpt(master.get()), 0);
  EXPECT_EQ(::unlockpt(master.get()), 0);
  UniqueFd slave(::open(::ptsname(master.get()), O_RDWR | O_NOCTTY | O_CLOEXEC));
  termios mode{};
  ::tcgetattr(slave.get(), &mode);
  ::cfmakeraw(&mode);
  ::tcsetattr(slave.get(), TCSANOW, &mode);
  EXPECT_EQ(::tcflow(slave.get(), TCOOFF), 0);
  // The test's own hold on the terminal, to start its output again once
  // the writer's end has gone to the process under test.
  auto kept = std::make_shared<UniqueFd>(::fcntl(slave.get(), F_DUPFD_CLOEXEC, 0));
  return {std::move(slave), std::move(master), [kept] { ::tcflow(kept->get(), TCOON); }};
}

}  // namespace brisko::test
