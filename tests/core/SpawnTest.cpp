// A detached start with additions, against real child processes: the
// program finds the passed descriptor at its number and the added variables
// in its environment, and the caller learns the program's process id. The
// numbers tried are the ones that the start's own /dev/null and report pipe
// take at that moment, so a placement that closed one of them would show.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <ostream>
#include <system_error>
#include <vector>

#include "ReadToEnd.h"
#include "Spawn.h"
#include "UniqueFd.h"

namespace brisko {
namespace {

// The number that the next descriptor opened gets.
int LowestFreeFd() {
  const UniqueFd probe(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  return probe.get();
}

// Writes its own process id, two variables and whether fd 0 is /dev/null to the passed descriptor.
const char* const kScript =
    R"sh(printf '%s|%s|%s|%s' "$$" "$BRISKO_TEST_VALUE" "$HOME" "$(readlink /proc/$$/fd/0)" >&"$BRISKO_TEST_FD")sh";

struct PassCase {
  const char* name;
  int offset;  // the number is the lowest free descriptor plus this, at the call; -1: the caller's own number
  bool startable;
};

void PrintTo(const PassCase& row, std::ostream* out) { *out << row.name; }

const std::vector<PassCase> kPassCases = {
    {"AtTheNumberOfTheStartsDevNull", 0, true},
    {"AtTheNumberOfTheReportPipesReadEnd", 1, true},
    {"AtTheNumberOfTheReportPipesWriteEnd", 2, true},
    {"AtAFreeNumber", 3, true},
    {"AtTheNumberItHasAlready", -1, true},
    {"FailureReportedPastThePlacementAtDevNull", 0, false},
    {"FailureReportedPastThePlacementAtTheReadEnd", 1, false},
    {"FailureReportedPastThePlacementAtTheWriteEnd", 2, false},
};

class SpawnPassing : public testing::TestWithParam<PassCase> {};

TEST_P(SpawnPassing, ProgramFindsTheDescriptorAndTheVariables) {
  const PassCase& row = GetParam();
  Pipe channel = MakePipe();
  const int number = row.offset < 0 ? channel.write.get() : std::max(3, LowestFreeFd() + row.offset);
  const std::string program = row.startable ? "/bin/bash" : "/nonexistent folder/program";
  const SpawnRequest request{{program, "-c", kScript}, "/", false};
  const SpawnAdditions additions{
      PassedFd{channel.write.get(), number},
      {"BRISKO_TEST_VALUE=a b=c", "BRISKO_TEST_FD=" + std::to_string(number), "HOME=/replaced home"}};

  if (!row.startable) {
    EXPECT_THAT([&] { SpawnDetached(request, additions); },
                testing::ThrowsMessage<std::system_error>(
                    testing::StrEq("cannot start /nonexistent folder/program: No such file or directory")));
    return;
  }
  const pid_t pid = SpawnDetached(request, additions);
  channel.write.Reset();
  EXPECT_EQ(test::ReadToEnd(channel.read.get()), std::to_string(pid) + "|a b=c|/replaced home|/dev/null");
}

INSTANTIATE_TEST_SUITE_P(Numbers, SpawnPassing, testing::ValuesIn(kPassCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SpawnPassing, StandardStreamNumbersAreRefused) {
  const Pipe channel = MakePipe();
  const SpawnRequest request{{"/bin/true"}, "/", false};
  EXPECT_THROW(SpawnDetached(request, SpawnAdditions{PassedFd{channel.write.get(), 2}, {}}), std::system_error);
}

}  // namespace
}  // namespace brisko
