// The real hub with a standard error that nobody reads: a pipe left unread,
// a terminal stopped with Ctrl-S. One bridge's port is opened and closed
// until its log lines have filled the pipe and the hub's queue many times
// over; the other bridge keeps echoing all the while, and once the reader
// reads again the hub tells how many lines it dropped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <ostream>

#include "HubRig.h"
#include "ProcessGuard.h"
#include "SerialPort.h"
#include "StalledReader.h"
#include "TestServer.h"
#include "UniqueFd.h"

namespace brisko::hub::test {
namespace {

struct StallCase {
  std::string name;
  std::function<brisko::test::StalledReader()> make;
};

void PrintTo(const StallCase& row, std::ostream* out) { *out << row.name; }

bool Echoes(const std::string& port, int round) {
  SerialPort program(port);
  const std::string text = "ping " + std::to_string(round);
  program.Write(Bytes(text.begin(), text.end()));
  return program.Read(text.size(), 5s) == Bytes(text.begin(), text.end());
}

class HubStalledLog : public testing::TestWithParam<StallCase> {};

TEST_P(HubStalledLog, TheOtherBridgeKeepsEchoing) {
  HubRig rig;
  TestServer echo(TestServer::Mode::Echo);
  TestServer other(TestServer::Mode::Collect);
  rig.AddBridge(PlainBridge(1, echo.port()));
  rig.AddBridge(PlainBridge(2, other.port()));
  brisko::test::StalledReader stderrEnds = GetParam().make();
  auto environment = rig.Environment();
  HubProcess hub(rig.Arguments(), environment, stderrEnds.writeEnd.get(), (rig.stateDir() / "hub.log").string());
  stderrEnds.writeEnd.Reset();
  ASSERT_TRUE(brisko::test::WaitUntil([&] { return echo.connected() && other.connected(); })) << hub.Stderr();

  // Each open and close that the hub sees is two lines of about 70 bytes;
  // opens the hub sees as one are told once, so it goes on until the log
  // holds three times what a pipe (64 KiB) and the hub's queue (64 KiB) hold.
  const std::filesystem::path logFile = rig.stateDir() / "hub.log";
  int opens = 0;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::filesystem::file_size(logFile) < std::size_t{384} << 10 && std::chrono::steady_clock::now() < deadline) {
    SerialPort(rig.PortPath("COM2")).Close();
    if (++opens % 100 == 0) {
      ASSERT_TRUE(Echoes(rig.PortPath("COM1"), opens)) << opens << " opens\n" << hub.Stderr();
    }
  }
  ASSERT_GE(std::filesystem::file_size(logFile), std::size_t{384} << 10)
      << opens << " opens\n"
      << hub.Stderr().substr(hub.Stderr().size() - 600);

  stderrEnds.resume();
  std::string seen;
  ::fcntl(stderrEnds.readEnd.get(), F_SETFL, O_NONBLOCK);
  const bool told = brisko::test::WaitUntil([&] {
    std::array<char, 65536> chunk{};
    for (ssize_t got = 0; (got = ::read(stderrEnds.readEnd.get(), chunk.data(), chunk.size())) > 0;)
      seen.append(chunk.data(), static_cast<std::size_t>(got));
    return seen.find(" lines of the log dropped here: standard error was not read\n") != std::string::npos;
  });
  EXPECT_TRUE(told) << seen.size() << " bytes read from stderr";
  EXPECT_TRUE(Echoes(rig.PortPath("COM1"), opens));

  hub.Signal(SIGTERM);
  EXPECT_EQ(hub.Wait(), 0) << "the hub ends although its stderr was stalled";
}

INSTANTIATE_TEST_SUITE_P(Readers, HubStalledLog,
                         testing::Values(StallCase{"a_pipe_that_nobody_reads", brisko::test::UnreadPipe},
                                         StallCase{"a_terminal_stopped_with_ctrl_s", brisko::test::StoppedTerminal}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::hub::test
