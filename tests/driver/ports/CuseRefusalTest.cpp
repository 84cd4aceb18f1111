// Why the keeper cannot make a cuse port, told before the privileged step
// is asked: each reason with what to do, and the way back to a pty port.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "CuseRefusal.h"
#include "TempFolder.h"

namespace brisko::ports {
namespace {

namespace fs = std::filesystem;

// One state of the node and helper files, and the refusal expected for it.
struct RefusalCase {
  const char* name;
  bool node;                           // /dev/cuse is there
  std::optional<fs::perms> helper;     // the helper's mode; nothing: it is missing
  std::optional<std::string> refusal;  // with @NODE@ and @HELPER@ for the paths
};

// GoogleTest finds this by argument lookup and prints the row's name instead of its raw bytes.
void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.name; }

class CuseRefusals : public ::testing::TestWithParam<RefusalCase> {};

// Puts the real paths in place of the marks, because the temporary folder is known only at run
// time. The search repeats until no mark is left, so a text may use one twice.
std::string WithPaths(std::string text, const std::string& node, const std::string& helper) {
  for (const auto& [mark, path] : {std::pair{std::string("@NODE@"), node}, std::pair{std::string("@HELPER@"), helper}})
    for (auto at = text.find(mark); at != std::string::npos; at = text.find(mark)) text.replace(at, mark.size(), path);
  return text;
}

TEST_P(CuseRefusals, NameTheReasonAndWhatToDo) {
  const RefusalCase& c = GetParam();
  const test::TempFolder root("cuse-refusal");
  const fs::path node = root.path() / "cuse";
  const fs::path helper = root.path() / "brisko-cuse-open";
  // An empty regular file plays the device, so no kernel CUSE is needed.
  if (c.node) std::ofstream(node) << "";
  if (c.helper) {
    std::ofstream(helper) << "#!/bin/false\n";
    // Sets the exact mode after the write, whatever the umask gave the new file.
    fs::permissions(helper, *c.helper);
  }
  const auto refusal = CuseRefusal("COM5", node.string(), helper.string());
  // Must stop the test on a mismatch, since both optionals are dereferenced below; an unexpected
  // refusal is printed.
  ASSERT_EQ(c.refusal.has_value(), refusal.has_value()) << refusal.value_or("");
  if (c.refusal) {
    EXPECT_EQ(WithPaths(*c.refusal, node.string(), helper.string()), *refusal);
  }
}

// Ends each expected refusal, and names the same COM5 that the test passes in.
const std::string kOrAPty = ", or make COM5 a pty port (brisko edit COM5 --device pty)";

// Each refusing row spoils one thing only: the node is absent, the helper is absent, or the helper
// has mode 0600 and so no execute bit. The last row passes with mode 0700, so a helper without the
// setuid bit of 4755 is not refused here. Row names become part of the test names, so they must be
// unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, CuseRefusals,
    ::testing::Values(
        RefusalCase{"no_cuse_in_the_kernel", false, fs::perms::owner_all,
                    "the kernel has no CUSE (no @NODE@): load its cuse module as root (modprobe cuse; the brisko "
                    "package's modules-load file loads it at every boot)" +
                        kOrAPty},
        RefusalCase{"no_helper", true, std::nullopt,
                    "no @HELPER@: No such file or directory (install the brisko package, which puts it there owned "
                    "by root with mode 4755)" +
                        kOrAPty},
        RefusalCase{"a_helper_this_user_may_not_run", true, fs::perms::owner_read | fs::perms::owner_write,
                    "this user may not run @HELPER@: Permission denied (the administrator gives it to the users who "
                    "may create devices)" +
                        kOrAPty},
        RefusalCase{"everything_there", true, fs::perms::owner_all, std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko::ports
