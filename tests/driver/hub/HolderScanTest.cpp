// The holder scan over a /proc of the test's own: which processes have a
// descriptor on each port, and how their programs are named.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HolderScan.h"
#include "StagedInstall.h"

namespace brisko::hub {
namespace {

namespace fs = std::filesystem;

class HolderScanTest : public testing::Test {
 protected:
  test::StagedInstall stage;
  fs::path proc = stage.root() / "proc";

  // A process `pid` with descriptors on `targets`; `exe` empty: its
  // executable is not shown (another user's), only its short name.
  void Process(const std::string& pid, const std::vector<std::string>& targets, const std::string& exe,
               const std::string& comm) {
    const fs::path process = proc / pid;
    fs::create_directories(process / "fd");
    int fd = 0;
    for (const auto& target : targets) fs::create_symlink(target, process / "fd" / std::to_string(fd++));
    if (!exe.empty()) fs::create_symlink(exe, process / "exe");
    std::ofstream(process / "comm") << comm << "\n";
  }
};

TEST_F(HolderScanTest, FindsEachPortsHoldersOnceEachByTheirProgramsName) {
  Process("4321", {"/dev/null", "/dev/pts/7", "/dev/pts/7"}, "/usr/bin/picocom", "picocom");
  Process("99", {"/dev/pts/7"}, "", "a-very-long-pro");
  Process("500", {"/dev/pts/8", "socket:[1234]"}, "/opt/tools/serial terminal", "serial terminal");
  Process("600", {"/dev/pts/9"}, "/usr/bin/tio", "tio");
  Process("self", {"/dev/pts/7"}, "/usr/bin/ignored", "ignored");
  fs::create_directories(proc / "700");  // ended before its descriptors were read

  const auto holders = FindHolders({"/dev/pts/7", "/dev/pts/8", "/dev/pts/10"}, proc.string());

  EXPECT_EQ(holders.at("/dev/pts/7"), (std::vector<PortHolder>{{99, "a-very-long-pro"}, {4321, "picocom"}}));
  EXPECT_EQ(holders.at("/dev/pts/8"), (std::vector<PortHolder>{{500, "serial terminal"}}));
  EXPECT_EQ(holders.at("/dev/pts/10"), std::vector<PortHolder>{}) << "nobody holds it";
  EXPECT_EQ(holders.size(), 3U) << "only the ports asked for";
}

TEST_F(HolderScanTest, AProcRootThatCannotBeReadShowsNobody) {
  const auto holders = FindHolders({"/dev/pts/7"}, (stage.root() / "missing").string());
  EXPECT_EQ(holders.at("/dev/pts/7"), std::vector<PortHolder>{});
}

}  // namespace
}  // namespace brisko::hub
