// Serves a serial port as a CUSE character device and relays it to a hub over a packet socket.
// libfuse turns kernel requests into calls of the Op functions, which pass them to Impl; bytes and
// settings from the program become frames in toHub, while frames from the hub fill the input queue
// and set the modem lines. A request that cannot be answered at once waits in a list, and Settle
// answers it when the state allows. Serve does this on the thread that calls Run, so Impl has no
// locks, and Stop ends it through an event.
#define FUSE_USE_VERSION 31
#include "CuseSerialDevice.h"

#include <cuse_lowlevel.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <system_error>
#include <vector>

#include "ByteQueue.h"
#include "CuseInitReply.h"
#include "KernelTermios.h"
#include "LinkFrame.h"
#include "ModemLines.h"
#include "SystemError.h"

namespace brisko::cuse {
namespace {

// Bytes the program may have written and the hub not yet acknowledged.
constexpr std::size_t kOutputRoom = 65536;
// Unread bytes toward the program; the hub end is read only while a whole
// frame still fits, so this is the most that can wait.
constexpr std::size_t kInputRoom = 65536;
constexpr int kDefaultBreakMs = 250;

struct PendingRead {
  fuse_req_t req;
  std::size_t size;
};

// The unaccepted part of a blocking write. A write of 100 bytes with room for 60 waits with 40 in
// `rest` and `accepted` at 60; the reply, 100, goes out once `rest` is empty.
struct PendingWrite {
  fuse_req_t req;
  std::string rest;
  std::size_t accepted;
};

// A request that waits until the hub has taken every byte (tcdrain, the W
// and F forms of TCSETS, tcsendbreak); `then` replies to it.
struct PendingDrain {
  fuse_req_t req;
  std::function<void()> then;
};

// A timed break. The front of `breaks` is the one on the line with the timer running; the others
// wait their turn.
struct PendingBreak {
  fuse_req_t req;
  int milliseconds;
};

struct PendingLineWait {
  fuse_req_t req;
  int mask;
  LineCounts before;
};

struct PollWatch {
  fuse_pollhandle* handle;
  unsigned replied;
};

template <typename T>
T FromBytes(const void* bytes) {
  T value{};
  std::memcpy(&value, bytes, sizeof value);
  return value;
}

void SetNonBlocking(int fd, const std::string& what) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) ThrowSystemError(what);
}

}  // namespace

// State of one device, used by the thread in Serve; Stop touches just stopEvent. A deferred
// request sits in one waiting list at a time and must be answered exactly once: a second reply
// would use a request that libfuse has freed, and none would leave the program hanging.
struct CuseSerialDevice::Impl {
  explicit Impl(UniqueFd link) : hub(std::move(link)) {}
  // libfuse allocates the buffer at the first receive; it is ours to free.
  ~Impl() { std::free(buffer.mem); }
  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  std::string name;
  UniqueFd hub;
  UniqueFd stopEvent;
  UniqueFd breakTimer;
  fuse_session* session = nullptr;
  fuse_buf buffer{};
  // Set when the link or the device ends and not cleared again; it ends Serve's loop.
  bool hubGone = false;

  KernelTermios2 termios = DefaultTermios();
  ModemLines lines;
  // Bytes to and from the program; they wrap, as a serial driver's do.
  std::uint32_t received = 0;
  // Counted when bytes are queued, so bytes that a flush discards later stay in the count.
  std::uint32_t transmitted = 0;
  bool breakOn = false;
  bool exclusive = false;
  // Gives each open its own handle, the key into `pollers`.
  std::uint64_t nextHandle = 1;
  std::size_t holders = 0;

  ByteQueue input;
  std::deque<std::string> toHub;
  // One byte more than the largest frame, so an oversized packet shows its excess instead of being
  // cut to a legal length.
  std::string packet = std::string(kMaxFrame + 1, '\0');  // one frame from the hub, made once
  // Payload bytes of the Data frames still in toHub, type bytes not counted. It must change
  // together with toHub.
  std::size_t queuedData = 0;
  // Running totals of payload sent and acknowledged. consumedData must not pass sentData, as their
  // unsigned difference is the unacknowledged amount.
  std::uint64_t sentData = 0;
  std::uint64_t consumedData = 0;

  std::deque<PendingRead> reads;
  std::deque<PendingWrite> writes;
  std::deque<PendingDrain> drains;
  std::deque<PendingBreak> breaks;
  std::vector<PendingLineWait> lineWaits;
  std::vector<fuse_req_t> interrupted;
  std::map<std::uint64_t, PollWatch> pollers;

  serial_icounter_struct Counts() const {
    serial_icounter_struct counts{};
    counts.cts = static_cast<int>(lines.Counts().cts);
    counts.dsr = static_cast<int>(lines.Counts().dsr);
    counts.rng = static_cast<int>(lines.Counts().rng);
    counts.dcd = static_cast<int>(lines.Counts().dcd);
    counts.rx = static_cast<int>(received);
    counts.tx = static_cast<int>(transmitted);
    return counts;
  }
  // With 100 bytes queued, 50 sent and 30 of those acknowledged, 120 are outstanding and
  // OutputRoom is 65416.
  std::size_t OutputQueue() const { return queuedData + static_cast<std::size_t>(sentData - consumedData); }
  std::size_t OutputRoom() const { return kOutputRoom - std::min(kOutputRoom, OutputQueue()); }
  // Room for the input of one more frame from the hub.
  bool RoomForFrame() const { return kInputRoom - std::min(kInputRoom, input.size()) >= kMaxPayload; }

