#include "KeptCuse.h"

#include <sys/socket.h>

#include <cerrno>
#include <system_error>
#include <utility>

#include "HubEnd.h"
#include "LinkFrame.h"
#include "PortHandOff.h"

namespace brisko::ports {

KeptCuse::KeptCuse(asio::io_context& io, hub::HubLog& log, const std::string& portsFolder, const std::string& portName,
                   const CuseDeviceMaker& makeDevice)
    : name_(portName),
      log_(log),
      lock_(TakePortLock(portsFolder, portName)),
      hubEnd_(io),
      packet_(cuse::kMaxFrame + 1, '\0') {
  cuse::LinkPair link = cuse::MakeLinkPair();
  device_ = makeDevice(portName, std::move(link.device));
  hubEnd_.watched().assign(link.hub.release());
  link_.emplace(portsFolder + "/" + portName, device_->path());
  log_.Write(name_, "kept at " + link_->path() + " (" + device_->path() + ")");
  Drain();
}

KeptCuse::~KeptCuse() {
  link_.reset();
  // The device goes before its hub end closes, so that it never serves a
  // moment without a hub side.
  device_.reset();
  log_.Write(name_, "removed");
}

KeeperAnswer KeptCuse::Lend(std::uint64_t borrower, unsigned /*baud*/) {
  borrower_ = borrower;
  ++round_;
  hubEnd_.Lend();
  waitingForRoom_ = false;
  // What is not yet told is forgotten: the hub's report ('R') makes the
  // device count every byte sent so far as taken, and the hub sets its lines.
  unacknowledged_ = 0;
  hubLinesLeft_ = false;
  LentPort lent;
  lent.kind = PortDevice::Cuse;
  lent.dropped = std::exchange(dropped_, 0);
  lent.devicePath = device_->path();
  return {LentText(lent), HubSide()};
}

void KeptCuse::TakeBack() {
  borrower_.reset();
  ++round_;
  hubEnd_.TakeBack();
  // A hub that was killed left its lines as they were: with no hub, the
  // program sees no DSR, DCD or CTS.
  hubLinesLeft_ = true;
  TellTheDevice();
  Drain();
}

void KeptCuse::Drain() {
  hubEnd_.watched().async_wait(asio::posix::descriptor_base::wait_read,
                               [this, round = round_](const std::error_code& error) {
                                 if (!error && round == round_) Drained();
                               });
}

void KeptCuse::Drained() {
  for (;;) {
    const ssize_t got = ::recv(HubSide(), packet_.data(), packet_.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got > 1 && packet_[0] == static_cast<char>(cuse::FrameType::Data)) {
      dropped_ += static_cast<std::uint64_t>(got - 1);
      unacknowledged_ += static_cast<std::uint64_t>(got - 1);
    }
    if (got > 0) continue;
    if (got < 0 && errno == EAGAIN) break;
    // The device ended (its end closed) or the link failed: nothing more comes.
    log_.Write(name_, "the device's link ended; its port serves no program until its pair is installed again");
    return;
  }
  TellTheDevice();
  Drain();
}

// The acknowledgement is one count, however many frames it covers. A device
// whose end is full (its program does not read what the last hub sent) is
// told once it has room again.
void KeptCuse::TellTheDevice() {
  if (hubLinesLeft_ && Send(cuse::EncodeNumberFrame(cuse::FrameType::Lines, 0, 4))) hubLinesLeft_ = false;
  if (!hubLinesLeft_ && unacknowledged_ > 0 &&
      Send(cuse::EncodeNumberFrame(cuse::FrameType::Consumed, unacknowledged_, 8)))
    unacknowledged_ = 0;
  if ((!hubLinesLeft_ && unacknowledged_ == 0) || waitingForRoom_) return;
  waitingForRoom_ = true;
  hubEnd_.watched().async_wait(asio::posix::descriptor_base::wait_write,
                               [this, round = round_](const std::error_code& error) {
                                 // Cancelled: the port may be gone, so nothing of it is touched.
                                 if (error) return;
                                 waitingForRoom_ = false;
                                 if (round == round_) TellTheDevice();
                               });
}

bool KeptCuse::Send(const std::string& frame) {
  ssize_t sent = -1;
  do {
    sent = ::send(HubSide(), frame.data(), frame.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  } while (sent < 0 && errno == EINTR);
  // A device that is gone is owed nothing: only a full end is waited for.
  return sent > 0 || errno != EAGAIN;
}

}  // namespace brisko::ports
