/*
 * Feeds CuseInitReply hand-built CUSE_INIT requests and checks the bytes it answers. One helper
 * builds a valid request, and tests change single fields of it before it is turned into bytes. An
 * accepted request's reply is taken apart as a header, an init struct and a device-name string;
 * refused ones must give no reply at all.
 */
#include <gtest/gtest.h>
#include <linux/fuse.h>

#include <cstring>
#include <functional>

#include "CuseInitReply.h"

namespace brisko::cuse {
namespace {

constexpr std::uint64_t kUnique = 42;

// A CUSE_INIT as the kernel sends it, changed by `edit`.
std::string Request(const std::function<void(fuse_in_header&, cuse_init_in&)>& edit = {}) {
  fuse_in_header header{};
  cuse_init_in in{};
  header.len = sizeof header + sizeof in;
  header.opcode = CUSE_INIT;
  header.unique = kUnique;
  in.major = FUSE_KERNEL_VERSION;
  in.minor = 36;
  // Runs before the structs are copied to bytes, so the edit is what CuseInitReply sees. The
  // length is already set, so a changed header.len disagrees with the bytes unless the caller pads
  // them.
  if (edit) edit(header, in);
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  return bytes.append(reinterpret_cast<const char*>(&in), sizeof in);
}

TEST(CuseInitReply, NamesTheDeviceWithANumberOfTheKernelsChoosing) {
  const auto reply = CuseInitReply(Request(), "brisko-1000-COM5");
  ASSERT_TRUE(reply);
  fuse_out_header header{};
  cuse_init_out out{};
  ASSERT_GE(reply->size(), sizeof header + sizeof out);
  std::memcpy(&header, reply->data(), sizeof header);
  std::memcpy(&out, reply->data() + sizeof header, sizeof out);
  EXPECT_EQ(header.len, reply->size());
  EXPECT_EQ(header.error, 0);
  EXPECT_EQ(header.unique, kUnique);
  EXPECT_EQ(out.major, FUSE_KERNEL_VERSION);
  EXPECT_EQ(out.minor, 36U);
  EXPECT_EQ(out.flags, CUSE_UNRESTRICTED_IOCTL);
  EXPECT_EQ(out.dev_major, 0U);
  EXPECT_EQ(out.dev_minor, 0U);
  EXPECT_EQ(out.max_write, kCuseMaxWrite);
  // The 25 counts 8 for "DEVNAME=", 16 for the name and 1 for the closing zero byte, which a
  // constructor without a length would drop.
  EXPECT_EQ(reply->substr(sizeof header + sizeof out), std::string("DEVNAME=brisko-1000-COM5\0", 25));
}

TEST(CuseInitReply, AnswersANewerKernelWithTheProtocolWeKnow) {
  const auto reply = CuseInitReply(Request([](auto&, auto& in) { in.minor = 999; }), "d");
  ASSERT_TRUE(reply);
  cuse_init_out out{};
  std::memcpy(&out, reply->data() + sizeof(fuse_out_header), sizeof out);
  EXPECT_EQ(out.minor, static_cast<std::uint32_t>(FUSE_KERNEL_MINOR_VERSION));
}

struct Refused {
  const char* label;
  std::string request;
  std::string device;
};

class RefusedRequests : public testing::TestWithParam<Refused> {};

TEST_P(RefusedRequests, GetNoAnswer) { EXPECT_FALSE(CuseInitReply(GetParam().request, GetParam().device)); }

// A valid request is 56 bytes. "Oversized" pads to 5000 and says so in its header, so the lengths
// agree and only the size is at fault. The 17 in "SecondKey" keeps the name going past its zero
// byte.
INSTANTIATE_TEST_SUITE_P(
    Table, RefusedRequests,
    testing::Values(Refused{"Empty", "", "d"}, Refused{"Short", Request().substr(0, 50), "d"},
                    Refused{"LengthDisagrees", Request([](auto& h, auto&) { h.len += 1; }), "d"},
                    Refused{"OtherOpcode", Request([](auto& h, auto&) { h.opcode = FUSE_INIT; }), "d"},
                    Refused{"OtherMajor", Request([](auto&, auto& in) { in.major = 8; }), "d"},
                    Refused{"TooOld", Request([](auto&, auto& in) { in.minor = 10; }), "d"},
                    Refused{"Oversized", Request([](auto& h, auto&) { h.len = 5000; }) + std::string(5000 - 56, '\0'),
                            "d"},
                    Refused{"NoName", Request(), ""}, Refused{"Slash", Request(), "a/b"},
                    Refused{"SecondKey", Request(), std::string("a\0DEVNAME=ttyUSB0", 17)},
                    Refused{"Equals", Request(), "a=b"}, Refused{"LongName", Request(), std::string(65, 'x')}),
    [](const auto& row) { return row.param.label; });

}  // namespace
}  // namespace brisko::cuse
