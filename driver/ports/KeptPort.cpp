#include "KeptPort.h"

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

namespace {

hub::FileLock TakeLock(const std::string& portsFolder, const std::string& portName) {
  auto lock = hub::FileLock::TryTake(portsFolder + "/" + hub::PortLockName(portName));
  if (!lock) throw std::runtime_error(portName + " is published by another process");
  return std::move(*lock);
}

}  // namespace

KeptPort::KeptPort(asio::io_context& io, hub::SlaveWatch& watch, hub::HubLog& log, const std::string& portsFolder,
                   const std::string& portName)
    : name_(portName), log_(log), lock_(TakeLock(portsFolder, portName)), master_(io) {
  LentPort pty = hub::OpenRawPty(portName, kMadeBaud);
  master_.assign(pty.fd.release());
  slavePath_ = std::move(pty.devicePath);
  speed_ = pty.speed;
  watch_.emplace(watch.Add(slavePath_, portName, [this] { OnOpened(); }));
  link_.emplace(portsFolder + "/" + portName, slavePath_);
  log_.Write(name_, "kept at " + link_->path() + " (" + slavePath_ + ")");
}

KeptPort::~KeptPort() {
  link_.reset();
  log_.Write(name_, "removed");
}

std::string KeptPort::Lend(std::uint64_t borrower, unsigned baud) {
  borrower_ = borrower;
  ++round_;
  draining_ = false;
  std::error_code ignored;
  master_.cancel(ignored);
  termios mode{};
  const unsigned speed = hub::SpeedOfBaud(baud);
  if (::tcgetattr(master(), &mode) == 0 && ::cfgetospeed(&mode) == speed_ && speed != 0 && baud != 0) {
    ::cfsetspeed(&mode, speed);
    if (::tcsetattr(master(), TCSANOW, &mode) == 0) speed_ = speed;
  }
  LentPort lent;
  lent.speed = speed_;
  lent.dropped = std::exchange(dropped_, 0);
  lent.devicePath = slavePath_;
  return LentText(lent);
}

void KeptPort::TakeBack() {
  borrower_.reset();
  ++round_;
  OnOpened();
}

void KeptPort::OnOpened() {
  if (borrower_ || draining_ || hub::SlaveUnheld(master())) return;
  draining_ = true;
  Drain();
}

void KeptPort::Drain() {
  master_.async_wait(asio::posix::descriptor_base::wait_read, [this, round = round_](const std::error_code& error) {
    if (!error && round == round_) Drained(round);
  });
}

void KeptPort::Drained(std::uint64_t round) {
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