  // --- toward the hub ---
  void QueueFrame(std::string frame) { toHub.push_back(std::move(frame)); }
  void QueueNumber(FrameType type, std::uint64_t value, std::size_t width) {
    QueueFrame(EncodeNumberFrame(type, value, width));
  }
  void QueueSettings() {
    QueueFrame(
        EncodeFrame(FrameType::Settings, std::string_view(reinterpret_cast<const char*>(&termios), sizeof termios)));
  }
  void QueueLines() { QueueNumber(FrameType::Lines, static_cast<std::uint32_t>(lines.ProgramOutputs()), 4); }
  void QueueHolders() { QueueNumber(FrameType::Holders, holders, 4); }
  void QueueReport() {
    QueueSettings();
    QueueLines();
    QueueHolders();
  }
  void QueueData(std::string_view bytes);
  void DiscardQueuedData();
  void SendToHub();

  // --- from the hub ---
  void ReceiveFromHub();
  void TakeFrame(const LinkFrame& frame);

  // --- the program's side ---
  void SetProgramLines(int bits) {
    if (lines.SetProgramOutputs(bits)) QueueLines();
  }
  void ApplySettings(const std::function<void()>& apply);
  void Flush(int which);
  void StartBreak();
  void EndBreak();
  void Settle();
  void ServeReads();
  void ServeWrites();
  void ServeDrains();
  void ServeLineWaits();
  void NotifyPollers();
  unsigned ReadyEvents() const;
  void Cancel(fuse_req_t req);
  void AbandonAll();

  void Open(fuse_req_t req, fuse_file_info* fi);
  void Release(fuse_req_t req, fuse_file_info* fi);
  void Read(fuse_req_t req, std::size_t size, fuse_file_info* fi);
  void Write(fuse_req_t req, std::string_view bytes, fuse_file_info* fi);
  void Poll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph);
  void Ioctl(fuse_req_t req, unsigned command, void* arg, const void* in, std::size_t inSize, std::size_t outSize);
  bool IoctlTermios(fuse_req_t req, unsigned command, void* arg, const void* in, std::size_t inSize,
                    std::size_t outSize);
  bool IoctlLines(fuse_req_t req, unsigned command, void* arg, const void* in, std::size_t inSize, std::size_t outSize);
  bool IoctlQueues(fuse_req_t req, unsigned command, void* arg, std::size_t outSize);
  void WaitForLines(fuse_req_t req, int mask);
  // TCSETS* and TCSETS*2, `Form` being the structure that the program passes.
  template <typename Form>
  void SetTermios(fuse_req_t req, void* arg, const void* in, std::size_t inSize, bool drainFirst, bool flushInput);
  void WhenDrained(fuse_req_t req, std::function<void()> then);
  void Deferred(fuse_req_t req);

  void ProcessRequest();
  void Serve();

  // --- creating the device ---
  void Prepare(const std::string& deviceName);
  void StartSession(UniqueFd cuse);
  // Once the kernel's first request is answered: the device exists, or it throws.
  void Registered();
};

namespace {

CuseSerialDevice::Impl& Device(fuse_req_t req) { return *static_cast<CuseSerialDevice::Impl*>(fuse_req_userdata(req)); }

void ReplyDone(fuse_req_t req) { fuse_reply_ioctl(req, 0, nullptr, 0); }

template <typename T>
void ReplyValue(fuse_req_t req, const T& value) {
  fuse_reply_ioctl(req, 0, &value, sizeof value);
}

// With unrestricted ioctls the kernel first sends none of the caller's
// memory: the device names the areas it reads (`in`) or fills (`out`) and
// the kernel asks again with them. Each returns true when it asked.
bool AskIn(fuse_req_t req, void* arg, std::size_t need, std::size_t have) {
  // For an int argument the first call comes with `have` 0 and is answered with the area to fetch;
  // the kernel then sends the ioctl again with 4 bytes and the caller goes on. A caller must
  // return without changing state when this is true, as the whole ioctl runs again.
  if (have >= need) return false;
  const iovec area{arg, need};
  fuse_reply_ioctl_retry(req, &area, 1, nullptr, 0);
  return true;
}

bool AskOut(fuse_req_t req, void* arg, std::size_t need, std::size_t have) {
  if (have >= need) return false;
  const iovec area{arg, need};
  fuse_reply_ioctl_retry(req, nullptr, 0, &area, 1);
  return true;
}

unsigned long ArgValue(void* arg) { return static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(arg)); }

void OnInterrupt(fuse_req_t req, void* data) {
  // Called while libfuse holds the request: note it, and answer it once
  // the request being processed is done (Impl::ProcessRequest).
  static_cast<CuseSerialDevice::Impl*>(data)->interrupted.push_back(req);
}

