#include "CusePort.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "ModemLines.h"

namespace brisko::hub {

namespace {

using cuse::FrameType;

constexpr char kDataType = static_cast<char>(FrameType::Data);

bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK; }

constexpr std::string_view kMalformed = "the serial device sent a malformed frame";
constexpr std::string_view kClosed = "the serial device closed its link (the device or the port keeper ended)";

// Why the link failed, from errno after a failed `doing` ("send to", "receive from").
std::string LinkError(const char* doing) {
  if (errno == EPIPE || errno == ECONNRESET) return std::string(kClosed);
  return std::string("cannot ") + doing + " the serial device: " + std::system_category().message(errno);
}

// What the device sends on its own; the rest are the hub's.
bool FromDevice(FrameType type) {
  switch (type) {
    case FrameType::Data:
    case FrameType::Settings:
    case FrameType::Lines:
    case FrameType::Break:
    case FrameType::Flush:
    case FrameType::Holders:
      return true;
    default:
      return false;
  }
}

std::optional<cuse::LinkFrame> DeviceFrame(std::string_view packet) {
  auto frame = cuse::DecodeFrame(packet);
  if (!frame || !FromDevice(frame->type)) return std::nullopt;
  return frame;
}

}  // namespace

CusePort::CusePort(asio::io_context& io, std::string portName, ports::LentPort lent, CuseEvents events)
    : io_(io),
      portName_(std::move(portName)),
      devicePath_(std::move(lent.devicePath)),
      link_(io),
      events_(std::move(events)),
      droppedBeforeLent_(lent.dropped),
      spill_(cuse::kMaxPayload, '\0'),
      packet_(cuse::kMaxFrame + 1, '\0') {
  const std::string taking = "cannot take the serial device for " + portName_;
  std::error_code error;
  link_.assign(lent.fd.get(), error);
  if (error) throw std::system_error(error, taking);
  lent.fd.release();
  link_.non_blocking(true, error);
  if (error) throw std::system_error(error, taking);
  QueueFrame(cuse::EncodeFrame(FrameType::Report, {}));
  if (!SendQueued() || failure_)
    throw std::runtime_error(taking + ": " + (failure_ ? failureText_ : "its link is full"));
  if (const auto why = AwaitAnswer()) throw std::runtime_error(taking + ": " + *why);
  ArmReader();
}

CusePort::~CusePort() {
  // The bytes taken and not yet gone on are gone now. A device that stopped
  // reading the link (its program does not read) may not take this last
  // count; it is sent while there is room, never waited for.
  acknowledging_ += unacknowledged_;
  SendQueued();
}

// Up to the device's Holders, which tells what the port keeper's reads of
// the link left off. A Data frame before it means a program holds the port
// and writes: its bytes are the pump's, and the count comes after them.
std::optional<std::string> CusePort::AwaitAnswer() {
  const auto until = std::chrono::steady_clock::now() + kAnswerWait;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return "the device did not answer within " + std::to_string(kAnswerWait.count() / 1000) +
             " s (is the port keeper serving it?)";
    }
    pollfd watch{link_.native_handle(), POLLIN, 0};
    if (::poll(&watch, 1, static_cast<int>(left.count())) <= 0) continue;
    const auto next = Peek();
    if (!next) continue;
    if (*next == Next::Ended) return failureText_;
    if (*next == Next::Data) {
      dataNext_ = true;
      holders_ = std::max(holders_, 1U);
      return std::nullopt;
    }
    const auto frame = ReceiveFrame();
    if (!frame) return failureText_;
    Apply(*frame, false);
    if (frame->type == FrameType::Holders) return std::nullopt;
  }
}

// ------------------------------------------------------------ the device's state

// Keeps what the frame says and, when `tell`, tells it. A handler that is
// not set is passed over.
void CusePort::Apply(const cuse::LinkFrame& frame, bool tell) {
  const auto told = [tell](const auto& handler, const auto&... value) {
    if (tell && handler) handler(value...);
  };
  const std::uint64_t number = frame.type == FrameType::Settings ? 0 : cuse::FrameNumber(frame);
  switch (frame.type) {
    case FrameType::Holders:
      holders_ = static_cast<unsigned>(number);
      reported_ = true;
      told(events_.holders, holders_);
      return;
    case FrameType::Settings:
      std::memcpy(&settings_, frame.payload.data(), sizeof settings_);
      told(events_.settings, settings_);
      return;
    case FrameType::Lines:
      programLines_ = static_cast<int>(number) & cuse::kProgramOutputs;
      told(events_.lines, programLines_);
      return;
    case FrameType::Break:
      breakOn_ = number != 0;
      told(events_.breakState, breakOn_);
      return;
    case FrameType::Flush:
      told(events_.flush, static_cast<int>(number));
      return;
    default:
      return;
  }
}

// Once failed, nobody holds the port any more: nothing can reach a program.
void CusePort::Fail(std::string why) {
  if (failure_) return;
  failure_ = std::error_code(EIO, asio::error::get_system_category());
  failureText_ = std::move(why);
  holders_ = 0;
  dataNext_ = false;
  held_.reset();
  PostServe();
}

