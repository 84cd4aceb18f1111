/*
 * Holds a pseudo-terminal's master and empties it while no hub borrows it. An open of the slave,
 * or TakeBack, leads to OnOpened, which starts a loop of Drain (wait) and Drained (read until
 * EAGAIN). Lend ends that loop by raising round_, and passes on the count of dropped bytes.
 */
#include "KeptPty.h"

#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "PtyPort.h"
#include "RawPty.h"

namespace brisko::ports {

KeptPty::KeptPty(asio::io_context& io, hub::SlaveWatch& watch, hub::HubLog& log, const std::string& portsFolder,
                 const std::string& portName)
    : name_(portName), log_(log), lock_(TakePortLock(portsFolder, portName)), master_(io) {
  LentPort pty = hub::OpenRawPty(portName, kMadeBaud);
  master_.watched().assign(pty.fd.release());
  slavePath_ = std::move(pty.devicePath);
  speed_ = pty.speed;
  watch_.emplace(watch.Add(slavePath_, portName, [this] { OnOpened(); }));
  link_.emplace(portsFolder + "/" + portName, slavePath_);
  log_.Write(name_, "kept at " + link_->path() + " (" + slavePath_ + ")");
}

KeptPty::~KeptPty() {
  link_.reset();
  log_.Write(name_, "removed");
}

KeeperAnswer KeptPty::Lend(std::uint64_t borrower, unsigned baud) {
  borrower_ = borrower;
  // A wait still pending becomes stale, so its handler leaves the bytes to the hub.
  ++round_;
  draining_ = false;
  master_.Lend();
  termios mode{};
  // 0 (B0, a hang-up) both for a rate of 0 and for one without a constant: never set.
  const unsigned speed = hub::SpeedOfBaud(baud);
  // Only a speed equal to the keeper's last one is replaced. Asked for 115200, a port still at
  // 9600 changes; one that a program set to 19200 keeps it, and speed_ stays as it was.
  if (::tcgetattr(master(), &mode) == 0 && ::cfgetospeed(&mode) == speed_ && speed != 0) {
    ::cfsetspeed(&mode, speed);
    if (::tcsetattr(master(), TCSANOW, &mode) == 0) speed_ = speed;
  }
  LentPort lent;
  lent.speed = speed_;
  lent.dropped = std::exchange(dropped_, 0);
  lent.devicePath = slavePath_;
  return {LentText(lent), master()};
}

void KeptPty::TakeBack() {
  borrower_.reset();
  ++round_;
  master_.TakeBack();
  OnOpened();
}

void KeptPty::OnOpened() {
  // draining_ lets several opens share one wait.
  if (borrower_ || draining_ || hub::SlaveUnheld(master())) return;
  draining_ = true;
  Drain();
}

void KeptPty::Drain() {
  master_.watched().async_wait(asio::posix::descriptor_base::wait_read,
                               [this, round = round_](const std::error_code& error) {
                                 // The error is tested first: a cancelled wait may run once the
                                 // port is gone, when round_ must not be read.
                                 if (!error && round == round_) Drained(round);
                               });
}

void KeptPty::Drained(std::uint64_t round) {
  std::array<char, 4096> bytes{};
  for (;;) {
    const ssize_t got = ::read(master(), bytes.data(), bytes.size());
    if (got > 0) {
      dropped_ += static_cast<std::uint64_t>(got);
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      Drain();
      return;
    }
    break;
  }
  // EIO: the last holder closed the slave. One that opened it again before
  // this read is held already, its open event perhaps passed over.
  draining_ = false;
  if (round == round_) OnOpened();
}

}  // namespace brisko::ports
