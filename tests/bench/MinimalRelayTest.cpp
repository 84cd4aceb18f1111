// The benchmark's limit of a relay, run for real: its published port opened
// as a serial program opens it, its TCP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "FdIo.h"
#include "PtyPort.h"
#include "TcpListener.h"
#include "TempFolder.h"

namespace brisko::bench {
namespace {

namespace fs = std::filesystem;

// Accepting the connection, waiting for the link and moving a block each count their own deadline
// from this.
constexpr auto kLimit = std::chrono::seconds(10);

// A file that cannot be opened gives an empty string, so a failure message can print the log even
// when there is none.
std::string ReadFile(const fs::path& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every byte value, over and over, so that a lost or moved block shows.
std::vector<std::byte> Block(std::size_t size) {
  std::vector<std::byte> block(size);
  // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, byte 256 is 1
  // and byte 65536 is 5, so a block moved by a whole buffer differs too.
  for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<std::byte>((i * 7 + i / 251) % 256);
  return block;
}

// Members go in reverse order of declaration: the port and server ends first, then the relay, and
// last the scratch folder that holds its link and log.
class MinimalRelayTest : public ::testing::Test {
 protected:
  fs::path Link() const { return scratch_.path() / "port"; }
  fs::path Log() const { return scratch_.path() / "relay.log"; }

  ChildProcess Start(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv{BRISKO_MINIMAL_RELAY_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    ChildOptions options;
    options.logFile = Log().string();
    return {argv, options};
  }

  // The relay connected to our server, its port open as a program's.
  void Connect() {
    // The listener is a member and so exists already; its port number is known before the relay
    // starts.
    relay_.emplace(Start({Link().string(), std::to_string(listener_.port())}));
    auto connection = listener_.Accept(Clock::now() + kLimit);
    // A failed ASSERT leaves only this function, so callers wrap Connect in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_TRUE(connection) << ReadFile(Log());
    server_ = std::move(*connection);
    // An accepted connection does not prove that the link is there yet, so it is polled for.
    const auto deadline = Clock::now() + kLimit;
    while (!fs::exists(Link()) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    port_ = OpenSerialPort(Link().string(), 115200);
  }

  TempFolder scratch_;
  TcpListener listener_;
  std::optional<ChildProcess> relay_;
  UniqueFd server_;
  UniqueFd port_;
};

struct Transfer {
  std::string name;
  bool toServer;  // COM->TCP, else TCP->COM
  std::size_t size;
};

// GoogleTest finds this by argument type and prints the name instead of the struct's raw bytes.
void PrintTo(const Transfer& transfer, std::ostream* out) { *out << transfer.name; }

class MinimalRelayTransferTest : public MinimalRelayTest, public ::testing::WithParamInterface<Transfer> {};

// The whole block arrives unchanged, then the relay still runs.
TEST_P(MinimalRelayTransferTest, MovesEveryByteUnchanged) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  const Transfer& transfer = GetParam();
  const int from = transfer.toServer ? port_.get() : server_.get();
  const int to = transfer.toServer ? server_.get() : port_.get();
  const auto sent = Block(transfer.size);
  std::vector<std::byte> received(sent.size());
  // One deadline covers both directions of the work, the writing thread and the reading below.
  const auto deadline = Clock::now() + kLimit;
  // Written from another thread: a block larger than the pty holds needs the reader going at once.
  std::thread writer([&] { WriteAll(from, sent, deadline, "the sending end"); });
  ReadExactly(to, received, deadline, "the receiving end");
  writer.join();
  EXPECT_EQ(received, sent);
  EXPECT_FALSE(relay_->Ended()) << ReadFile(Log());
}

// 3 * 64 * 1024 + 17 is 196625 bytes: the odd 17 leave a partly filled last buffer. The names
// become part of the test names, so they hold letters and digits only.
INSTANTIATE_TEST_SUITE_P(Blocks, MinimalRelayTransferTest,
                         ::testing::Values(Transfer{"OneByteToServer", true, 1}, Transfer{"OneByteToPort", false, 1},
                                           // More than one read of the pty (4095 B) and of the relay's 64 KiB buffer.
                                           Transfer{"SeveralBuffersToServer", true, 3 * 64 * 1024 + 17},
                                           Transfer{"SeveralBuffersToPort", false, 3 * 64 * 1024 + 17}),
                         [](const auto& row) { return row.param.name; });

TEST_F(MinimalRelayTest, EndsWhenTheServerCloses) {
  ASSERT_NO_FATAL_FAILURE(Connect());
  // Assigning an empty descriptor closes the server's end while the port stays open, so the end
  // can come only from the TCP side.
  server_ = UniqueFd();
  EXPECT_EQ(relay_->Wait(), 0);
  EXPECT_NE(ReadFile(Log()).find("TCP→COM: the other side ended"), std::string::npos) << ReadFile(Log());
}

struct Refusal {
  std::string name;
  std::vector<std::string> arguments;  // "NOBODY" stands for a port where nothing listens
  // The exit status expected: 2 for unusable arguments, 1 for a connection that fails.
  int status;
  std::string message;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class MinimalRelayRefusalTest : public MinimalRelayTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(MinimalRelayRefusalTest, SaysWhyAndEnds) {
  // Listening first yields a real port number; the reset gives it up before the relay starts, so
  // the connection is refused.
  std::optional<TcpListener> closed(std::in_place);
  const std::string nobody = std::to_string(closed->port());
  closed.reset();
  std::vector<std::string> arguments = GetParam().arguments;
  // The table is built before a fixture exists, so its placeholders get the scratch link and the
  // port number only here.
  for (std::string& argument : arguments) {
    if (argument == "LINK") argument = Link().string();
    if (argument == "NOBODY") argument = nobody;
  }
  ChildProcess relay = Start(arguments);
  // Waiting for the end comes first, so that the log is read only after the relay has finished.
  EXPECT_EQ(relay.Wait(), GetParam().status);
  std::string message = GetParam().message;
  if (const auto at = message.find("NOBODY"); at != std::string::npos) message.replace(at, 6, nobody);
  EXPECT_NE(ReadFile(Log()).find(message), std::string::npos) << ReadFile(Log());
  // A relay that refuses must leave no link behind.
  EXPECT_FALSE(fs::exists(Link()));
}

// 65536 is one above the highest TCP port, the nearest number that must be refused.
INSTANTIATE_TEST_SUITE_P(Arguments, MinimalRelayRefusalTest,
                         ::testing::Values(Refusal{"NoArguments", {}, 2, "usage: brisko-bench-minimal-relay LINK PORT"},
                                           Refusal{"PortNotANumber", {"LINK", "x"}, 2, "not a TCP port: x"},
                                           Refusal{"PortOutOfRange", {"LINK", "65536"}, 2, "not a TCP port: 65536"},
                                           Refusal{"NobodyListening",
                                                   {"LINK", "NOBODY"},
                                                   1,
                                                   "cannot connect to 127.0.0.1:NOBODY: Connection refused"}),
                         [](const auto& row) { return row.param.name; });

}  // namespace
}  // namespace brisko::bench
