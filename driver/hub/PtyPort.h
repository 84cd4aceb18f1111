#pragma once
// The pseudo-terminal behind one bridge: the hub holds the master that the
// port keeper lent it (PortHandOff.h), serial programs hold the slave.
//
// The keeper made the port raw before anyone could find it, and whatever a
// program set on it since stays: the hub changes nothing of it. A speed
// that no program set is the bridge's baud rate (the keeper sets it when it
// lends the port). The hub never opens the slave itself: who holds it is
// learnt from the master (see Unheld()).

#include <asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "BridgePort.h"
#include "DescriptorStream.h"
#include "PortHandOff.h"

namespace brisko::hub {

class PtyPort final : public BridgePort {
 public:
  // A master read returns at most what the line discipline's buffer holds.
  // After a whole one the bridge reads on only while the master still holds
  // bytes: a read of an empty master waits inside the kernel for the worker
  // that refills that buffer, a wait that nothing else of the hub can use.
  static constexpr std::size_t kWholeMasterRead = 4095;

  // Takes the lent master of the port `portName` (used in messages); the
  // lent speed is the one that no program set.
  // Throws std::system_error "cannot take the pseudo-terminal for <port>: <OS text>".
  PtyPort(asio::io_context& io, const std::string& portName, ports::LentPort lent, unsigned baud);

  // The master: the bridge reads the program's bytes from it and writes the server's.
  DescriptorStream& master() { return master_; }
  const std::string& slavePath() const { return slavePath_; }

  PortDevice kind() const override { return PortDevice::Pty; }
  ByteStream& stream() override { return master_; }
  void CancelWaits() override { master_.CancelWaits(); }
  const std::string& devicePath() const override { return slavePath_; }
  std::uint64_t droppedBeforeLent() const override { return droppedBeforeLent_; }

  // The rate the serial program set on the port; the bridge's baud rate
  // until it sets one.
  unsigned LineBaud() override;

  // True when no program holds the slave. A master keeps reporting POLLHUP
  // while nobody holds the slave, so the master is only ever polled for
  // input while someone does; this is a one-off check, not a wait.
  bool Unheld() override;
  // True when the master holds bytes that a program wrote, unread by the hub.
  bool ProgramWrote() override;

  // Takes back every byte written toward the program that it has not read,
  // so a later program does not get them stale, and returns how many there
  // were. The kernel keeps them in two places (the slave's line discipline,
  // about 4 KiB, and the buffers before it), and tells only the first:
  // they are read out, exactly, through a descriptor of the slave that the
  // master opens (TIOCGPTPEER), closed again before this returns. That
  // open is an open of the port like a program's, seen by the watch.
  std::uint64_t TakeBackTowardProgram() override;
  // The kernel's buffers hold what the hub has not read: nothing to tell.
  void Acknowledge(std::uint64_t /*count*/) override {}

 private:
  DescriptorStream master_;
  std::string slavePath_;
  unsigned bridgeBaud_;
  unsigned initialSpeed_ = 0;  // termios speed constant that no program set
  std::uint64_t droppedBeforeLent_ = 0;
};

// True when no program holds the slave of the pseudo-terminal `master`. A
// master keeps reporting POLLHUP while nobody holds the slave, so it may
// only be polled for input while someone does; this is a one-off check.
bool SlaveUnheld(int master);

// The bits per second of a termios speed constant, or 0 for one we do not know.
unsigned BaudOfSpeed(unsigned speed);
// The termios speed constant of `baud`, or 0 when termios has none.
unsigned SpeedOfBaud(unsigned baud);

}  // namespace brisko::hub