void OpOpen(fuse_req_t req, fuse_file_info* fi) { Device(req).Open(req, fi); }
void OpRelease(fuse_req_t req, fuse_file_info* fi) { Device(req).Release(req, fi); }
void OpRead(fuse_req_t req, std::size_t size, off_t /*offset*/, fuse_file_info* fi) { Device(req).Read(req, size, fi); }
void OpWrite(fuse_req_t req, const char* buf, std::size_t size, off_t /*offset*/, fuse_file_info* fi) {
  Device(req).Write(req, std::string_view(buf, size), fi);
}
void OpPoll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph) { Device(req).Poll(req, fi, ph); }
void OpIoctl(fuse_req_t req, int cmd, void* arg, fuse_file_info* /*fi*/, unsigned flags, const void* in,
             std::size_t inSize, std::size_t outSize) {
  // 32-bit callers lay out their structures differently: not served.
  if ((flags & FUSE_IOCTL_COMPAT) != 0) {
    fuse_reply_err(req, ENOTTY);
    return;
  }
  Device(req).Ioctl(req, static_cast<unsigned>(cmd), arg, in, inSize, outSize);
}

constexpr cuse_lowlevel_ops kOperations = [] {
  cuse_lowlevel_ops ops{};
  ops.open = OpOpen;
  ops.read = OpRead;
  ops.write = OpWrite;
  ops.release = OpRelease;
  ops.ioctl = OpIoctl;
  ops.poll = OpPoll;
  return ops;
}();

}  // namespace

// ---------------------------------------------------------------- the hub

void CuseSerialDevice::Impl::QueueData(std::string_view bytes) {
  transmitted += static_cast<std::uint32_t>(bytes.size());
  queuedData += bytes.size();
  while (!bytes.empty()) {
    // Only the last frame may grow, and only if it is Data: appending to an earlier one would
    // carry bytes past a settings or break frame queued in between. If the last frame has room for
    // 10 of 25 bytes, the other 15 start a new frame.
    if (toHub.empty() || toHub.back()[0] != static_cast<char>(FrameType::Data) || toHub.back().size() >= kMaxFrame)
      toHub.emplace_back(1, static_cast<char>(FrameType::Data));
    const std::size_t n = std::min(bytes.size(), kMaxFrame - toHub.back().size());
    toHub.back().append(bytes.substr(0, n));
    bytes.remove_prefix(n);
  }
}

void CuseSerialDevice::Impl::DiscardQueuedData() {
  // Other frames keep their order. Bytes already sent stay in sentData and count as outstanding
  // until they are acknowledged.
  std::erase_if(toHub, [](const std::string& f) { return f[0] == static_cast<char>(FrameType::Data); });
  queuedData = 0;
}

void CuseSerialDevice::Impl::SendToHub() {
  while (!toHub.empty() && !hubGone) {
    const std::string& frame = toHub.front();
    // A packet socket sends a frame whole or not at all, so there is no partial send to track.
    if (::send(hub.get(), frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) return;
      hubGone = true;  // EPIPE, ECONNRESET: the hub has closed its end.
      return;
    }
    if (frame[0] == static_cast<char>(FrameType::Data)) {
      // Sending moves bytes from queued to unacknowledged and leaves OutputQueue unchanged: room
      // for the program comes back through a Consumed or Report frame or an output flush.
      queuedData -= frame.size() - 1;
      sentData += frame.size() - 1;
    }
    toHub.pop_front();
  }
}

// Stops taking packets when the input has no room for a whole frame; what follows stays in the
// socket until the program reads, which holds the hub back.
void CuseSerialDevice::Impl::ReceiveFromHub() {
  while (!hubGone && RoomForFrame()) {
    const ssize_t got = ::recv(hub.get(), packet.data(), packet.size(), MSG_DONTWAIT);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) return;
    const auto frame =
        got > 0 ? DecodeFrame(std::string_view(packet.data(), static_cast<std::size_t>(got))) : std::nullopt;
    // End of the link, a failure, or a frame that breaks the format all end it.
    if (!frame) {
      hubGone = true;
      return;
    }
    TakeFrame(*frame);
  }
}

void CuseSerialDevice::Impl::TakeFrame(const LinkFrame& frame) {
  switch (frame.type) {
    case FrameType::Data:
      input.Append(frame.payload);
      received += static_cast<std::uint32_t>(frame.payload.size());
      return;
    case FrameType::Lines:
      lines.SetHubOutputs(static_cast<int>(FrameNumber(frame)));
      return;
    // With 500 sent and 450 acknowledged, a count of 80 adds only 50.
    case FrameType::Consumed:
      // A count beyond what is unacknowledged would make TIOCOUTQ negative.
      consumedData += std::min(FrameNumber(frame), sentData - consumedData);
      return;
    case FrameType::Report:
      consumedData = sentData;  // LinkFrame.h: a holder that went cannot be waited for
      QueueReport();
      return;
    default:
      hubGone = true;  // Only the device sends the other types.
  }
}

// ------------------------------------------------------------ the program

