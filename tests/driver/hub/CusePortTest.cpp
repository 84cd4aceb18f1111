// The hub's side of a lent CUSE port over a real link pair, the test
// playing the device: frames both ways, what is told when, what waits for
// room, acknowledgements, and a device end that closes or breaks the format.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>

#include <asio/error.hpp>
#include <asio/io_context.hpp>
#include <memory>
#include <string>
#include <vector>

#include "CusePort.h"
#include "FakeAlarm.h"
#include "FakeCuseDevice.h"
#include "FakeStream.h"
#include "ProcessGuard.h"
#include "Pump.h"

namespace brisko::hub::test {
namespace {

using namespace std::chrono_literals;
using cuse::FrameType;
using testing::ElementsAre;
using testing::HasSubstr;

constexpr char kData = static_cast<char>(FrameType::Data);
constexpr char kLines = static_cast<char>(FrameType::Lines);
constexpr char kConsumed = static_cast<char>(FrameType::Consumed);
constexpr char kReport = static_cast<char>(FrameType::Report);

std::string Pattern(std::size_t count, unsigned seed = 1) {
  std::string bytes(count, '\0');
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 31 + std::size_t{seed} * 7) & 0xFF);
  return bytes;
}

std::span<std::byte> Room(std::string& buffer) { return std::as_writable_bytes(std::span(buffer)); }
std::span<const std::byte> Bytes(const std::string& text) { return std::as_bytes(std::span(text)); }

class CusePortTest : public testing::Test {
 protected:
  // What the port told, in order, one line per event.
  CuseEvents Recording() {
    return {[this](unsigned holders) { told.push_back("holders " + std::to_string(holders)); },
            [this](const cuse::KernelTermios2& settings) {
              told.push_back("settings " + std::to_string(settings.c_ospeed));
            },
            [this](int lines) { told.push_back("lines " + std::to_string(lines)); },
            [this](bool on) { told.emplace_back(on ? "break on" : "break off"); },
            [this](int queue) { told.push_back("flush " + std::to_string(queue)); },
            [this](const std::string& why) { told.push_back("failed: " + why); }};
  }

  // The port after the device answered 'R', with the 'R' taken off the link.
  std::unique_ptr<CusePort> Take(unsigned holders = 1, std::uint32_t baud = 9600, int lines = 0) {
    device.Answer(SettingsAt(baud), lines, holders);
    auto port = std::make_unique<CusePort>(io, "COM5", device.Lent(), Recording());
    const auto report = device.Receive();
    EXPECT_TRUE(report && report->type == kReport);
    return port;
  }

  // Runs the loop's ready handlers until `done` holds; whether it did.
  bool RunUntil(const std::function<bool()>& done) {
    return brisko::test::WaitUntil(
        [&] {
          io.restart();
          io.poll();
          return done();
        },
        5s);
  }
  // Runs every handler that is ready, and those they make ready.
  void RunReady() {
    io.restart();
    io.poll();
  }

  static std::string ReadAll(CusePort& port, std::size_t room = 65536) {
    std::string buffer(room, '\0');
    const Transfer got = port.Read(Room(buffer));
    buffer.resize(got.bytes);
    return buffer;
  }

  FakeCuseDevice device;
  asio::io_context io;
  std::vector<std::string> told;
};

TEST_F(CusePortTest, TakingAsksTheDeviceForItsStateAndStartsFromTheAnswer) {
  device.Answer(SettingsAt(250000), TIOCM_DTR, 2);
  CusePort port(io, "COM5", device.Lent(7), Recording());

  const auto first = device.Receive();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->type, kReport);
  EXPECT_EQ(first->payload, "");
  EXPECT_EQ(port.holders(), 2U);
  EXPECT_FALSE(port.Unheld());
  EXPECT_EQ(port.LineBaud(), 250000U);
  EXPECT_EQ(port.programLines(), TIOCM_DTR);
  EXPECT_EQ(port.droppedBeforeLent(), 7U);
  EXPECT_EQ(port.devicePath(), "/dev/brisko-test-COM5");
  EXPECT_TRUE(told.empty()) << "the answer is the starting state, not news";
}

struct RefusedCase {
  const char* name;
  std::string sent;  // by the device before it closes its end, or before the test gives up
  bool closes;
  const char* message;
};

