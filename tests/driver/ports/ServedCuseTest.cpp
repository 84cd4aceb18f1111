// The real device maker of cuse ports when the privileged step itself
// refuses: its reason reaches the keeper whole, with the way back to a pty
// port. Here the helper is asked although the kernel has no CUSE (the
// keeper's own look at /dev/cuse is pointed at a file), so it refuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>

#include "HubEnd.h"
#include "ServedCuse.h"
#include "TempFolder.h"

namespace brisko::ports {
namespace {

TEST(ServedCuse, AHelperThatRefusesIsToldWithWhatToDo) {
  if (::access("/dev/cuse", F_OK) == 0) GTEST_SKIP() << "this kernel has CUSE: the helper would make the device";
  const test::TempFolder root("served-cuse");
  const std::string node = (root.path() / "cuse").string();
  std::ofstream(node) << "";
  asio::io_context io;
  hub::HubLog log("");
  const CuseDeviceMaker make = ServedCuse(BRISKO_CUSE_OPEN, io, log, node);
  const std::string device = "/dev/brisko-" + std::to_string(::getuid()) + "-COM5";
  EXPECT_THAT([&] { make("COM5", cuse::MakeLinkPair().device); },
              testing::ThrowsMessage<std::runtime_error>(testing::StrEq(
                  "cannot create a device for port COM5: brisko-cuse-open: cannot create " + device +
                  ": no /dev/cuse: No such file or directory (load the kernel's cuse module: `modprobe cuse` as "
                  "root, on a kernel built with CUSE), or make COM5 a pty port (brisko edit COM5 --device pty)")));
}

}  // namespace
}  // namespace brisko::ports