void CuseSerialDevice::Impl::Open(fuse_req_t req, fuse_file_info* fi) {
  if (exclusive) {
    fuse_reply_err(req, EBUSY);
    return;
  }
  fi->fh = nextHandle++;
  fi->nonseekable = 1;
  // The increment comes first in the condition, so every open that gets here is counted. The first
  // open raises the program's lines, unless the speed is the hang-up rate; then ApplySettings
  // raises them once another speed is set.
  if (holders++ == 0 && !IsHangUpRate(termios)) SetProgramLines(lines.ProgramOutputs() | kProgramOutputs);
  QueueHolders();
  fuse_reply_open(req, fi);
}

// Settings outlive the last close, while unread input, exclusive use and, with HUPCL, the raised
// lines do not. Output already queued still goes to the hub.
void CuseSerialDevice::Impl::Release(fuse_req_t req, fuse_file_info* fi) {
  if (auto watch = pollers.find(fi->fh); watch != pollers.end()) {
    fuse_pollhandle_destroy(watch->second.handle);
    pollers.erase(watch);
  }
  if (--holders == 0) {
    exclusive = false;
    input.Clear();
    if ((termios.base.c_cflag & HUPCL) != 0) SetProgramLines(0);
  }
  QueueHolders();
  fuse_reply_err(req, 0);
}

// Answers with data at once only if no earlier read is waiting, so readers are served in the order
// they came. Input that is left is handed out before a lost hub is reported as EIO.
void CuseSerialDevice::Impl::Read(fuse_req_t req, std::size_t size, fuse_file_info* fi) {
  if (!input.empty() && reads.empty()) {
    const std::string bytes = input.Take(size);
    fuse_reply_buf(req, bytes.data(), bytes.size());
  } else if (hubGone) {
    fuse_reply_err(req, EIO);
  } else if ((fi->flags & O_NONBLOCK) != 0) {
    fuse_reply_err(req, EAGAIN);
  } else {
    reads.push_back({req, size});
    Deferred(req);
  }
}

void CuseSerialDevice::Impl::Write(fuse_req_t req, std::string_view bytes, fuse_file_info* fi) {
  if (hubGone) {
    fuse_reply_err(req, EIO);
    return;
  }
  // A writer already waiting goes first, so bytes keep their order.
  const std::size_t room = writes.empty() ? OutputRoom() : 0;
  // With 60 bytes of room, a write of 100 queues 60; a non-blocking caller is told 60, a blocking
  // one waits for the other 40.
  if (room >= bytes.size()) {
    QueueData(bytes);
    fuse_reply_write(req, bytes.size());
  } else if ((fi->flags & O_NONBLOCK) != 0) {
    if (room == 0) {
      fuse_reply_err(req, EAGAIN);
      return;
    }
    QueueData(bytes.substr(0, room));
    fuse_reply_write(req, room);
  } else {
    QueueData(bytes.substr(0, room));
    // The rest is copied, because `bytes` lies in the session's receive buffer, which the next
    // request overwrites.
    writes.push_back({req, std::string(bytes.substr(room)), room});
    Deferred(req);
  }
}

unsigned CuseSerialDevice::Impl::ReadyEvents() const {
  unsigned events = 0;
  if (!input.empty()) events |= POLLIN | POLLRDNORM;
  if (writes.empty() && OutputRoom() > 0) events |= POLLOUT | POLLWRNORM;
  if (hubGone) events |= POLLHUP;
  return events;
}

void CuseSerialDevice::Impl::Poll(fuse_req_t req, fuse_file_info* fi, fuse_pollhandle* ph) {
  const unsigned events = ReadyEvents();
  // `ph` is null when the kernel wants no notification. One handle is kept per open, the newest,
  // and the one it replaces is destroyed here.
  if (ph != nullptr) {
    auto [watch, fresh] = pollers.try_emplace(fi->fh, PollWatch{ph, events});
    if (!fresh) {
      fuse_pollhandle_destroy(watch->second.handle);
      watch->second = PollWatch{ph, events};
    }
  }
  fuse_reply_poll(req, events);
}

void CuseSerialDevice::Impl::NotifyPollers() {
  // A handle is told once, when what it was answered no longer holds; the
  // kernel then polls again and gets a fresh handle.
  const unsigned events = ReadyEvents();
  std::erase_if(pollers, [events](auto& entry) {
    if (entry.second.replied == events) return false;
    fuse_lowlevel_notify_poll(entry.second.handle);
    fuse_pollhandle_destroy(entry.second.handle);
    return true;
  });
}

// If the interrupt came first, libfuse calls OnInterrupt from inside this call. That function just
// notes the request, and Cancel finds it in its waiting list afterwards.
void CuseSerialDevice::Impl::Deferred(fuse_req_t req) { fuse_req_interrupt_func(req, OnInterrupt, this); }

// Waits even when the output is already empty; the Settle that ends the same round then runs
// `then`. `then` must answer the request or pass it to another list.
void CuseSerialDevice::Impl::WhenDrained(fuse_req_t req, std::function<void()> then) {
  drains.push_back({req, std::move(then)});
  Deferred(req);
}

