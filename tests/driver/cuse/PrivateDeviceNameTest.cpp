/*
 * Checks the way from a user and a port name to the name of a private device, and the way back to
 * the owner. The first table puts each port name through PortNameProblem and PrivateDeviceName,
 * which must agree on whether it is valid, and leads the device name of a valid one back through
 * OwnerOfPrivateDevice. The second table gives OwnerOfPrivateDevice finished device names, among
 * them malformed ones.
 */
#include <gtest/gtest.h>

#include <string>

#include "PrivateDeviceName.h"

namespace brisko::cuse {
namespace {

struct PortCase {
  const char* label;
  // A std::string, since one row has a zero byte inside the name, where a C string would end.
  std::string port;
  const char* problem;  // "" when it is a port name
};

class PortNames : public testing::TestWithParam<PortCase> {};

TEST_P(PortNames, AreCheckedBeforeAnyDeviceIsNamed) {
  const PortCase& c = GetParam();
  EXPECT_EQ(PortNameProblem(c.port), c.problem);
  const auto device = PrivateDeviceName(1000, c.port);
  if (*c.problem == '\0') {
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, "brisko-1000-" + c.port);
    EXPECT_EQ(OwnerOfPrivateDevice(*device), 1000U);
  } else {
    EXPECT_FALSE(device);
  }
}

// The length limit is pinned on both sides: 32 characters pass and 33 do not. Where a name breaks
// two rules the order of the checks shows: "../ttyUSB0" also has slashes, but is told about its
// first character.
INSTANTIATE_TEST_SUITE_P(
    Table, PortNames,
    testing::Values(PortCase{"Com", "COM5", ""}, PortCase{"Dots", "dev.1_a-b", ""},
                    PortCase{"Longest", std::string(32, 'x'), ""},
                    PortCase{"Empty", "", "a port name is 1 to 32 characters"},
                    PortCase{"TooLong", std::string(33, 'x'), "a port name is 1 to 32 characters"},
                    PortCase{"Climbs", "../ttyUSB0", "a port name starts with a letter or a digit"},
                    PortCase{"Dash", "-x", "a port name starts with a letter or a digit"},
                    PortCase{"Slash", "a/ttyUSB0", "a port name has only letters, digits, '_', '-' and '.'"},
                    PortCase{"Blank", "a b", "a port name has only letters, digits, '_', '-' and '.'"},
                    PortCase{"LineBreak", "COM5\n", "a port name has only letters, digits, '_', '-' and '.'"},
                    PortCase{"Equals", "a=b", "a port name has only letters, digits, '_', '-' and '.'"},
                    PortCase{"Nul", std::string("a\0b", 3), "a port name has only letters, digits, '_', '-' and '.'"},
                    PortCase{"NonAscii", "COM\xc3\xa9", "a port name has only letters, digits, '_', '-' and '.'"}),
    [](const auto& row) { return row.param.label; });

struct DeviceCase {
  const char* label;
  const char* device;
  std::optional<uid_t> owner;
};

class DeviceNames : public testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceNames, NameTheirOwnerOnlyWhenOurs) {
  EXPECT_EQ(OwnerOfPrivateDevice(GetParam().device), GetParam().owner);
}

// 4294967295 is uid_t's -1, which stands for no user, so 4294967294 is the largest owner. A
// leading zero or a sign is refused, which leaves each user a single spelling. The number ends at
// the first dash after it, so "brisko-7-a-b" is user 7 with port "a-b", and the rest must itself
// be a valid port name.
INSTANTIATE_TEST_SUITE_P(Table, DeviceNames,
                         testing::Values(DeviceCase{"Ours", "brisko-1000-COM5", 1000U},
                                         DeviceCase{"Root", "brisko-0-COM5", 0U},
                                         DeviceCase{"DashInPort", "brisko-7-a-b", 7U},
                                         DeviceCase{"LargestUser", "brisko-4294967294-x", 4294967294U},
                                         DeviceCase{"NoUser", "brisko-4294967295-x", std::nullopt},
                                         DeviceCase{"BeyondRange", "brisko-99999999999-x", std::nullopt},
                                         DeviceCase{"LeadingZero", "brisko-01000-COM5", std::nullopt},
                                         DeviceCase{"Sign", "brisko-+1000-COM5", std::nullopt},
                                         DeviceCase{"NoNumber", "brisko--COM5", std::nullopt},
                                         DeviceCase{"NoPort", "brisko-1000-", std::nullopt},
                                         DeviceCase{"NoDash", "brisko-1000", std::nullopt},
                                         DeviceCase{"BadPort", "brisko-1000-../x", std::nullopt},
                                         DeviceCase{"RealDevice", "ttyUSB0", std::nullopt},
                                         DeviceCase{"OtherPrefix", "Brisko-1000-COM5", std::nullopt}),
                         [](const auto& row) { return row.param.label; });

}  // namespace
}  // namespace brisko::cuse
