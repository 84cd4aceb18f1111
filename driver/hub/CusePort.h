#pragma once
// The hub's side of a CUSE serial port that the port keeper lent
// (PortHandOff.h): the hub end of the device's link, a SOCK_SEQPACKET socket
// carrying the frames of LinkFrame.h.
//
// As a ByteStream the port carries the Data frames both ways without
// copying them: a read receives a frame's type byte and its payload straight
// into the caller's buffer (one recvmsg over two iovecs), a write sends 'D'
// and at most kMaxPayload of the caller's bytes (one sendmsg, atomic: a
// frame goes whole or not at all). Only a frame larger than the room a read
// offers leaves its rest in a buffer of the port's own, which the next read
// hands out first.
//
// The other frames are told through CuseEvents, in order with the data and
// always from the event loop, never from within a call of the port: a
// handler may attach the port to a pump or detach it at once. A read stops
// at a frame that is not Data; the port's own reader tells it, then goes on
// until the next Data frame, which it leaves for the pump and wakes the
// pump's wait for. So the port never reads the program's bytes ahead of the
// pump (back-pressure holds the program, whose writes wait in the device),
// and frames other than Data are followed also while no pump reads
// (nobody holds the port), up to the next Data frame.
//
// Taking the port sends 'R' Report and waits for the device's answer
// (its Settings, Lines and Holders), so the port starts from the device's
// current state. Data that comes before the answer is the pump's like any
// other (a program that writes holds the port), but is not acknowledged:
// at 'R' the device counts what it sent so far as taken.
//
// Every byte of the program's that a read took is acknowledged ('C', a
// count of more bytes taken) once, by the caller through Acknowledge once
// the bytes are written on or dropped; what is still unacknowledged when
// the port closes is acknowledged then, so the device's tcdrain never waits
// for a hub that is gone.
//
// A link that ends (the device or the keeper gone, a failed receive, a
// frame that breaks the format) is told once through CuseEvents::failed,
// and a read from then on ends with that failure; nothing more moves.

#include <asio/io_context.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "BridgePort.h"
#include "ByteStream.h"
#include "KernelTermios.h"
#include "LinkFrame.h"
#include "PortHandOff.h"

namespace brisko::hub {

// What the device tells besides the program's bytes; each is told as its
// frame comes. Any of them may be empty.
struct CuseEvents {
  std::function<void(unsigned holders)> holders;              // how many open descriptors the program side holds
  std::function<void(const cuse::KernelTermios2&)> settings;  // the program's line settings, as it set them
  std::function<void(int programOutputs)> lines;              // TIOCM_DTR | TIOCM_RTS, as the program holds them
  std::function<void(bool on)> breakState;
  std::function<void(int queue)> flush;  // TCIFLUSH, TCOFLUSH or TCIOFLUSH
  // The link ended; `why` says how ("the serial device closed its link").
  std::function<void(const std::string& why)> failed;
};

class CusePort final : public ByteStream, public BridgePort {
 public:
  // How long taking the port waits for the device's answer to 'R'. The
  // device answers from a thread of its own at once; only a wedged one
  // takes this long.
  static constexpr std::chrono::milliseconds kAnswerWait{5000};

  // Takes the lent hub end of the port `portName` (used in messages), asks
  // the device for its state and waits for the answer. `events` are told
  // from the first frame after it. Throws std::system_error or
  // std::runtime_error "cannot take the serial device for <port>: <why>".
  CusePort(asio::io_context& io, std::string portName, ports::LentPort lent, CuseEvents events);
  // Acknowledges what is still unacknowledged, then closes the link.
  ~CusePort() override;
  CusePort(const CusePort&) = delete;
  CusePort& operator=(const CusePort&) = delete;

  // Where programs open the port (/dev/brisko-<uid>-<port>).
  const std::string& devicePath() const override { return devicePath_; }
  std::uint64_t droppedBeforeLent() const override { return droppedBeforeLent_; }
  PortDevice kind() const override { return PortDevice::Cuse; }
  ByteStream& stream() override { return *this; }