void CuseSerialDevice::Impl::WaitForLines(fuse_req_t req, int mask) {
  // Keeps the change counts of this moment, so ServeLineWaits sees any change that comes after the
  // call.
  lineWaits.push_back({req, mask, lines.Counts()});
  Deferred(req);
}

void CuseSerialDevice::Impl::ApplySettings(const std::function<void()>& apply) {
  // Read before `apply` changes the settings, as only a change to or from the hang-up rate moves
  // the lines: going to it drops them, leaving it raises them if a program holds the port.
  const bool wasHungUp = IsHangUpRate(termios);
  apply();
  QueueSettings();
  if (!wasHungUp && IsHangUpRate(termios)) SetProgramLines(0);
  if (wasHungUp && !IsHangUpRate(termios) && holders > 0) SetProgramLines(kProgramOutputs);
}

void CuseSerialDevice::Impl::Flush(int which) {
  if (which == TCIFLUSH || which == TCIOFLUSH) input.Clear();
  if (which == TCOFLUSH || which == TCIOFLUSH) DiscardQueuedData();
  QueueNumber(FrameType::Flush, static_cast<std::uint64_t>(which), 1);
}

// Needs a non-empty `breaks`, whose front gives the length.
void CuseSerialDevice::Impl::StartBreak() {
  breakOn = true;
  QueueNumber(FrameType::Break, 1, 1);
  const int ms = breaks.front().milliseconds;
  itimerspec when{};
  // 250 ms becomes 0 s and 250000000 ns, 1500 ms becomes 1 s and 500000000 ns, as tv_nsec must
  // stay below one second.
  when.it_value.tv_sec = ms / 1000;
  when.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  if (::timerfd_settime(breakTimer.get(), 0, &when, nullptr) != 0) ThrowSystemError("time a break on /dev/" + name);
}

void CuseSerialDevice::Impl::EndBreak() {
  // An all-zero time disarms the timer, so a break cut short cannot expire later in the next one's
  // place.
  const itimerspec off{};
  ::timerfd_settime(breakTimer.get(), 0, &off, nullptr);
  if (breakOn) QueueNumber(FrameType::Break, 0, 1);
  breakOn = false;
}

template <typename Form>
void CuseSerialDevice::Impl::SetTermios(fuse_req_t req, void* arg, const void* in, std::size_t inSize, bool drainFirst,
                                        bool flushInput) {
  if (AskIn(req, arg, sizeof(Form), inSize)) return;
  // Copied now and captured by value: `in` is gone by the time a drain lets `apply` run.
  const auto set = FromBytes<Form>(in);
  auto apply = [this, req, set, flushInput] {
    // The input goes before the settings change, so bytes received under the old settings are not
    // read under the new ones.
    if (flushInput) Flush(TCIFLUSH);
    ApplySettings([&] { ApplyTermios(termios, set); });
    ReplyDone(req);
  };
  if (drainFirst)
    WhenDrained(req, apply);
  else
    apply();
}

// Returns true when the command was its own and the request is answered, deferred or asked again,
// so Ioctl must not reply. IoctlLines and IoctlQueues follow the same rule.
bool CuseSerialDevice::Impl::IoctlTermios(fuse_req_t req, unsigned command, void* arg, const void* in,
                                          std::size_t inSize, std::size_t outSize) {
  switch (command) {
    case TCGETS:
      if (!AskOut(req, arg, sizeof(KernelTermios), outSize)) ReplyValue(req, termios.base);
      return true;
    case kTcGets2:
      if (!AskOut(req, arg, sizeof(KernelTermios2), outSize)) ReplyValue(req, termios);
      return true;
    case TCSETS:
    case TCSETSW:
    case TCSETSF:
      // TCSETS applies at once, TCSETSW drains first, and TCSETSF drains and then drops unread
      // input.
      SetTermios<KernelTermios>(req, arg, in, inSize, command != TCSETS, command == TCSETSF);
      return true;
    case kTcSets2:
    case kTcSetsW2:
    case kTcSetsF2:
      SetTermios<KernelTermios2>(req, arg, in, inSize, command != kTcSets2, command == kTcSetsF2);
      return true;
    default:
      return false;
  }
}

bool CuseSerialDevice::Impl::IoctlLines(fuse_req_t req, unsigned command, void* arg, const void* in, std::size_t inSize,
                                        std::size_t outSize) {
  switch (command) {
    case TIOCMGET:
      if (!AskOut(req, arg, sizeof(int), outSize)) ReplyValue(req, lines.ProgramView());
      return true;
    case TIOCMSET:
    case TIOCMBIS:
    case TIOCMBIC: {
      if (AskIn(req, arg, sizeof(int), inSize)) return true;
      const int bits = FromBytes<int>(in);
      const int now = lines.ProgramOutputs();
      // With outputs of 6 and an argument of 2, TIOCMSET asks for 2, TIOCMBIS for 6 and TIOCMBIC
      // for 4.
      SetProgramLines(command == TIOCMSET ? bits : command == TIOCMBIS ? now | bits : now & ~bits);
      ReplyDone(req);
      return true;
    }
    case TIOCMIWAIT:
      WaitForLines(req, static_cast<int>(ArgValue(arg)));
      return true;
    case TIOCGICOUNT:
      if (!AskOut(req, arg, sizeof(serial_icounter_struct), outSize)) ReplyValue(req, Counts());
      return true;
    default:
      return false;
  }
}

