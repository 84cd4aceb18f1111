#include "DisplayCheck.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "UniqueFd.h"

namespace {

std::optional<std::string> Variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

// Whether a program listens on the unix socket `address` (a leading '\0'
// names one in the abstract namespace). A socket file left by a server that
// has gone refuses the connection. Non-blocking, as a busy server whose
// queue of connections is full would hold a blocking connect: it answers
// EAGAIN instead, and it does listen.
bool Listening(std::string_view address) {
  sockaddr_un peer{};
  peer.sun_family = AF_UNIX;
  if (address.empty() || address.size() >= sizeof peer.sun_path) return false;
  std::memcpy(peer.sun_path, address.data(), address.size());
  const brisko::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd.valid()) return false;
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + address.size());
  int result = -1;
  do result = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&peer), length);  // NOLINT: the socket API's cast
  while (result != 0 && errno == EINTR);
  return result == 0 || errno == EAGAIN;
}

// DISPLAY is "[host]:number[.screen]". Only a local display ("" or "unix"
// as host) is checked: X servers listen on "<folder>/X<number>", as a file
// and in the abstract namespace.
bool XServerReachable(const DisplayEnvironment& environment) {
  if (!environment.display) return false;
  const std::string& display = *environment.display;
  const std::size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return false;
  const std::string socket = environment.x11SocketFolder + "/X" + number;
  return Listening(socket) || Listening('\0' + socket);
}

bool WaylandReachable(const DisplayEnvironment& environment) {
  if (!environment.waylandDisplay) return false;
  const std::string& name = *environment.waylandDisplay;
  if (name.front() == '/') return Listening(name);
  return environment.runtimeDir && Listening(*environment.runtimeDir + "/" + name);
}

// One platform of QT_QPA_PLATFORM: its name, before any ":options".
bool PlatformReachable(std::string_view platform, const DisplayEnvironment& environment) {
  platform = platform.substr(0, platform.find(':'));
  if (platform == "xcb") return XServerReachable(environment);
  if (platform.starts_with("wayland")) return WaylandReachable(environment);
  return !platform.empty();
}

}  // namespace

DisplayEnvironment CurrentDisplayEnvironment() {
  return {Variable("DISPLAY"), Variable("WAYLAND_DISPLAY"), Variable("QT_QPA_PLATFORM"), Variable("XDG_RUNTIME_DIR")};
}

bool DisplayReachable(const DisplayEnvironment& environment) {
  if (!environment.qpaPlatform) return XServerReachable(environment) || WaylandReachable(environment);
  // Qt tries the platforms of a list such as "wayland;xcb" in turn.
  std::string_view platforms = *environment.qpaPlatform;
  for (;;) {
    const std::size_t semicolon = platforms.find(';');
    if (PlatformReachable(platforms.substr(0, semicolon), environment)) return true;
    if (semicolon == std::string_view::npos) return false;
    platforms.remove_prefix(semicolon + 1);
  }
}

std::string NoDisplayMessage() {
  return "BriskoManager: this window needs a graphical session, and no display could be reached\n"
         "(DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM).\n"
         "From a shell, the brisko command does all that the manager does: run \"brisko --help\".\n";
}