// ------------------------------------------------------------ receiving

std::optional<CusePort::Next> CusePort::Peek() {
  char type = 0;
  for (;;) {
    const ssize_t got = ::recv(link_.native_handle(), &type, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got > 0) return type == kDataType ? Next::Data : Next::Other;
    if (got == 0) {
      Fail(std::string(kClosed));
      return Next::Ended;
    }
    if (errno == EINTR) continue;
    if (WouldBlock()) return std::nullopt;
    Fail(LinkError("receive from"));
    return Next::Ended;
  }
}

std::optional<cuse::LinkFrame> CusePort::ReceiveFrame() {
  for (;;) {
    const ssize_t got = ::recv(link_.native_handle(), packet_.data(), packet_.size(), MSG_DONTWAIT);
    if (got > 0) {
      auto frame = DeviceFrame(std::string_view(packet_.data(), static_cast<std::size_t>(got)));
      if (!frame) Fail(std::string(kMalformed));
      return frame;
    }
    if (got < 0 && errno == EINTR) continue;
    Fail(got == 0 ? std::string(kClosed) : LinkError("receive from"));
    return std::nullopt;
  }
}

std::size_t CusePort::TakeSpill(std::span<std::byte> into) {
  const std::size_t count = std::min(into.size(), spillEnd_ - spillAt_);
  std::memcpy(into.data(), spill_.data() + spillAt_, count);
  spillAt_ += count;
  if (spillAt_ == spillEnd_) {
    spillAt_ = spillEnd_ = 0;
    dataNext_ = false;
  }
  return count;
}

Transfer CusePort::Read(std::span<std::byte> into) {
  if (failure_) return {0, false, *failure_};
  std::size_t got = TakeSpill(into);
  while (got < into.size() && spillEnd_ == 0 && !held_) {
    const auto step = ReceiveInto(into.subspan(got));
    if (!step) break;  // nothing more for now, or the link ended
    got += *step;
  }
  if (failure_) return got > 0 ? Transfer{got, false, {}} : Transfer{0, false, *failure_};
  if (held_) PostServe();
  // Room left means the link had nothing more, or the reader tells a frame first.
  return {got, got < into.size() || held_.has_value(), {}};
}

// One packet: a Data frame's payload straight into `room` (its rest, when
// room runs out, into the spill), any other frame held for the reader.
// Nothing when the link has nothing now, or ended.
std::optional<std::size_t> CusePort::ReceiveInto(std::span<std::byte> room) {
  char type = 0;
  std::array<iovec, 3> parts{{{&type, 1}, {room.data(), room.size()}, {spill_.data(), spill_.size()}}};
  msghdr message{};
  message.msg_iov = parts.data();
  message.msg_iovlen = parts.size();
  ssize_t got = -1;
  while ((got = ::recvmsg(link_.native_handle(), &message, MSG_DONTWAIT)) < 0 && errno == EINTR) {
  }
  if (got < 0 && WouldBlock()) {
    dataNext_ = false;
    return std::nullopt;
  }
  if (got <= 0) {
    Fail(got == 0 ? std::string(kClosed) : LinkError("receive from"));
    return std::nullopt;
  }
  const auto payload = static_cast<std::size_t>(got) - 1;
  const std::size_t inRoom = std::min(payload, room.size());
  if (type != kDataType) {
    std::string packet(1, type);
    packet.append(reinterpret_cast<const char*>(room.data()), inRoom);
    packet.append(spill_.data(), payload - inRoom);
    held_ = DeviceFrame(packet);
    if (!held_) Fail(std::string(kMalformed));
    dataNext_ = false;
    return 0;
  }
  if (payload == 0 || (message.msg_flags & MSG_TRUNC) != 0) {
    Fail(std::string(kMalformed));
    return std::nullopt;
  }
  // At 'R' the device counted what it had sent as taken already.
  (reported_ ? unacknowledged_ : takenBeforeReport_) += payload;
  spillEnd_ = payload - inRoom;
  dataNext_ = spillEnd_ > 0;
  return inRoom;
}

// The reader: tells the frames that are not Data, in order, up to the next
// Data frame, which it leaves for the pump (waking its wait).
void CusePort::Serve() {
  while (!failure_) {
    if (held_) {
      const cuse::LinkFrame frame = std::move(*held_);
      held_.reset();
      Apply(frame, true);
      continue;
    }
    if (dataNext_) {
      WakeRead({});
      return;
    }
    const auto next = Peek();
    if (!next) {
      ArmReader();
      return;
    }
    if (*next == Next::Data) {
      dataNext_ = true;
      continue;
    }
    if (*next == Next::Ended) break;
    if (const auto frame = ReceiveFrame()) Apply(*frame, true);
  }
  TellFailure();
}

void CusePort::TellFailure() {
  if (!std::exchange(failureTold_, true) && events_.failed) events_.failed(failureText_);
  WakeRead({});
}