void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }

class CusePortRefused : public CusePortTest, public testing::WithParamInterface<RefusedCase> {};

TEST_P(CusePortRefused, TakingFailsNamingThePortAndWhy) {
  const RefusedCase& row = GetParam();
  if (!row.sent.empty()) {
    ASSERT_TRUE(device.SendRaw(row.sent));
  }
  if (row.closes) device.Close();
  try {
    const CusePort port(io, "COM5", device.Lent(), Recording());
    FAIL() << "taken";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("cannot take the serial device for COM5: "));
    EXPECT_THAT(error.what(), HasSubstr(row.message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Answers, CusePortRefused,
    testing::Values(RefusedCase{"device_closed_before_answering", "", true, "the serial device closed its link"},
                    RefusedCase{"unknown_frame_type", "Zxyz", false, "the serial device sent a malformed frame"},
                    RefusedCase{"holders_of_the_wrong_size", "O12", false, "the serial device sent a malformed frame"},
                    RefusedCase{"a_frame_only_the_hub_sends", std::string("C\1\0\0\0\0\0\0\0", 9), false,
                                "the serial device sent a malformed frame"}),
    [](const auto& row) { return std::string(row.param.name); });

// A program that writes holds the port, whether or not the device's count
// has come yet; the device counted those bytes as taken at 'R'.
TEST_F(CusePortTest, DataBeforeTheAnswerIsThePumpsButNeedsNoAcknowledgement) {
  ASSERT_TRUE(device.SendData("early"));
  device.Answer(SettingsAt(9600), 0, 1);
  CusePort port(io, "COM5", device.Lent(), Recording());
  ASSERT_EQ(device.Receive()->type, kReport);

  EXPECT_FALSE(port.Unheld());
  EXPECT_EQ(ReadAll(port), "early");
  RunReady();
  EXPECT_THAT(told, ElementsAre("settings 9600", "lines 0", "holders 1"));
  ASSERT_TRUE(device.SendData("late"));
  EXPECT_EQ(ReadAll(port), "late");

  port.Acknowledge(9);
  const auto ack = device.Receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->type, kConsumed);
  EXPECT_EQ(ack->Number(), 4U) << "only the bytes from after the answer";
}

TEST_F(CusePortTest, AReadTakesDataFramesOneAfterAnotherUntilTheLinkIsEmpty) {
  auto port = Take();
  for (const char* part : {"one ", "two ", "three"}) ASSERT_TRUE(device.SendData(part));
  std::string buffer(100, '\0');

  const Transfer got = port->Read(Room(buffer));

  EXPECT_EQ(buffer.substr(0, got.bytes), "one two three");
  EXPECT_TRUE(got.mustWait);
  EXPECT_FALSE(got.ended);
}

TEST_F(CusePortTest, AFrameLargerThanTheRoomLeavesItsRestForTheNextRead) {
  auto port = Take();
  const std::string sent = Pattern(cuse::kMaxPayload);
  ASSERT_TRUE(device.SendData(sent));
  ASSERT_TRUE(device.SendData("next"));

  std::string first(1000, '\0');
  const Transfer got = port->Read(Room(first));
  EXPECT_EQ(got.bytes, 1000U);
  EXPECT_FALSE(got.mustWait) << "the rest is there to read";

  EXPECT_EQ(first + ReadAll(*port), sent + "next");
}

// Told from the loop, never from within a read: a handler may attach or
// detach the port at once. A read stops at such a frame, so what is told
// comes after the bytes before it and before those after it.
TEST_F(CusePortTest, FramesBetweenTheDataAreToldFromTheLoopInOrder) {
  auto port = Take();
  ASSERT_TRUE(device.SendData("ab"));
  ASSERT_TRUE(device.SendSettings(SettingsAt(57600)));
  ASSERT_TRUE(device.SendData("cd"));
  ASSERT_TRUE(device.SendLines(TIOCM_RTS));
  ASSERT_TRUE(device.SendHolders(2));
  ASSERT_TRUE(device.SendNumber(FrameType::Break, 1, 1));
  ASSERT_TRUE(device.SendNumber(FrameType::Flush, TCOFLUSH, 1));

  EXPECT_EQ(ReadAll(*port), "ab");
  EXPECT_TRUE(told.empty());
  int wakes = 0;
  const ByteStream::Wake wake = [&wakes](const std::error_code&) { ++wakes; };
  port->AwaitReadable(wake);
  ASSERT_TRUE(RunUntil([&] { return wakes == 1; }));
  EXPECT_THAT(told, ElementsAre("settings 57600"));
  EXPECT_EQ(port->LineBaud(), 57600U);

  EXPECT_EQ(ReadAll(*port), "cd");
  port->AwaitReadable(wake);
  ASSERT_TRUE(RunUntil([&] { return told.size() == 5; }));
  EXPECT_THAT(told, ElementsAre("settings 57600", "lines " + std::to_string(TIOCM_RTS), "holders 2", "break on",
                                "flush " + std::to_string(TCOFLUSH)));
  EXPECT_EQ(wakes, 1) << "no Data came after them";
  EXPECT_EQ(port->programLines(), TIOCM_RTS);
  EXPECT_TRUE(port->breakOn());
}

// Frames are followed while no pump reads, up to the next Data frame: the
// port never reads the program's bytes ahead of its pump.
TEST_F(CusePortTest, FramesAreFollowedWhileNobodyReadsUpToTheNextData) {
  auto port = Take(0);
  EXPECT_TRUE(port->Unheld());
  ASSERT_TRUE(device.SendHolders(1));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_THAT(told, ElementsAre("holders 1"));

  ASSERT_TRUE(device.SendData("bye"));
  ASSERT_TRUE(device.SendHolders(0));
  RunReady();
  RunReady();
  EXPECT_THAT(told, ElementsAre("holders 1")) << "the close waits behind the bytes before it";

  EXPECT_EQ(ReadAll(*port), "bye");
  ASSERT_TRUE(RunUntil([&] { return told.size() == 2; }));
  EXPECT_EQ(told.back(), "holders 0");
  EXPECT_TRUE(port->Unheld());
}

TEST_F(CusePortTest, AWriteSendsAtMostAFrameOfBytesPerPacket) {
  auto port = Take();
  const std::string sent = Pattern(2 * cuse::kMaxPayload + 100);

  const Transfer put = port->Write(Bytes(sent));

  EXPECT_EQ(put.bytes, sent.size());
  EXPECT_FALSE(put.mustWait);
  std::string received;
  std::vector<std::size_t> sizes;
  while (received.size() < sent.size()) {
    const auto packet = device.Receive();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->type, kData);
    sizes.push_back(packet->payload.size());
    received += packet->payload;
  }
  EXPECT_THAT(sizes, ElementsAre(cuse::kMaxPayload, cuse::kMaxPayload, 100U));
  EXPECT_EQ(received, sent);
}