  // The device's state as last told.
  unsigned holders() const { return holders_; }
  bool Unheld() override { return holders_ == 0; }
  const cuse::KernelTermios2& settings() const { return settings_; }
  int programLines() const { return programLines_; }
  bool breakOn() const { return breakOn_; }
  bool failed() const { return failure_.has_value(); }
  // The program's output rate in bits per second (0 while it hangs up, B0).
  unsigned LineBaud() override { return settings_.c_ospeed; }
  // A Data frame waits for a read.
  bool ProgramWrote() override { return dataNext_; }
  // Nothing to take back: the device discards what its program left unread
  // at the last close. (Bytes still on the link toward it then reach the
  // next program: the link has no way to call them back.)
  std::uint64_t TakeBackTowardProgram() override { return 0; }

  // The hub side's DTR, RTS and RI (cuse::kHubOutputs; wired as
  // ModemLines.h says). Sent after the bytes written before it.
  void SetHubLines(int bits);
  // Tells the device that `count` more of the bytes that reads took are
  // gone: written on, or dropped. Never more than were taken.
  void Acknowledge(std::uint64_t count) override;

  // Ends the caller's waits under way with operation_aborted; the port's
  // own reader goes on.
  void CancelWaits() override;

  Transfer Read(std::span<std::byte> into) override;
  Transfer Write(std::span<const std::byte> from) override;
  void AwaitReadable(const Wake& wake) override;
  void AwaitWritable(const Wake& wake) override;

 private:
  enum class Next { Data, Other, Ended };

  std::optional<std::string> AwaitAnswer();
  void Apply(const cuse::LinkFrame& frame, bool tell);
  void Fail(std::string why);
  void TellFailure();

  std::optional<Next> Peek();
  std::optional<cuse::LinkFrame> ReceiveFrame();
  std::optional<std::size_t> ReceiveInto(std::span<std::byte> room);
  std::size_t TakeSpill(std::span<std::byte> into);
  void Serve();
  void PostServe();
  void ArmReader();
  void AwaitLink(bool& armed, asio::posix::descriptor_base::wait_type type,
                 std::function<void(const std::error_code&)> then);
  void WakeRead(const std::error_code& error);

  void QueueFrame(std::string frame);
  bool SendQueued();
  bool SendPacket(const std::string& frame);
  void ArmWriter();

  asio::io_context& io_;
  const std::string portName_;
  std::string devicePath_;
  asio::posix::stream_descriptor link_;
  CuseEvents events_;

  std::uint64_t droppedBeforeLent_ = 0;
  unsigned holders_ = 0;
  cuse::KernelTermios2 settings_ = cuse::DefaultTermios();
  int programLines_ = 0;
  bool breakOn_ = false;
  // The device's answer to 'R' has come (its Holders); the Data before it
  // was sent before 'R', which the device counts as taken.
  bool reported_ = false;

  // A Data frame is next: at the head of the link (peeked), or its rest in the spill.
  bool dataNext_ = false;
  // A frame that a read received, for the reader to tell next.
  std::optional<cuse::LinkFrame> held_;
  // The rest of a Data frame larger than a read's room, [spillAt_, spillEnd_).
  std::string spill_;
  std::size_t spillAt_ = 0;
  std::size_t spillEnd_ = 0;
  std::string packet_;  // one frame that is not the pump's, made once

  std::uint64_t takenBeforeReport_ = 0;  // taken by reads before the answer, not yet gone on
  std::uint64_t unacknowledged_ = 0;     // taken by reads since, not yet acknowledged
  std::uint64_t acknowledging_ = 0;      // acknowledged, not yet sent
  std::deque<std::string> queued_;       // frames of the hub's that the link had no room for yet

  std::optional<std::error_code> failure_;
  std::string failureText_;
  bool failureTold_ = false;

  bool readerArmed_ = false;
  bool writerArmed_ = false;
  bool servePosted_ = false;
  Waiting reading_;
  Waiting writing_;
  // Handlers that outlive the port (cancelled waits, posted calls) find it gone through this.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace brisko::hub
