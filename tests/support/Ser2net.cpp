/*
 * Starts ser2net on a new pseudo-terminal and returns once its socket listens. The constructor
 * makes the folder, sets the terminal up through its master, then lets Start() try up to five
 * ports. Each try writes a config, spawns the server and polls /proc and the log until one of them
 * settles the outcome. The child is kept in child_, which Stop() empties, so a new try begins
 * without the old process.
 */
#include "Ser2net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "DeviceRate.h"
#include "Spawn.h"
#include "SystemError.h"

namespace brisko::test {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// mkdtemp fills in the X's in place, so the pattern must be a writable string. An empty TMPDIR
// counts as unset.
std::filesystem::path MakeFolder() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/brisko ser2net XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) ThrowSystemError("make " + pattern);
  return pattern;
}

// A port nobody listens on now; another process may take it before
// ser2net does, which Start() notices.
unsigned FreePort() {
  // Closed on return, which frees the port for ser2net to bind.
  const UniqueFd probe(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!probe.valid()) ThrowSystemError("open a socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // The port in `address` is still 0, which makes the kernel choose one; getsockname then reads
  // back its choice.
  if (::bind(probe.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      ::getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ThrowSystemError("find a free port");
  }
  return ntohs(address.sin_port);
}

// Whether `pid` holds a socket listening on 127.0.0.1:`port`: its inode in
// /proc/net/tcp is among the process's descriptors.
bool Listening(pid_t pid, unsigned port) {
  std::array<char, 16> local{};
  std::snprintf(local.data(), local.size(), "0100007F:%04X", port);
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot;
    std::string address;
    std::string remote;
    std::string state;
    std::string skipped;
    std::string inode;
    fields >> slot >> address >> remote >> state;
    for (int i = 0; i < 5; ++i) fields >> skipped;  // queues, timer, retransmits, uid, timeout
    fields >> inode;
    if (address != local.data() || state != "0A") continue;  // 0A: LISTEN
    const std::string socket = "socket:[" + inode + "]";
    std::error_code error;
    // With the error code, a process folder that cannot be opened gives an empty walk instead of
    // an exception, and so counts as not listening yet.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
      if (std::filesystem::read_symlink(entry.path(), error).string() == socket) return true;
    }
  }
  return false;
}

const char* AccepterText(Ser2net::Accepter accepter) {
  switch (accepter) {
    case Ser2net::Accepter::Rfc2217:
      return "telnet(rfc2217),tcp";
    case Ser2net::Accepter::Telnet:
      return "telnet,tcp";
    case Ser2net::Accepter::Raw:
      break;
  }
  return "tcp";
}

}  // namespace

Ser2net::Ser2net(Accepter accepter) : folder_(MakeFolder()) {
  try {
    master_.Reset(::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    std::array<char, 64> name{};
    if (!master_.valid() || ::grantpt(master_.get()) != 0 || ::unlockpt(master_.get()) != 0 ||
        ::ptsname_r(master_.get(), name.data(), name.size()) != 0) {
      ThrowSystemError("open a pseudo-terminal for ser2net");
    }
    slavePath_ = name.data();
    // The device end passes bytes as they are.
    termios mode{};
    if (::tcgetattr(master_.get(), &mode) != 0) ThrowSystemError("read the mode of " + slavePath_);
    ::cfmakeraw(&mode);
    // Set through the master, this applies to the slave's line settings, before ser2net can open
    // it. Without raw mode the terminal would echo and translate bytes.
    if (::tcsetattr(master_.get(), TCSANOW, &mode) != 0) ThrowSystemError("set the mode of " + slavePath_);
    // Only a taken port leads to another try; other failures throw out of Start() and end the
    // loop.
    for (int attempt = 0; attempt < 5; ++attempt) {
      if (Start(accepter)) return;
    }
    throw std::runtime_error("ser2net found no free port; its log:\n" + Log());
  } catch (...) {
    // The destructor does not run for an object whose constructor threw, so the same cleanup is
    // done here. The server goes before the folder that holds its config and log.
    Stop();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    throw;
  }
}

Ser2net::~Ser2net() {
  Stop();
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

bool Ser2net::Start(Accepter accepter) {
  port_ = FreePort();
  const std::string config = (folder_ / "ser2net.yaml").string();
  const std::string log = (folder_ / "ser2net.log").string();
  // The temporary stream is closed at the end of this statement, so the config is complete on disk
  // before the server is spawned to read it.
  std::ofstream(config, std::ios::trunc) << "%YAML 1.1\n---\n"
                                         << "connection: &device\n"
                                         << "  accepter: " << AccepterText(accepter) << ",127.0.0.1," << port_ << "\n"
                                         << "  connector: serialdev," << slavePath_ << ",9600n81,local\n";

  // -n: foreground, -d: log to standard output, -u: no UUCP lock files.
  SpawnRequest request{{kProgram, "-n", "-d", "-u", "-c", config}, {}, false};
  // Truncating matters on a second try: an "Address already in use" left from the first would
  // otherwise be taken for this one's.
  const UniqueFd logFd(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  if (!logFd.valid()) ThrowSystemError("create " + log);
  request.outputFd = logFd.get();
  request.errorFd = logFd.get();
  const auto started = Clock::now();
  child_.emplace(SpawnChild(request));

  while (Clock::now() - started < 10s) {
    // Checked by process and not by connecting, so a stranger that took the port is not mistaken
    // for our server, and no client connection opens the device.
    if (Listening(child_->pid(), port_)) {
      startup_ = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - started);
      return true;
    }
    // It stays up without listening when the port is taken.
    if (Log().find("Address already in use") != std::string::npos) {
      Stop();
      return false;
    }
    if (child_->Ended()) {
      // Emptied before the throw, so the constructor's Stop() finds nothing left to end.
      child_.reset();
      throw std::runtime_error("ser2net ended at start; its log:\n" + Log());
    }
    std::this_thread::sleep_for(1ms);
  }
  // child_ is still set here; the constructor's handler stops the process.
  throw std::runtime_error("ser2net did not listen within 10 s; its log:\n" + Log());
}

void Ser2net::Stop() {
  if (!child_) return;
  // Unreaped until here, so the id is still ours. SIGTERM is asked first so
  // it closes the port as it would; it has been seen not to end at all.
  child_->Stop(2s);
  // With child_ empty, a further Stop() does nothing.
  child_.reset();
}

termios Ser2net::DeviceMode() const {
  termios mode{};
  if (::tcgetattr(master_.get(), &mode) != 0) ThrowSystemError("read the mode of " + slavePath_);
  return mode;
}

std::uint32_t Ser2net::DeviceBaud() const { return OutputRate(master_.get(), slavePath_); }

// Gives an empty text while the log does not exist, so it can be polled.
std::string Ser2net::Log() const {
  std::ifstream file(folder_ / "ser2net.log");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace brisko::test
