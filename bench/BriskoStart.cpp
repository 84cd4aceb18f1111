/*
 * Measures how long a started brisko needs to pass its first byte in each direction. A private
 * copy of the programs is staged once, a bridge to our own listener is added, and its port stays
 * open throughout. Each run then times one start command and stops the bridges again: a helper
 * thread writes to the port and waits for an answer, while the calling thread accepts the hub's
 * connection, sends one byte and waits for one. Both figures count from the same instant, just
 * before the command starts.
 */
#include "BriskoStart.h"

#include <poll.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "ChildProcess.h"
#include "DriverTools.h"
#include "KeeperClient.h"
#include "PtyPort.h"
#include "TcpListener.h"
#include "XServer.h"

namespace brisko::bench {

namespace {

namespace fs = std::filesystem;

// The failure messages below spell out these 20 s, so both change together.
constexpr auto kStartLimit = std::chrono::seconds(20);
constexpr int kWarmUpRuns = 1;
constexpr int kBaud = 115200;
const char* const kSection = "start-up";

double MillisecondsSince(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// brisko and its driver folder, copied (their real paths decide the driver folder).
struct StagedBrisko {
  fs::path brisko;
  fs::path ports;
  ChildOptions options;
};

StagedBrisko StageBrisko(BenchContext& context) {
  const fs::path folder = context.scratch.NewSubfolder("brisko-start");
  const fs::path driver = folder / "app" / std::string(kDriverFolderName);
  fs::create_directories(driver);
  const fs::path built = context.settings.binDir / std::string(kDriverFolderName);
  for (const std::string_view tool : {kHubToolName, kPortPairToolName, ports::kKeeperProgramName}) {
    if (!fs::exists(built / tool)) throw std::runtime_error((built / tool).string() + " is not built");
    fs::copy_file(built / tool, driver / tool);
  }
  fs::copy_file(context.settings.binDir / "brisko", folder / "app" / "brisko");
  StagedBrisko staged{folder / "app" / "brisko", folder / "ports", {}};
  staged.options.environment = QtEnvironment(folder, "");
  staged.options.environment.erase("DISPLAY");
  staged.options.environment.erase("QT_QPA_PLATFORM");
  staged.options.environment["HOME"] = folder.string();
  staged.options.logFile = (folder / "brisko.log").string();
  return staged;
}

void RunBrisko(const StagedBrisko& staged, std::vector<std::string> args) {
  // With the program put first, args[1] is the subcommand that the message names, so args must not
  // come in empty.
  args.insert(args.begin(), staged.brisko.string());
  if (ChildProcess(args, staged.options).Wait() != 0) {
    throw std::runtime_error("brisko " + args[1] + " failed; see " + staged.options.logFile);
  }
}

struct FirstBytes {
  double up = 0;    // port to server, ms
  double down = 0;  // server to port, ms
};

// The program's side while the start runs: a byte each millisecond until
// the server's first byte comes; when it came.
std::optional<Clock::time_point> WriteUntilAnswered(int port, Clock::time_point deadline, const std::stop_token& stop) {
  const char byte = 'u';
  while (!stop.stop_requested() && Clock::now() < deadline) {
    // Dropped while no hub relays; the port never blocks for it.
    (void)::write(port, &byte, 1);
    // The 1 ms timeout paces the writes. The answer is only polled for, not read, so it is left
    // for the next run's drain.
    pollfd entry{port, POLLIN, 0};
    if (::poll(&entry, 1, 1) == 1 && (entry.revents & POLLIN) != 0) return Clock::now();
  }
  return std::nullopt;
}

FirstBytes TimeStart(const StagedBrisko& staged, const TcpListener& server, int port) {
  std::array<std::byte, 256> drain{};
  // The previous run's answer may still be unread; left there, the poll would see it at once and
  // give a time far too short.
  while (ReadSome(port, drain, "the held port").bytes > 0) {
  }
  const auto start = Clock::now();
  const auto deadline = start + kStartLimit;
  ChildProcess brisko({staged.brisko.string(), "start"}, staged.options);
  std::optional<Clock::time_point> down;
  // Declared after down, so if a step below throws, the thread is stopped and joined before the
  // variable it writes goes away.
  std::jthread program([&](const std::stop_token& stop) { down = WriteUntilAnswered(port, deadline, stop); });
  std::optional<UniqueFd> connection = server.Accept(deadline);
  if (!connection) throw std::runtime_error("the hub did not connect within 20 s");
  const std::byte first{'d'};
  WriteAll(connection->get(), std::span(&first, 1), deadline, "the server's first byte");
  if (!WaitReadable(connection->get(), deadline)) throw std::runtime_error("no byte reached the server within 20 s");
  const auto up = Clock::now();
  // After the join, down can be read without a race; up was taken before it, so waiting for the
  // thread adds nothing to that figure.
  program.join();
  if (!down) throw std::runtime_error("the server's byte did not reach the port within 20 s");
  // Waited for after both times are taken, so the command's own exit is not part of either figure.
  if (brisko.Wait() != 0) throw std::runtime_error("brisko start failed; see " + staged.options.logFile);
  return {MillisecondsSince(start, up), MillisecondsSince(start, *down)};
}

}  // namespace

void RunBriskoStart(BenchContext& context) {
  const StagedBrisko staged = StageBrisko(context);
  const TcpListener server;
  RunBrisko(staged, {"add", "COM1", "--server", "127.0.0.1", "--port", std::to_string(server.port()), "--baud",
                     std::to_string(kBaud)});
  const UniqueFd port = OpenSerialPort((staged.ports / "COM1").string(), kBaud);
  // With 7 rounds this makes 8 starts, and the first is not recorded.
  for (int run = 0; run < kWarmUpRuns + context.settings.rounds; ++run) {
    const FirstBytes first = TimeStart(staged, server, port.get());
    RunBrisko(staged, {"stop"});
    if (run < kWarmUpRuns) continue;
    context.report.Record(kSection, "brisko start → first byte port → server", "ms", Target::AtMost(100), Side::Ours,
                          first.up);
    context.report.Record(kSection, "brisko start → first byte server → port", "ms", Target::AtMost(100), Side::Ours,
                          first.down);
  }
  RunBrisko(staged, {"remove", "COM1", "--yes"});
}

}  // namespace brisko::bench