bool CuseSerialDevice::Impl::IoctlQueues(fuse_req_t req, unsigned command, void* arg, std::size_t outSize) {
  switch (command) {
    case FIONREAD:
      if (!AskOut(req, arg, sizeof(int), outSize)) ReplyValue(req, static_cast<int>(input.size()));
      return true;
    case TIOCOUTQ:
      if (!AskOut(req, arg, sizeof(int), outSize)) ReplyValue(req, static_cast<int>(OutputQueue()));
      return true;
    case TCFLSH: {
      const auto which = static_cast<int>(ArgValue(arg));
      if (which != TCIFLUSH && which != TCOFLUSH && which != TCIOFLUSH) {
        fuse_reply_err(req, EINVAL);
        return true;
      }
      Flush(which);
      ReplyDone(req);
      return true;
    }
    case TCSBRK:
    case TCSBRKP: {
      const auto value = static_cast<int>(ArgValue(arg));
      // TCSBRK with a non-zero argument is tcdrain; TCSBRKP counts tenths of a second.
      if (command == TCSBRK && value != 0) {
        WhenDrained(req, [req] { ReplyDone(req); });
        return true;
      }
      // TCSBRKP with 5 gives 500 ms; with 0, like TCSBRK with 0, the default of 250 ms applies.
      const int ms = command == TCSBRKP && value > 0 ? value * 100 : kDefaultBreakMs;
      WhenDrained(req, [this, req, ms] {
        // The request moves from `drains` to `breaks`. Only the first entry starts the timer; a
        // later one starts when the one before it ends.
        breaks.push_back({req, ms});
        if (breaks.size() == 1) StartBreak();
      });
      return true;
    }
    default:
      return false;
  }
}

void CuseSerialDevice::Impl::Ioctl(fuse_req_t req, unsigned command, void* arg, const void* in, std::size_t inSize,
                                   std::size_t outSize) {
  if (IoctlTermios(req, command, arg, in, inSize, outSize) || IoctlLines(req, command, arg, in, inSize, outSize) ||
      IoctlQueues(req, command, arg, outSize))
    return;
  switch (command) {
    case TIOCSBRK:
      if (!breakOn) QueueNumber(FrameType::Break, 1, 1);
      breakOn = true;
      ReplyDone(req);
      return;
    case TIOCCBRK:
      // A timed break is left to its timer, because its request is still waiting in `breaks`.
      if (breaks.empty()) EndBreak();
      ReplyDone(req);
      return;
    case TIOCEXCL:
    case TIOCNXCL:
      exclusive = command == TIOCEXCL;
      ReplyDone(req);
      return;
    default:
      fuse_reply_err(req, ENOTTY);
  }
}

// --------------------------------------------------- settling the waiters

void CuseSerialDevice::Impl::ServeReads() {
  while (!reads.empty() && !input.empty()) {
    const PendingRead read = reads.front();
    reads.pop_front();
    const std::string bytes = input.Take(read.size);
    fuse_reply_buf(read.req, bytes.data(), bytes.size());
  }
}

// Fills the oldest write first and answers it when its last byte is queued. With 40 bytes left and
// 60 accepted, 40 bytes of room end it with a reply of 100.
void CuseSerialDevice::Impl::ServeWrites() {
  while (!writes.empty() && OutputRoom() > 0) {
    PendingWrite& write = writes.front();
    const std::size_t n = std::min(OutputRoom(), write.rest.size());
    QueueData(std::string_view(write.rest).substr(0, n));
    write.rest.erase(0, n);
    write.accepted += n;
    if (!write.rest.empty()) return;
    fuse_reply_write(write.req, write.accepted);
    writes.pop_front();
  }
}

// A drain needs the queue empty, everything sent acknowledged and no writer waiting; bytes written
// after the call therefore hold it up too.
void CuseSerialDevice::Impl::ServeDrains() {
  // A drain's `then` may queue a break (no data): drained stays drained.
  while (!drains.empty() && writes.empty() && OutputQueue() == 0) {
    const PendingDrain drain = std::move(drains.front());
    drains.pop_front();
    drain.then();
  }
}

void CuseSerialDevice::Impl::ServeLineWaits() {
  std::erase_if(lineWaits, [this](const PendingLineWait& wait) {
    if (!ModemLines::ChangedSince(wait.before, lines.Counts(), wait.mask)) return false;
    ReplyDone(wait.req);
    return true;
  });
}

// The order matters. Writes go before drains, which need them finished; sending comes after the
// steps that queue frames, so these can leave in the same round; pollers come last, to be compared
// with the final state, including a hub found gone while sending.
void CuseSerialDevice::Impl::Settle() {
  ServeReads();
  ServeWrites();
  ServeDrains();
  ServeLineWaits();
  SendToHub();
  NotifyPollers();
}