void CusePort::WakeRead(const std::error_code& error) {
  if (!std::exchange(reading_.underWay, false)) return;
  (*reading_.wake)(error);
}

void CusePort::ArmReader() {
  AwaitLink(readerArmed_, asio::posix::descriptor_base::wait_read, [this](const std::error_code& error) {
    if (error) Fail("cannot wait for the serial device: " + error.message());
    Serve();
  });
}

// A handler that outlives the port (the link closed with it) finds it gone.
void CusePort::AwaitLink(bool& armed, asio::posix::descriptor_base::wait_type type,
                         std::function<void(const std::error_code&)> then) {
  if (std::exchange(armed, true)) return;
  link_.async_wait(type,
                   [&armed, then = std::move(then), alive = std::weak_ptr<bool>(alive_)](const std::error_code& error) {
                     if (alive.expired()) return;
                     armed = false;
                     if (error != asio::error::operation_aborted) then(error);
                   });
}

void CusePort::PostServe() {
  if (std::exchange(servePosted_, true)) return;
  asio::post(io_, [this, alive = std::weak_ptr<bool>(alive_)] {
    if (alive.expired()) return;
    servePosted_ = false;
    Serve();
  });
}

void CusePort::AwaitReadable(const Wake& wake) {
  reading_.wake = &wake;
  if (std::exchange(reading_.underWay, true)) return;
  if (failure_ || dataNext_ || held_) {
    PostServe();
  } else {
    ArmReader();
  }
}

void CusePort::CancelWaits() {
  for (Waiting* waiting : {&reading_, &writing_}) {
    if (!std::exchange(waiting->underWay, false)) continue;
    asio::post(io_, [wake = waiting->wake, alive = std::weak_ptr<bool>(alive_)] {
      if (!alive.expired()) (*wake)(asio::error::operation_aborted);
    });
  }
}

// ------------------------------------------------------------ sending

void CusePort::SetHubLines(int bits) {
  QueueFrame(cuse::EncodeNumberFrame(FrameType::Lines, static_cast<std::uint32_t>(bits & cuse::kHubOutputs), 4));
  if (!SendQueued()) ArmWriter();
}

// The bytes go in the order they came: those from before the device's
// answer first, which need no acknowledgement.
void CusePort::Acknowledge(std::uint64_t count) {
  const std::uint64_t early = std::min(count, takenBeforeReport_);
  takenBeforeReport_ -= early;
  count = std::min(count - early, unacknowledged_);
  if (count == 0) return;
  unacknowledged_ -= count;
  acknowledging_ += count;
  if (!SendQueued()) ArmWriter();
}

void CusePort::QueueFrame(std::string frame) { queued_.push_back(std::move(frame)); }

// The Consumed count goes last: it is one number however many acknowledgements
// waited, and needs no order with the data. True when nothing is left to send.
bool CusePort::SendQueued() {
  if (failure_) return true;
  while (!queued_.empty()) {
    if (!SendPacket(queued_.front())) return false;
    queued_.pop_front();
  }
  if (acknowledging_ == 0) return true;
  if (!SendPacket(cuse::EncodeNumberFrame(FrameType::Consumed, acknowledging_, 8))) return false;
  acknowledging_ = 0;
  return true;
}

bool CusePort::SendPacket(const std::string& frame) {
  while (::send(link_.native_handle(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
    if (errno == EINTR) continue;
    if (!WouldBlock()) Fail(LinkError("send to"));
    return false;
  }
  return true;
}

Transfer CusePort::Write(std::span<const std::byte> from) {
  if (failure_) return {0, false, *failure_};
  // The hub's lines go in order with its bytes.
  if (!SendQueued()) return {0, !failure_, failure_.value_or(std::error_code{})};
  std::size_t put = 0;
  while (put < from.size()) {
    const std::size_t count = std::min(cuse::kMaxPayload, from.size() - put);
    char type = kDataType;
    std::array<iovec, 2> parts{{{&type, 1}, {const_cast<std::byte*>(from.data() + put), count}}};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    if (::sendmsg(link_.native_handle(), &message, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
      put += count;
      continue;
    }
    if (errno == EINTR) continue;
    if (WouldBlock()) return {put, true, {}};
    Fail(LinkError("send to"));
    return put > 0 ? Transfer{put, false, {}} : Transfer{0, false, *failure_};
  }
  return {put, false, {}};
}

void CusePort::AwaitWritable(const Wake& wake) {
  writing_.wake = &wake;
  if (std::exchange(writing_.underWay, true)) return;
  ArmWriter();
}

void CusePort::ArmWriter() {
  AwaitLink(writerArmed_, asio::posix::descriptor_base::wait_write, [this](const std::error_code& error) {
    if (!SendQueued() && !failure_) {
      ArmWriter();
      return;
    }
    if (std::exchange(writing_.underWay, false)) (*writing_.wake)(error);
  });
}

}  // namespace brisko::hub
