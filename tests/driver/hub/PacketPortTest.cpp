// The program's side of an RFC 2217 bridge over a real pseudo-terminal:
// what a program does to its port comes out of the master as status bytes
// between its data, and the pump gets the data alone, in order.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <asio/io_context.hpp>
#include <functional>
#include <string>
#include <vector>

#include "PacketPort.h"
#include "PtyPort.h"
#include "RawPty.h"
#include "UniqueFd.h"

namespace brisko::hub {
namespace {

struct Rig {
  Rig()
      : pty(io, "COM1", OpenRawPty("COM1", 9600), 9600),
        port(pty.master(), "COM1", [this](std::uint8_t status) { events.push_back(Status(status)); }),
        program(::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {
    ReadAll();  // setting EXTPROC was a change of its own
    events.clear();
  }

  static std::string Status(std::uint8_t status) {
    std::string text;
    if ((status & TIOCPKT_IOCTL) != 0) text += "ioctl ";
    if ((status & TIOCPKT_FLUSHREAD) != 0) text += "flush-read ";
    if ((status & TIOCPKT_FLUSHWRITE) != 0) text += "flush-write ";
    return text.empty() ? "other" : text.substr(0, text.size() - 1);
  }

  // Reads until the port must wait, `room` bytes at most per read; each
  // read's data becomes an event "data <text>".
  void ReadAll() {
    std::vector<std::byte> buffer(room);
    for (int reads = 0; reads < 100; ++reads) {
      const Transfer got = port.Read(buffer);
      if (got.bytes > 0)
        events.push_back("data " + std::string(reinterpret_cast<const char*>(buffer.data()),  // NOLINT
                                               got.bytes));
      if (got.mustWait || got.ended) return;
    }
    ADD_FAILURE() << "the port never had to wait";
  }

  void Write(const std::string& text) const {
    ASSERT_EQ(::write(program.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  void SetSpeed(speed_t speed) const {
    termios mode{};
    ASSERT_EQ(::tcgetattr(program.get(), &mode), 0);
    ::cfsetspeed(&mode, speed);
    ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &mode), 0);
  }
  void ClearLocalModes() const {
    termios mode{};
    ASSERT_EQ(::tcgetattr(program.get(), &mode), 0);
    mode.c_lflag = 0;
    ASSERT_EQ(::tcsetattr(program.get(), TCSANOW, &mode), 0);
  }

  asio::io_context io;
  PtyPort pty;
  PacketPort port;
  UniqueFd program;
  std::vector<std::string> events;
  std::size_t room = 64;
};

// The kernel keeps no order between a status and data that the master has
// not read yet (a pending status is read first), so each row reads after
// each step, as the hub does while it keeps up.
TEST(PacketPort, HandsOnDataAndTellsEachChangeInOrder) {
  struct Case {
    const char* about;
    std::size_t room;
    std::vector<std::function<void(Rig&)>> steps;  // each followed by reading all
    std::vector<std::string> events;
  };
  const auto write = [](const char* text) { return [text](Rig& rig) { rig.Write(text); }; };
  const auto speed = [](speed_t value) { return [value](Rig& rig) { rig.SetSpeed(value); }; };
  const Case cases[] = {
      {"data alone", 64, {write("abc")}, {"data abc"}},
      {"data, a new speed, more data", 64, {write("ab"), speed(B19200), write("cd")}, {"data ab", "ioctl", "data cd"}},
      {"a setting that changes nothing is told too", 64, {speed(B9600)}, {"ioctl"}},
      {"flushes of both buffers in one status",
       64,
       {[](Rig& rig) { ::tcflush(rig.program.get(), TCIOFLUSH); }},
       {"flush-read flush-write"}},
      {"a room of one byte takes data a byte at a time", 1, {write("xy"), speed(B4800)}, {"data x", "data y", "ioctl"}},
      {"several changes unread merge into one status",
       64,
       {[](Rig& rig) {
         rig.SetSpeed(B4800);
         rig.SetSpeed(B2400);
       }},
       {"ioctl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    Rig rig;
    ASSERT_TRUE(rig.program.valid());
    rig.room = c.room;
    for (const auto& step : c.steps) {
      step(rig);
      rig.ReadAll();
    }
    EXPECT_EQ(rig.events, c.events);
  }
}

// A program that clears every local mode (tio does) clears EXTPROC too,
// and its later changes would go unseen.
TEST(PacketPort, KeepsWatchingAfterAProgramClearedEveryLocalMode) {
  Rig rig;
  rig.ClearLocalModes();
  rig.ReadAll();
  EXPECT_EQ(rig.events, std::vector<std::string>{"ioctl"});
  EXPECT_FALSE(rig.port.KeepWatching());
  rig.ReadAll();  // the hub's own change
  rig.events.clear();
  rig.SetSpeed(B19200);
  rig.ReadAll();
  EXPECT_EQ(rig.events, std::vector<std::string>{"ioctl"});
}

}  // namespace
}  // namespace brisko::hub
