// The hub's log file under a test clock: repeats held back and counted,
// control characters escaped, the size bound kept by moving the file aside.
#include "HubLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "StagedInstall.h"

namespace brisko::hub {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The events of a log file, without their time stamps.
std::vector<std::string> Events(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> events;
  for (std::string line; std::getline(in, line);) {
    const std::size_t start = line.find("brisko-hub: ");
    events.push_back(start == std::string::npos ? "<no event>: " + line : line.substr(start + 12));
  }
  return events;
}

class HubLogTest : public testing::Test {
 protected:
  test::StagedInstall stage;
  fs::path file = stage.stateDir() / "brisko" / "hub.log";
  HubLog::Clock::time_point now{1h};

  void Use(HubLog& log) {
    log.SetClock([this] { return now; });
  }
};

TEST_F(HubLogTest, HoldsBackRepeatsWithinTheQuietPeriodAndCountsThem) {
  HubLog log(file.string());
  Use(log);
  struct Step {
    std::chrono::seconds at;
    const char* line;
  };
  const Step steps[] = {
      {0s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
      {10s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
      {20s, "COM2: opened by a program"},
      {59s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
      {60s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
      {61s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
      {200s, "COM1: cannot connect to 127.0.0.1:9: Connection refused"},
  };
  const HubLog::Clock::time_point start = now;
  for (const Step& step : steps) {
    now = start + step.at;
    log.Write(step.line);
  }
  EXPECT_EQ(Events(file), (std::vector<std::string>{
                              "COM1: cannot connect to 127.0.0.1:9: Connection refused",
                              "COM2: opened by a program",
                              "COM1: cannot connect to 127.0.0.1:9: Connection refused (repeated 2 more times)",
                              "COM1: cannot connect to 127.0.0.1:9: Connection refused (repeated 1 more times)",
                          }));
}

TEST_F(HubLogTest, WritesControlCharactersFromOutsideEscaped) {
  HubLog log(file.string());
  Use(log);
  log.Write("COM1: cannot resolve dev\nice\r: \x1b[2Jgone\x7f");
  EXPECT_EQ(Events(file), std::vector<std::string>{"COM1: cannot resolve dev\\x0Aice\\x0D: \\x1B[2Jgone\\x7F"});
}

TEST_F(HubLogTest, MovesTheFileAsideAtItsBound) {
  constexpr std::size_t kBound = 400;
  HubLog log(file.string(), kBound);
  Use(log);
  for (int n = 0; n < 20; ++n) log.Write("COM1: event " + std::to_string(n));
  const auto older = Events(file.string() + ".1");
  const auto newer = Events(file);
  ASSERT_FALSE(older.empty());
  ASSERT_FALSE(newer.empty());
  EXPECT_EQ(newer.back(), "COM1: event 19");
  EXPECT_EQ(older.back(), "COM1: event " + std::to_string(19 - newer.size()));
  EXPECT_LE(fs::file_size(file), kBound);
  EXPECT_LE(fs::file_size(file.string() + ".1"), kBound);
}

TEST_F(HubLogTest, StopsWritingTheFileRatherThanReplaceALinkAtItsOlderHalf) {
  constexpr std::size_t kBound = 400;
  const fs::path outside = stage.root() / "outside";
  std::ofstream(outside) << "not ours\n";
  fs::create_directories(file.parent_path());
  fs::create_symlink(outside, file.string() + ".1");
  HubLog log(file.string(), kBound);
  Use(log);
  for (int n = 0; n < 20; ++n) log.Write("COM1: event " + std::to_string(n));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file.string() + ".1")));
  EXPECT_EQ(Events(outside), std::vector<std::string>{"<no event>: not ours"});
  EXPECT_LE(fs::file_size(file), kBound) << "the bound holds although the file could not be moved aside";
}

}  // namespace
}  // namespace brisko::hub