// Answers a waiting request that the program interrupted; one that is in no list any more is
// passed over. An interrupted drain is dropped with its `then`, so a TCSETSW or TCSETSF cut short
// leaves the settings unchanged.
void CuseSerialDevice::Impl::Cancel(fuse_req_t req) {
  auto same = [req](const auto& pending) { return pending.req == req; };
  if (std::erase_if(reads, same) + std::erase_if(drains, same) + std::erase_if(lineWaits, same) > 0) {
    fuse_reply_err(req, EINTR);
    return;
  }
  if (auto write = std::find_if(writes.begin(), writes.end(), same); write != writes.end()) {
    // What was taken already stays written, as a tty's write returns its count.
    if (write->accepted > 0)
      fuse_reply_write(req, write->accepted);
    else
      fuse_reply_err(req, EINTR);
    writes.erase(write);
    return;
  }
  if (auto brk = std::find_if(breaks.begin(), breaks.end(), same); brk != breaks.end()) {
    const bool running = brk == breaks.begin();
    breaks.erase(brk);
    fuse_reply_err(req, EINTR);
    if (running) EndBreak();
    if (running && !breaks.empty()) StartBreak();
  }
}

// Ends each waiting request with EIO, so that no program stays blocked on a device that goes away;
// pollers are woken for the same reason.
void CuseSerialDevice::Impl::AbandonAll() {
  for (const auto& r : reads) fuse_reply_err(r.req, EIO);
  for (const auto& w : writes) fuse_reply_err(w.req, EIO);
  for (const auto& d : drains) fuse_reply_err(d.req, EIO);
  for (const auto& b : breaks) fuse_reply_err(b.req, EIO);
  for (const auto& l : lineWaits) fuse_reply_err(l.req, EIO);
  reads.clear();
  writes.clear();
  drains.clear();
  breaks.clear();
  lineWaits.clear();
  for (auto& [handle, watch] : pollers) {
    fuse_lowlevel_notify_poll(watch.handle);
    fuse_pollhandle_destroy(watch.handle);
  }
  pollers.clear();
}

// ------------------------------------------------------------- the loop

void CuseSerialDevice::Impl::ProcessRequest() {
  const int got = fuse_session_receive_buf(session, &buffer);
  if (got == -EINTR || got == -EAGAIN) return;
  if (got <= 0) {
    // -ENODEV: the kernel ended the device (or its name was refused).
    hubGone = true;
    fuse_session_exit(session);
    return;
  }
  fuse_session_process_buf(session, &buffer);
  std::vector<fuse_req_t> cancelled;
  cancelled.swap(interrupted);
  for (const fuse_req_t req : cancelled) Cancel(req);
}