// A device that does not read (its program does not) fills the link: a
// write takes the frames that fit, whole, and the wait ends once there is
// room again. The hub's lines wait with the bytes, in order.
TEST_F(CusePortTest, AFullLinkTakesWholeFramesAndTheHubsLinesWaitInOrder) {
  auto port = Take();
  const std::string block = Pattern(cuse::kMaxPayload);
  std::string accepted;
  Transfer put;
  for (int i = 0; i < 1000 && !put.mustWait; ++i) {
    put = port->Write(Bytes(block));
    accepted += block.substr(0, put.bytes);
  }
  ASSERT_TRUE(put.mustWait);
  EXPECT_EQ(accepted.size() % cuse::kMaxPayload, 0U) << "frames go whole or not at all";
  // Small frames may still fit: fill the link with them too.
  do {
    put = port->Write(Bytes("x"));
    accepted += std::string(put.bytes, 'x');
  } while (put.bytes > 0);
  port->SetHubLines(TIOCM_DTR | TIOCM_RTS | TIOCM_RNG | TIOCM_CAR);
  const Transfer blocked = port->Write(Bytes("after"));
  EXPECT_EQ(blocked.bytes, 0U);
  EXPECT_TRUE(blocked.mustWait);

  int wakes = 0;
  const ByteStream::Wake wake = [&wakes](const std::error_code&) { ++wakes; };
  port->AwaitWritable(wake);
  std::string received;
  while (received.size() < accepted.size()) {
    const auto packet = device.Receive();
    ASSERT_TRUE(packet);
    ASSERT_EQ(packet->type, kData);
    received += packet->payload;
  }
  EXPECT_EQ(received, accepted);
  EXPECT_EQ(port->Write(Bytes("after")).bytes, 5U) << "there is room again";
  const auto lines = device.Receive();
  ASSERT_TRUE(lines);
  EXPECT_EQ(lines->type, kLines) << "the lines set before the bytes go before them";
  EXPECT_EQ(lines->Number(), static_cast<std::uint64_t>(TIOCM_DTR | TIOCM_RTS | TIOCM_RNG))
      << "only the hub side's own lines";
  const auto after = device.Receive();
  ASSERT_TRUE(after);
  EXPECT_EQ(after->payload, "after");
  ASSERT_TRUE(RunUntil([&] { return wakes == 1; }));
}

