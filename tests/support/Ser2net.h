#pragma once
// A real RFC 2217 server for tests: ser2net (Debian package), in the
// foreground on 127.0.0.1, serving a pseudo-terminal whose master the test
// holds.
//
// The master is the device end: ser2net opens the slave as its serial port
// when a client connects (and closes it when the client goes), so the
// settings it applies (speed, stop bits, flow control) read back from the
// master, and bytes pass between the master and ser2net's client. A pair of two pseudo-terminals (socat) would
// not do: settings would land on the other one.
//
// It runs from a YAML file in a private temporary folder (its output goes
// to a log there), without UUCP locks, on a free port; it counts as started
// once its listening socket shows in /proc. The destructor asks it to stop
// (SIGTERM), kills it if it has not after a while (it can hang there), and
// reaps it; it never ends anything by name.

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "Spawn.h"
#include "UniqueFd.h"

namespace brisko::test {

class Ser2net {
 public:
  enum class Accepter {
    Rfc2217,  // telnet(rfc2217): COM-PORT-OPTION served
    Telnet,   // telnet alone: refuses COM-PORT-OPTION
    Raw,      // plain TCP
  };

  static constexpr const char* kProgram = "/usr/sbin/ser2net";

  // Starts it; throws std::runtime_error with its log when it does not
  // come to listen within a few seconds.
  explicit Ser2net(Accepter accepter = Accepter::Rfc2217);
  ~Ser2net();
  Ser2net(const Ser2net&) = delete;
  Ser2net& operator=(const Ser2net&) = delete;

  unsigned port() const { return port_; }
  // The device end (the pseudo-terminal's master), non-blocking.
  int device() const { return master_.get(); }
  const std::string& devicePath() const { return slavePath_; }
  // The settings ser2net put on its port. Throws std::system_error.
  termios DeviceMode() const;
  // The port's exact rate, also one termios has no constant for.
  std::uint32_t DeviceBaud() const;
  // From the start of the process until it listened.
  std::chrono::microseconds startup() const { return startup_; }
  std::string Log() const;

 private:
  // Starts it on a free port; false when the port was taken meanwhile.
  bool Start(Accepter accepter);
  void Stop();

  std::filesystem::path folder_;
  UniqueFd master_;
  std::string slavePath_;
  unsigned port_ = 0;
  std::optional<ChildProcess> child_;
  std::chrono::microseconds startup_{};
};

}  // namespace brisko::test