// One round waits, handles what is ready, then settles the waiters. It returns on Stop, on the
// loss of the hub or at the end of the session, and leaves unanswered requests to the destructor.
void CuseSerialDevice::Impl::Serve() {
  const int deviceFd = fuse_session_fd(session);
  while (!hubGone && fuse_session_exited(session) == 0) {
    const bool roomForFrame = RoomForFrame();
    // POLLIN on the hub is asked only with room for a frame, and POLLOUT only with something to
    // send; otherwise poll would return at once for work that is not done.
    std::array<pollfd, 4> watch{{
        {deviceFd, POLLIN, 0},
        {hub.get(), static_cast<short>((roomForFrame ? POLLIN : 0) | (toHub.empty() ? 0 : POLLOUT)), 0},
        {breakTimer.get(), POLLIN, 0},
        {stopEvent.get(), POLLIN, 0},
    }};
    if (::poll(watch.data(), watch.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ThrowSystemError("wait for /dev/" + name);
    }
    // The event is not read, so a Stop before Run still ends it at the first poll.
    if (watch[3].revents != 0) return;
    if ((watch[0].revents & POLLIN) != 0) ProcessRequest();
    if ((watch[0].revents & (POLLERR | POLLHUP)) != 0) hubGone = true;
    if ((watch[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) ReceiveFromHub();
    if ((watch[2].revents & POLLIN) != 0) {
      std::uint64_t expirations = 0;
      // ProcessRequest may just have cancelled the break whose time ran out. Disarming or setting
      // the timer clears the expiry, so this read then fails and the next break keeps its full
      // length.
      if (::read(breakTimer.get(), &expirations, sizeof expirations) > 0 && !breaks.empty()) {
        const fuse_req_t req = breaks.front().req;
        breaks.pop_front();
        EndBreak();
        ReplyDone(req);
        if (!breaks.empty()) StartBreak();
      }
    }
    Settle();
  }
}

// -------------------------------------------------------------- the owner

namespace {

bool Exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

[[noreturn]] void Refuse(const std::string& name, int error, const std::string& advice) {
  throw std::system_error(error, std::generic_category(), "cannot create /dev/" + name + advice);
}

UniqueFd OpenCuse(const std::string& name) {
  UniqueFd cuse(::open("/dev/cuse", O_RDWR | O_CLOEXEC | O_NONBLOCK));
  if (cuse.valid()) return cuse;
  const int error = errno;
  if (error == ENOENT || error == ENODEV)
    Refuse(name, error, " (no /dev/cuse: load the kernel's cuse module, `modprobe cuse`, on a kernel built with it)");
  if (error == EACCES || error == EPERM) Refuse(name, error, " (opening /dev/cuse needs root)");
  Refuse(name, error, " (cannot open /dev/cuse)");
}

}  // namespace

// Both constructors call this first: it checks the name before a path is built from it, and
// creates the descriptors that Serve waits on.
void CuseSerialDevice::Impl::Prepare(const std::string& deviceName) {
  name = deviceName;
  if (!IsCuseDeviceName(name))
    Refuse(name, EINVAL, " (a device name is 1 to 64 characters without '/', '=' or a line break)");
  SetNonBlocking(hub.get(), "set up the link of /dev/" + name);
  stopEvent.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  breakTimer.Reset(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
  if (!stopEvent.valid() || !breakTimer.valid()) ThrowSystemError("set up /dev/" + name);
}

void CuseSerialDevice::Impl::StartSession(UniqueFd cuse) {
  const std::string devname = "DEVNAME=" + name;
  std::array<const char*, 1> info{devname.c_str()};
  cuse_info ci{};
  ci.dev_info_argc = 1;
  ci.dev_info_argv = info.data();
  // Without this flag the kernel would not accept the retry answers of AskIn and AskOut.
  ci.flags = CUSE_UNRESTRICTED_IOCTL;
  std::string program = "brisko-cuse";
  std::array<char*, 2> argv{program.data(), nullptr};
  fuse_args args = FUSE_ARGS_INIT(1, argv.data());
  session = cuse_lowlevel_new(&args, &ci, &kOperations, this);
  // The session keeps copies: the arguments that libfuse added to ours are ours to free.
  fuse_opt_free_args(&args);
  if (session == nullptr) Refuse(name, ENOMEM, " (the FUSE library refused the session)");
  // libfuse takes an open descriptor as the mount point "/dev/fd/N"; the
  // session then owns it and closes it when destroyed.
  const std::string mountPoint = "/dev/fd/" + std::to_string(cuse.get());
  if (fuse_session_mount(session, mountPoint.c_str()) != 0) {
    // Called by hand, because a constructor that throws does not get its ~CuseSerialDevice run;
    // only the members made so far are destroyed.
    fuse_session_destroy(session);
    Refuse(name, EIO, " (the FUSE library did not take /dev/cuse)");
  }
  cuse.release();
}

// The class entry in sysfs shows that the kernel took the reply. The report gives the hub
// settings, lines and holders as its first frames; what the socket does not take now, Serve sends.
void CuseSerialDevice::Impl::Registered() {
  if (hubGone || !Exists("/sys/class/cuse/" + name)) {
    fuse_session_destroy(session);
    Refuse(name, EIO, " (the kernel did not register it)");
  }
  QueueReport();
  SendToHub();
}

CuseSerialDevice::CuseSerialDevice(const std::string& name, UniqueFd hubEnd)
    : impl_(std::make_unique<Impl>(std::move(hubEnd))) {
  Impl& d = *impl_;
  d.Prepare(name);
  if (Exists("/sys/class/cuse/" + name) || Exists("/dev/" + name))
    Refuse(name, EEXIST, " (a device of that name exists)");
  d.StartSession(OpenCuse(name));
  // The kernel's first request, CUSE_INIT, names the device; once it is
  // answered the kernel has created /dev/<name> (devtmpfs) or refused it.
  pollfd first{fuse_session_fd(d.session), POLLIN, 0};
  // Waits up to 5000 ms, anew after a signal. On a timeout nothing is processed, and Registered
  // refuses because the sysfs entry is missing.
  while (::poll(&first, 1, 5000) < 0 && errno == EINTR) {
  }
  if ((first.revents & POLLIN) != 0) d.ProcessRequest();
  d.Registered();
}

CuseSerialDevice::CuseSerialDevice(AnsweredCuse cuse, UniqueFd hubEnd)
    : impl_(std::make_unique<Impl>(std::move(hubEnd))) {
  Impl& d = *impl_;
  d.Prepare(cuse.name);
  SetNonBlocking(cuse.fd.get(), "set up /dev/" + cuse.name);
  d.StartSession(std::move(cuse.fd));
  // libfuse serves nothing before it has seen CUSE_INIT: it is given the
  // request that was answered already. Its own answer then names a request
  // the kernel no longer waits for, which the kernel refuses (ENOENT, which
  // libfuse passes over in silence): the name stays the one answered.
  fuse_buf init{};
  init.size = cuse.initRequest.size();
  init.mem = cuse.initRequest.data();
  fuse_session_process_buf(d.session, &init);
  d.Registered();
}

// Answers the waiters while the session they belong to still exists, then destroys it. Run must
// have returned, as Serve uses both.
CuseSerialDevice::~CuseSerialDevice() {
  impl_->AbandonAll();
  fuse_session_destroy(impl_->session);
}

void CuseSerialDevice::Run() { impl_->Serve(); }

// Writes once to the event and touches no other state, so another thread may call it while Run
// waits. A write refused because the counter is full loses nothing, as the event is readable
// already.
void CuseSerialDevice::Stop() noexcept {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(impl_->stopEvent.get(), &one, sizeof one);
}

}  // namespace brisko::cuse