TEST_F(CusePortTest, AcknowledgementsCountMoreBytesTakenNeverMoreThanTaken) {
  auto port = Take();
  ASSERT_TRUE(device.SendData("0123456789"));
  ASSERT_EQ(ReadAll(*port).size(), 10U);

  port->Acknowledge(4);
  port->Acknowledge(100);
  port->Acknowledge(1);
  ASSERT_TRUE(device.SendData("abcdefg"));
  ASSERT_EQ(ReadAll(*port).size(), 7U);
  port->Acknowledge(2);
  port.reset();

  std::vector<std::uint64_t> counts;
  while (const auto packet = device.Receive(100ms)) {
    ASSERT_EQ(packet->type, kConsumed);
    counts.push_back(packet->Number());
  }
  EXPECT_THAT(counts, ElementsAre(4U, 6U, 2U, 5U)) << "what was taken and not yet gone on goes with the port";
}

// The device or the keeper gone: told once, from the loop; the bytes the
// device sent before still come; nobody holds the port any more.
TEST_F(CusePortTest, AClosedDeviceEndIsToldOnceAfterTheBytesBeforeIt) {
  auto port = Take(1);
  ASSERT_TRUE(device.SendData("last"));
  device.Close();

  EXPECT_EQ(ReadAll(*port), "last");
  std::string buffer(16, '\0');
  const Transfer ended = port->Read(Room(buffer));
  EXPECT_EQ(ended.bytes, 0U);
  EXPECT_EQ(ended.ended, std::error_code(EIO, asio::error::get_system_category()));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  RunReady();
  EXPECT_THAT(told, ElementsAre("failed: the serial device closed its link (the device or the port keeper ended)"));
  EXPECT_TRUE(port->failed());
  EXPECT_TRUE(port->Unheld());
  EXPECT_TRUE(port->Write(Bytes("x")).ended);
}

TEST_F(CusePortTest, AMalformedFrameEndsTheLinkWhileNobodyReads) {
  auto port = Take(0);
  ASSERT_TRUE(device.SendRaw("L1"));
  ASSERT_TRUE(RunUntil([&] { return !told.empty(); }));
  EXPECT_THAT(told, ElementsAre("failed: the serial device sent a malformed frame"));
}

// Through a pump, as a bridge uses it: every byte reaches the sink, and the
// frames between are told in order with the data.
TEST_F(CusePortTest, APumpMovesTheDataAndTheFramesBetweenAreTold) {
  auto port = Take();
  FakeAlarm alarm;
  FakeStream sink;
  Pump pump(alarm, {256, 64}, 0ms, {});
  pump.AttachSink(sink);
  pump.AttachSource(*port);
  const std::string first = Pattern(1000, 1);
  const std::string second = Pattern(700, 2);
  ASSERT_TRUE(device.SendData(first));
  ASSERT_TRUE(device.SendLines(TIOCM_DTR));
  ASSERT_TRUE(device.SendData(second));

  ASSERT_TRUE(RunUntil([&] { return sink.written().size() == first.size() + second.size(); }));
  EXPECT_EQ(std::string(sink.written().begin(), sink.written().end()), first + second);
  EXPECT_THAT(told, ElementsAre("lines " + std::to_string(TIOCM_DTR)));
  pump.Stop();
}

}  // namespace
}  // namespace brisko::hub::test
