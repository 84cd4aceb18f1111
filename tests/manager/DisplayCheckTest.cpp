// Whether the manager finds a display, against sockets of the test's own: an
// X server listening as display 7, a socket file left by a display 8 that
// has gone, and a Wayland compositor listening as "wl-test".

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "DisplayCheck.h"
#include "TempFolder.h"
#include "UniqueFd.h"

namespace {

namespace fs = std::filesystem;
using brisko::UniqueFd;

// A unix socket bound at `path`; listening unless `listening` is false.
UniqueFd BoundSocket(const fs::path& path, bool listening) {
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // Zeroing the address and copying at most one byte less than the array holds keeps the path
  // terminated.
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // The checks run in this order: a socket that could not be made is not bound, and listen is
  // called only when asked for. Binding creates the socket file, so its folder must exist already.
  if (!fd.valid() || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      (listening && ::listen(fd.get(), 1) != 0)) {
    throw std::runtime_error("cannot make a socket at " + path.string());
  }
  return fd;
}

class DisplayCheck : public testing::Test {
 protected:
  DisplayCheck() {
    // Both folders come before the sockets, because bind does not create missing parents.
    fs::create_directories(root_ / "x11");
    fs::create_directories(root_ / "runtime");
    x7_ = BoundSocket(root_ / "x11" / "X7", true);
    // A server that has gone leaves its socket file behind, and nobody listens on it.
    x8_ = BoundSocket(root_ / "x11" / "X8", false);
    wayland_ = BoundSocket(root_ / "runtime" / "wl-test", true);
  }
  // Sets the two folders that point the check at the test's own sockets; each case fills in the
  // display, the Wayland display and the platform.
  DisplayEnvironment Environment() const {
    DisplayEnvironment environment;
    environment.runtimeDir = (root_ / "runtime").string();
    environment.x11SocketFolder = (root_ / "x11").string();
    return environment;
  }

  brisko::test::TempFolder folder_{"brisko display"};
  // Initialised from folder_, so it has to be declared after it.
  const fs::path& root_ = folder_.path();
  // Held for the whole test, since a listener must stay open to be reached. Declared last, they
  // are destroyed before the folder that holds their files.
  UniqueFd x7_, x8_, wayland_;
};

TEST_F(DisplayCheck, CountsOnlyADisplayThatQtCouldReach) {
  struct Case {
    const char* about;
    std::optional<std::string> display, wayland, platform;
    bool reachable;
  };
  // An empty {} leaves a variable unset, which differs from an empty text. In "wayland;xcb" no
  // Wayland display is set, so the first entry fails and the second, with :7, makes the display
  // reachable.
  const Case cases[] = {
      {"nothing set", {}, {}, {}, false},
      {"a local X server that listens", ":7", {}, {}, true},
      {"its screen number does not matter", ":7.0", {}, {}, true},
      {"a unix host is local", "unix:7", {}, {}, true},
      {"a socket left by a server that has gone", ":8", {}, {}, false},
      {"no socket at all", ":9", {}, {}, false},
      {"not a display name", "seven", {}, {}, false},
      {"a remote X server is taken on trust", "remote.invalid:10.0", {}, {}, true},
      {"a Wayland compositor that listens", {}, "wl-test", {}, true},
      {"a Wayland socket that is missing", {}, "wl-gone", {}, false},
      {"Qt's offscreen platform needs no server", {}, {}, "offscreen", true},
      {"xcb named outright needs its X server", ":9", {}, "xcb", false},
      {"xcb with its server", ":7", {}, "xcb", true},
      {"xcb is not reached through Wayland", {}, "wl-test", "xcb", false},
      {"a list is tried in turn", ":7", {}, "wayland;xcb", true},
      {"platform options are no part of the name", {}, "wl-test", "wayland:nodecorations", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.about);
    // A fresh environment for each case keeps one case's variables out of the next.
    DisplayEnvironment environment = Environment();
    environment.display = c.display;
    environment.waylandDisplay = c.wayland;
    environment.qpaPlatform = c.platform;
    EXPECT_EQ(DisplayReachable(environment), c.reachable);
  }
}

TEST_F(DisplayCheck, MessagePointsToTheCommand) {
  const std::string message = NoDisplayMessage();
  // Two fragments are checked instead of the whole text, so the wording around them may change.
  EXPECT_NE(message.find("graphical session"), std::string::npos);
  EXPECT_NE(message.find("brisko --help"), std::string::npos);
}

}  // namespace
