// The keeper's answer to a take as the hub reads it: each kind of port, and
// the answers that lend nothing.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "PortHandOff.h"

namespace brisko::ports {
namespace {

// Which device it is open on does not matter; the test only asks whether the descriptor is valid.
UniqueFd AnyDescriptor() { return UniqueFd(::open("/dev/null", O_RDONLY | O_CLOEXEC)); }

// Rows with no `kind` leave speed, dropped and path at 0 or empty, as the test returns before
// comparing them.
struct LentCase {
  const char* name;
  std::string text;
  bool withDescriptor;
  std::optional<PortDevice> kind;  // nothing: lends no port
  unsigned speed;
  std::uint64_t dropped;
  std::string devicePath;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of the
// struct's bytes.
void PrintTo(const LentCase& row, std::ostream* out) { *out << row.name; }

class LentAnswers : public ::testing::TestWithParam<LentCase> {};

TEST_P(LentAnswers, ReadAsTheirKindAndWriteBackTheSame) {
  const LentCase& c = GetParam();
  auto lent = ParseLent(Message{c.text, c.withDescriptor ? AnyDescriptor() : UniqueFd()});
  ASSERT_EQ(c.kind.has_value(), lent.has_value());
  if (!lent) return;
  EXPECT_EQ(*c.kind, lent->kind);
  EXPECT_EQ(c.speed, lent->speed);
  EXPECT_EQ(c.dropped, lent->dropped);
  EXPECT_EQ(c.devicePath, lent->devicePath);
  EXPECT_TRUE(lent->fd.valid());
  // Closes the round trip: "lent cuse 0 512 /dev/brisko-1000-COM5" holds kind, speed, dropped and
  // path in that order, and writing them again must give the same text.
  EXPECT_EQ(c.text, LentText(*lent));
}

// The text of "without_descriptor" is complete, so only the missing descriptor keeps it from
// lending a port.
INSTANTIATE_TEST_SUITE_P(
    Rows, LentAnswers,
    ::testing::Values(LentCase{"pty", "lent pty 13 0 /dev/pts/4", true, PortDevice::Pty, 13, 0, "/dev/pts/4"},
                      LentCase{"cuse", "lent cuse 0 512 /dev/brisko-1000-COM5", true, PortDevice::Cuse, 0, 512,
                               "/dev/brisko-1000-COM5"},
                      LentCase{"unknown_kind", "lent tty 0 0 /dev/ttyS0", true, std::nullopt, 0, 0, ""},
                      LentCase{"without_descriptor", "lent cuse 0 0 /dev/brisko-1000-COM5", false, std::nullopt, 0, 0,
                               ""},
                      LentCase{"without_path", "lent cuse 0 0", true, std::nullopt, 0, 0, ""},
                      LentCase{"refused", "refused the kernel has no CUSE", true, std::nullopt, 0, 0, ""}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko::ports
