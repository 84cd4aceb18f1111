/*
 * Checks how the driver tools are found, quoted and judged by their exit codes, and which folder
 * the published ports go to. The folder test changes the environment of the whole process and
 * leaves its last values set, so a later test in the same process sees them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "DriverTools.h"
#include "XdgPaths.h"

namespace brisko {
namespace {

// A folder given with a closing slash gets no second one, and passing true adds a slash at the
// end. Quotes go around the path only, so a blank in it does not split the command, while the
// arguments follow as they are.
TEST(DriverTools, PathsAndCommandLinesOfTheTools) {
  EXPECT_EQ(DriverDirOf("/opt/brisko"), "/opt/brisko/driver");
  EXPECT_EQ(DriverDirOf("/opt/brisko/"), "/opt/brisko/driver");
  EXPECT_EQ(DriverDirOf("/opt/my tools", true), "/opt/my tools/driver/");
  EXPECT_EQ(ToolPathOf("/opt/my tools", kHubToolName), "/opt/my tools/driver/brisko-hub");
  EXPECT_EQ(QuotedCommand("/opt/my tools/driver/brisko-pairs", " remove 3"),
            "\"/opt/my tools/driver/brisko-pairs\" remove 3");
}

TEST(DriverTools, ExecutableDirIsTheRealFolderOfThisProgram) {
  EXPECT_EQ(ExecutableDir(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

TEST(DriverTools, ExitCodesAreReadAsEachCommandNeeds) {
  struct Case {
    ExitCode code;
    bool install, remove;
  };
  // Install and change accept 0 alone. Removal also accepts the codes 1 and 9 but not 10.
  const Case cases[] = {
      {0, true, true},
      {1, false, true},
      {9, false, true},
      {10, false, false},
      {255, false, false},
      {kToolNotStarted, false, false},
      {0x80000000U, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(InstallSucceeded(c.code), c.install);
    EXPECT_EQ(ChangeSucceeded(c.code), c.install);
    EXPECT_EQ(RemoveSucceeded(c.code), c.remove);
  }
}

// The rows go down in precedence: the explicit ports folder, the runtime folder, the state folder,
// then the one under HOME.
TEST(XdgPaths, FoldersFollowTheEnvironment) {
  struct Case {
    const char* what;
    const char* state;
    const char* runtime;
    const char* ports;
    std::string expectedPorts;
  };
  const Case cases[] = {
      {"explicit ports folder", "/s", "/r", "/p", "/p"},
      {"runtime folder", "/s", "/r", nullptr, "/r/brisko"},
      {"state folder", "/s", nullptr, nullptr, "/s/brisko/ports"},
      {"home only", nullptr, nullptr, nullptr, "/home/u/.local/state/brisko/ports"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("HOME", "/home/u", 1);
    // A null value unsets the variable, so that neither the row before nor the caller's
    // environment decides the result.
    const auto set = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    set("XDG_STATE_HOME", c.state);
    set("XDG_RUNTIME_DIR", c.runtime);
    set("BRISKO_PORTS_DIR", c.ports);
    EXPECT_EQ(PortsFolder(), c.expectedPorts);
    EXPECT_EQ(PublishedPortPath("COM5"), c.expectedPorts + "/COM5");
  }
  // Has to follow the loop: the last row leaves XDG_STATE_HOME unset, so the state folder comes
  // from HOME.
  EXPECT_EQ(StateFolder(), "/home/u/.local/state/brisko");
}

}  // namespace
}  // namespace brisko
