/*
 * Checks the packets of the link between device and hub: a type letter followed by a payload whose
 * size must suit the type. Decoding is tried on single packets, numbers are encoded and decoded
 * again, and HubEnd is run over a real link pair to see how it cuts data, keeps order and reports
 * a closed or misbehaving peer.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <optional>
#include <string>

#include "HubEnd.h"
#include "KernelTermios.h"
#include "LinkFrame.h"

namespace brisko::cuse {
namespace {

struct PacketCase {
  const char* name;
  std::string packet;
  bool valid;
};

class Packets : public ::testing::TestWithParam<PacketCase> {};

TEST_P(Packets, DecodeOnlyWhenTypeAndSizeAgree) {
  EXPECT_EQ(GetParam().valid, DecodeFrame(GetParam().packet).has_value());
}

// Sizes are tried at the limit and one byte off: 4 and 3 for lines, 8 and 9 for consumed,
// kMaxPayload and one more for data. Data must not be empty, and a report must be.
INSTANTIATE_TEST_SUITE_P(
    Rows, Packets,
    ::testing::Values(PacketCase{"empty", "", false}, PacketCase{"unknown_type", "Xabc", false},
                      PacketCase{"data", "Dabc", true}, PacketCase{"data_without_bytes", "D", false},
                      PacketCase{"largest_data", "D" + std::string(kMaxPayload, 'x'), true},
                      PacketCase{"data_too_large", "D" + std::string(kMaxPayload + 1, 'x'), false},
                      PacketCase{"lines", "L" + std::string(4, '\0'), true},
                      PacketCase{"lines_too_short", "L" + std::string(3, '\0'), false},
                      PacketCase{"consumed", "C" + std::string(8, '\0'), true},
                      PacketCase{"consumed_too_long", "C" + std::string(9, '\0'), false},
                      PacketCase{"settings", "S" + std::string(sizeof(KernelTermios2), '\0'), true},
                      PacketCase{"settings_of_the_short_termios", "S" + std::string(sizeof(KernelTermios), '\0'),
                                 false},
                      PacketCase{"break", "B\x01", true}, PacketCase{"flush", "F\x02", true},
                      PacketCase{"holders", "O" + std::string(4, '\0'), true}, PacketCase{"report", "R", true},
                      PacketCase{"report_with_a_payload", "R\x01", false}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(LinkFrame, NumbersComeBackAsEncoded) {
  // The last value has eight different bytes, so a lost or swapped byte shows; 0xFFFFFFFF shows a
  // wrong sign extension.
  for (const std::uint64_t value : {0ULL, 1ULL, 0x1234ULL, 0xFFFFFFFFULL, 0x0102030405060708ULL}) {
    const auto frame = DecodeFrame(EncodeNumberFrame(FrameType::Consumed, value, 8));
    ASSERT_TRUE(frame);
    EXPECT_EQ(value, FrameNumber(*frame));
  }
  const auto lines = DecodeFrame(EncodeNumberFrame(FrameType::Lines, 0x6, 4));
  ASSERT_TRUE(lines);
  EXPECT_EQ(FrameType::Lines, lines->type);
  EXPECT_EQ(0x6U, FrameNumber(*lines));
}

TEST(HubEnd, CutsDataIntoFramesAndSeesTheOtherEndClose) {
  LinkPair pair = MakeLinkPair();
  HubEnd hub(std::move(pair.hub));
  HubEnd device(std::move(pair.device));  // stands in for the device: same packets
  // Ten bytes over the limit make two frames, one full and one of 10.
  hub.SendData(std::string(kMaxPayload + 10, 'a'));
  hub.SetLines(TIOCM_DTR);
  hub.Acknowledge(7);
  hub.RequestReport();
  auto first = device.Receive(5000);
  auto second = device.Receive(5000);
  auto third = device.Receive(5000);
  auto fourth = device.Receive(5000);
  auto fifth = device.Receive(5000);
  ASSERT_TRUE(first && second && third && fourth && fifth);
  EXPECT_EQ(kMaxPayload, first->payload.size());
  EXPECT_EQ(10U, second->payload.size());
  EXPECT_EQ(FrameType::Lines, third->type);
  EXPECT_EQ(FrameType::Consumed, fourth->type);
  EXPECT_EQ(7U, FrameNumber(*fourth));
  EXPECT_EQ(FrameType::Report, fifth->type);
  EXPECT_TRUE(fifth->payload.empty());
  // No frame has two meanings, and closed() tells them apart: nothing has come yet, or the other
  // end is gone.
  EXPECT_FALSE(device.Receive(0)) << "nothing more";
  EXPECT_FALSE(device.closed());
  // Assigning an end without a descriptor closes the hub's socket.
  hub = HubEnd(UniqueFd());
  EXPECT_FALSE(device.Receive(5000));
  EXPECT_TRUE(device.closed());
}

TEST(HubEnd, RefusesAMalformedFrameWithAMessage) {
  LinkPair pair = MakeLinkPair();
  HubEnd hub(std::move(pair.hub));
  // Sent past HubEnd, straight into the socket, because its own methods send only well-formed
  // frames.
  ASSERT_EQ(1, ::send(pair.device.get(), "X", 1, 0));
  try {
    hub.Receive(5000);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ("the serial device sent a malformed frame", e.what());
  }
}

}  // namespace
}  // namespace brisko::cuse
