#pragma once
// The pseudo-terminal behind one bridge: the hub holds the master, serial
// programs open the slave.
//
// The port is raw from the start (no echo, no line editing, no CR/LF
// mapping), set before anyone can find it. Its speed starts at the bridge's
// baud rate where termios has a constant for it. The hub never opens the
// slave itself: who holds it is learnt from the master (see Unheld()).

#include <asio/io_context.hpp>
#include <cstddef>
#include <string>

#include "DescriptorStream.h"

namespace brisko::hub {

class PtyPort {
 public:
  // A master read returns at most what the line discipline's buffer holds.
  // After a whole one the bridge reads on only while the master still holds
  // bytes: a read of an empty master waits inside the kernel for the worker
  // that refills that buffer, a wait that nothing else of the hub can use.
  static constexpr std::size_t kWholeMasterRead = 4095;

  // Opens a new pseudo-terminal for the port `portName` (used in messages).
  // Throws std::system_error "cannot open pseudo-terminal for <port>: <OS text>".
  PtyPort(asio::io_context& io, const std::string& portName, unsigned baud);

  // The master: the bridge reads the program's bytes from it and writes the server's.
  DescriptorStream& master() { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  // The rate the serial program set on the port; the bridge's baud rate
  // until it sets one.
  unsigned LineBaud();

  // True when no program holds the slave. A master keeps reporting POLLHUP
  // while nobody holds the slave, so the master is only ever polled for
  // input while someone does; this is a one-off check, not a wait.
  bool Unheld();

  // Throws away bytes written toward the program that it has not read, so a
  // later program does not get them stale.
  void DiscardTowardProgram();

 private:
  DescriptorStream master_;
  std::string slavePath_;
  unsigned bridgeBaud_;
  unsigned initialSpeed_ = 0;  // termios speed constant set at open
};

// The bits per second of a termios speed constant, or 0 for one we do not know.
unsigned BaudOfSpeed(unsigned speed);
// The termios speed constant of `baud`, or 0 when termios has none.
unsigned SpeedOfBaud(unsigned baud);

}  // namespace brisko::hub
