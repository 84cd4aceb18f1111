// The serial-port contract of CuseSerialDevice (CuseSerialDevice.h), from a
// program's side through the kernel, with the test as the hub side. Needs a
// kernel with CUSE and root: scripts/run-vm-tests.sh runs it in a VM.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <linux/serial.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "ContractRows.h"
#include "CuseSerialDevice.h"
#include "HubEnd.h"
#include "KernelTermios.h"
#include "ProcessGuard.h"
#include "SystemErrorMatcher.h"

namespace brisko::cuse {
namespace {

using test::WaitUntil;

// False also when the node exists but this user may not both read and write it.
bool HaveCuse() { return ::access("/dev/cuse", R_OK | W_OK) == 0; }

// Bounds the wait for one frame, not for a whole test; a frame that is already there is returned
// at once.
constexpr int kWaitMs = 10000;

// A payload of any other size leaves the struct all zero, so a test that compares the rate or the
// flags fails instead of reading past the payload.
KernelTermios2 FromFrame(const LinkFrame& settings) {
  KernelTermios2 t{};
  if (settings.payload.size() == sizeof t) std::memcpy(&t, settings.payload.data(), sizeof t);
  return t;
}

// Whether thread `tid` of this process sleeps in the kernel: a caller that
// waits in the device is in state S until the device answers.
bool Sleeping(pid_t tid) {
  // A thread that has ended has no stat file: the text stays empty, no ')' is found and the answer
  // is false.
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The thread's name stands in parentheses and may itself hold spaces or ')', so the search runs
  // from the end. In "71 (a) b) S 1" the last ')' is the one before " S", and the state letter is
  // two places after it.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Runs `call` on a thread of its own, so the test can act as the hub while
// the call waits in the device.
class Caller {
 public:
  // The thread starts inside the constructor and touches the other members at once. What `call`
  // captures by reference must outlive this object, so tests declare the descriptor before the
  // Caller.
  explicit Caller(std::function<long()> call)
      : thread_([this, call = std::move(call)] {
          // /proc knows threads by their kernel id, which only the thread itself can ask for here;
          // the pthread_t handle would not do.
          tid_ = static_cast<pid_t>(::syscall(SYS_gettid));
          result_ = call();
          // errno belongs to the thread, so it is copied here, right after the call. It has a
          // meaning only when the result is -1.
          error_ = errno;
          // Set last: whoever sees done_ true also sees the finished result_ and error_, which are
          // not atomic themselves.
          done_ = true;
        }) {}
  // Joins when Finish did not. It blocks until the call returns, since a joinable std::thread must
  // not be destroyed.
  ~Caller() {
    if (thread_.joinable()) thread_.join();
  }
  // Waits until the call sleeps in the kernel.
  bool Waiting() {
    // done_ ends the wait early, so a call that returns without blocking gives false at once
    // instead of using up the time limit. tid_ is 0 until the thread has started.
    return WaitUntil([this] { return tid_ != 0 && (done_ || Sleeping(tid_)); }) && !done_;
  }
  // Joins only a call that has ended, so a stuck call gives false here. Call it at most once with
  // success, and before reading result() or error().
  bool Finish() {
    const bool ended = WaitUntil([this] { return done_.load(); });
    if (ended) thread_.join();
    return ended;
  }
  bool done() const { return done_; }
  long result() const { return result_; }
  int error() const { return error_; }
  pthread_t handle() { return thread_.native_handle(); }

 private:
  // The thread must stay the last member: members are initialised in this order, and the lambda
  // writes the ones above it as soon as it runs.
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  long result_ = 0;
  int error_ = 0;
  std::thread thread_;
};

// Each test gets a fresh device, served on a thread of its own, and holds the hub end of the link
// itself. Frames queue up in the link until a test takes them, so every helper that receives also
// decides which frames later checks can still see.
class CuseSerialDeviceTest : public ::testing::Test {
 protected:
  // A skip returns before device_ is set, which is how TearDown knows that there is nothing to
  // stop.
  void SetUp() override {
    if (!HaveCuse()) GTEST_SKIP() << "no /dev/cuse here: run in the VM";
    // The process id keeps parallel runs apart, the counter the tests of one run.
    static int serial = 0;
    name_ = "brisko-test-" + std::to_string(::getpid()) + "-" + std::to_string(++serial);
    LinkPair pair = MakeLinkPair();
    device_ = std::make_unique<CuseSerialDevice>(name_, std::move(pair.device));
    hub_ = std::make_unique<HubEnd>(std::move(pair.hub));
    // The device must be served from another thread: an open, read or ioctl by the test blocks
    // until Run answers it.
    server_ = std::thread([this] { device_->Run(); });
    // These three frames come before any program opens the port. Taking them here means that later
    // checks see only what the test itself causes.
    ASSERT_EQ(FrameType::Settings, Next().type) << "the device tells its settings first";
    ASSERT_EQ(0U, FrameNumber(Expect(FrameType::Lines)));
    ASSERT_EQ(0U, FrameNumber(Expect(FrameType::Holders)));
  }
  void TearDown() override {
    if (!device_) return;
    // Stop makes Run return; the join must come before the fixture destroys device_, which the
    // thread still uses, and server_, which must not be joinable by then.
    device_->Stop();
    server_.join();
  }

  // Leaves the frames of the open in the link, for tests that check them or that must not lose
  // others queued before them. O_NOCTTY keeps the port from becoming the controlling terminal of
  // the test.
  UniqueFd Open(int flags = 0) {
    UniqueFd fd(::open(("/dev/" + name_).c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | flags));
    EXPECT_TRUE(fd.valid()) << "cannot open /dev/" << name_ << ": " << std::strerror(errno);
    return fd;
  }
  // Opens and takes the frames that the open causes.
  UniqueFd OpenPort(int flags = 0) {
    UniqueFd fd = Open(flags);
    // The Lines frame of the open precedes its Holders frame, so it is passed over on the way and
    // both are gone afterwards.
    while (FrameNumber(Expect(FrameType::Holders)) == 0) {
    }
    return fd;
  }

  // Takes the next frame whatever its type, so it also proves that nothing else came in between.
  // The failure is not fatal: the test goes on with a placeholder.
  LinkFrame Next() {
    auto frame = hub_->Receive(kWaitMs);
    if (!frame) ADD_FAILURE() << "no frame from the device";
    return frame.value_or(LinkFrame{FrameType::Data, "(none)"});
  }
  // The next frame of `type`, passing over others.
  LinkFrame Expect(FrameType type) {
    for (;;) {
      auto frame = hub_->Receive(kWaitMs);
      if (!frame) {
        ADD_FAILURE() << "no frame of type " << static_cast<char>(type);
        // Eight zero bytes, so that a caller can still read a number from the placeholder after
        // the failure is noted.
        return {type, std::string(8, '\0')};
      }
      if (frame->type == type) return *frame;
    }
  }
  // One write may arrive as several frames, so they are joined until `count` bytes are there.
  // Frames are taken whole and frames of other types are dropped. Nothing is acknowledged: for the
  // device the bytes stay outstanding.
  std::string ReceiveData(std::size_t count) {
    std::string bytes;
    while (bytes.size() < count) bytes += Expect(FrameType::Data).payload;
    return bytes;
  }
  static int Int(int fd, unsigned long request) {
    // Starts at -1 so that a request that fails does not pass for a count of 0 or for no lines.
    int value = -1;
    EXPECT_EQ(0, ::ioctl(fd, request, &value)) << std::strerror(errno);
    return value;
  }
  // Sending only puts the bytes on the link; the wait makes sure that the device has them before
  // the test flushes or closes. The input must be empty beforehand, since the count has to match
  // exactly.
  void HubSendsAndDeviceHolds(const std::string& bytes, int fd) {
    hub_->SendData(bytes);
    EXPECT_TRUE(WaitUntil([&] { return Int(fd, FIONREAD) == static_cast<int>(bytes.size()); }));
  }

  std::string name_;
  std::unique_ptr<CuseSerialDevice> device_;
  std::unique_ptr<HubEnd> hub_;
  std::thread server_;
};

// --- creating the device ---

void ExpectRefusal(const std::string& name, int error, const std::string& message) {
  LinkPair pair = MakeLinkPair();
  EXPECT_THAT([&] { CuseSerialDevice device(name, std::move(pair.device)); }, test::ThrowsSystemError(error, message))
      << "/dev/" << name;
}

struct NameCase {
  const char* name;
  std::string device;
};

class RefusedNames : public ::testing::TestWithParam<NameCase> {};

// Has no skip for a missing /dev/cuse: the name must be checked first, or these rows would fail
// with ENOENT there instead of EINVAL.
TEST_P(RefusedNames, AreRefusedBeforeTheKernelIsAsked) {
  const std::string& name = GetParam().device;
  ExpectRefusal(name, EINVAL,
                "cannot create /dev/" + name +
                    " (a device name is 1 to 64 characters without '/', '=' or a line break): Invalid argument");
}

// The last row is 65 characters, one more than the limit.
INSTANTIATE_TEST_SUITE_P(Rows, RefusedNames,
                         ::testing::Values(NameCase{"empty", ""}, NameCase{"a_folder", "pts/9"},
                                           NameCase{"an_equals_sign", "a=b"}, NameCase{"a_line_break", "a\nb"},
                                           NameCase{"too_long", std::string(65, 'n')}),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CuseSerialDeviceCreation, WithoutCuseSaysWhatToDo) {
  if (HaveCuse()) GTEST_SKIP() << "this kernel has CUSE";
  ExpectRefusal("brisko-test-none", ENOENT,
                "cannot create /dev/brisko-test-none (no /dev/cuse: load the kernel's cuse module, `modprobe cuse`, "
                "on a kernel built with it): No such file or directory");
}

TEST(CuseSerialDeviceCreation, ANameInUseIsRefused) {
  if (!HaveCuse()) GTEST_SKIP() << "no /dev/cuse here: run in the VM";
  const std::string name = "brisko-test-taken-" + std::to_string(::getpid());
  LinkPair pair = MakeLinkPair();
  // Never run: creating the device is enough to take the name. "null" then stands for a name held
  // by a device of the system.
  CuseSerialDevice first(name, std::move(pair.device));
  ExpectRefusal(name, EEXIST, "cannot create /dev/" + name + " (a device of that name exists): File exists");
  ExpectRefusal("null", EEXIST, "cannot create /dev/null (a device of that name exists): File exists");
}

// --- termios ---

class TermiosReadBack : public CuseSerialDeviceTest, public ::testing::WithParamInterface<contract::TermiosCase> {};

// Starts from the port's present settings and changes them by the row, then checks them in three
// places: read back as termios, as a speed code, and in the Settings frame, where the rate is a
// plain number.
TEST_P(TermiosReadBack, IsExactlyWhatWasSetAndReachesTheHub) {
  const contract::TermiosCase& c = GetParam();
  UniqueFd fd = OpenPort();
  termios set{};
  ASSERT_EQ(0, ::tcgetattr(fd.get(), &set));
  ASSERT_EQ(0, contract::ApplyRow(c, set));
  ASSERT_EQ(0, ::tcsetattr(fd.get(), TCSANOW, &set)) << std::strerror(errno);
  termios got{};
  ASSERT_EQ(0, ::tcgetattr(fd.get(), &got));
  contract::ExpectAsSet(set, got);
  EXPECT_EQ(c.speed, ::cfgetospeed(&got));
  const LinkFrame settings = Expect(FrameType::Settings);
  const auto told = FromFrame(settings);
  EXPECT_EQ(set.c_cflag, told.base.c_cflag);
  EXPECT_EQ(static_cast<std::uint32_t>(StandardRate(c.speed)), told.c_ospeed);
}

INSTANTIATE_TEST_SUITE_P(Rows, TermiosReadBack, ::testing::ValuesIn(contract::kTermiosRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CuseSerialDeviceTest, AnyRateThroughTermios2) {
  UniqueFd fd = OpenPort();
  KernelTermios2 t{};
  ASSERT_EQ(0, ::ioctl(fd.get(), kTcGets2, &t));
  EXPECT_EQ(9600U, t.c_ospeed);
  // The speed code in c_cflag must be replaced by kBother, or the code would override the number.
  // 250000 has no standard code, so it can be set only this way.
  t.base.c_cflag = (t.base.c_cflag & ~kCbaud) | kBother;
  t.c_ospeed = t.c_ispeed = 250000;
  ASSERT_EQ(0, ::ioctl(fd.get(), kTcSets2, &t)) << std::strerror(errno);
  KernelTermios2 got{};
  ASSERT_EQ(0, ::ioctl(fd.get(), kTcGets2, &got));
  EXPECT_EQ(0, std::memcmp(&t, &got, sizeof t));
  // The older struct has no field for the number; a program that uses it sees just the code
  // kBother.
  KernelTermios old{};
  ASSERT_EQ(0, ::ioctl(fd.get(), TCGETS, &old));
  EXPECT_EQ(kBother, old.c_cflag & kCbaud);
  EXPECT_EQ(250000U, FromFrame(Expect(FrameType::Settings)).c_ospeed);
}

TEST_F(CuseSerialDeviceTest, DrainingSetWaitsForTheHubToTakeTheBytes) {
  UniqueFd fd = OpenPort();
  ASSERT_EQ(3, ::write(fd.get(), "abc", 3));
  // The hub has read the bytes but not acknowledged them, and that alone keeps the drain waiting.
  EXPECT_EQ("abc", ReceiveData(3));
  termios set{};
  ASSERT_EQ(0, ::tcgetattr(fd.get(), &set));
  ::cfsetspeed(&set, B1200);
  Caller drain([&] { return ::tcsetattr(fd.get(), TCSADRAIN, &set); });
  ASSERT_TRUE(drain.Waiting()) << "a TCSETSW must wait for the bytes to go";
  hub_->Acknowledge(3);
  ASSERT_TRUE(drain.Finish());
  EXPECT_EQ(0, drain.result());
  EXPECT_EQ(1200U, FromFrame(Expect(FrameType::Settings)).c_ospeed);
}

// --- modem lines ---

TEST_F(CuseSerialDeviceTest, OpenRaisesDtrAndRtsAndTheLastCloseDropsThem) {
  // Uses Open, because the frames that the open causes are what is checked here.
  UniqueFd first = Open();
  EXPECT_EQ(static_cast<std::uint64_t>(TIOCM_DTR | TIOCM_RTS), FrameNumber(Expect(FrameType::Lines)));
  EXPECT_EQ(1U, FrameNumber(Expect(FrameType::Holders)));
  UniqueFd second = Open();
  // A Lines frame sent here would come first and carry 6 (DTR 2 and RTS 4), not the count 2.
  EXPECT_EQ(2U, FrameNumber(Next())) << "a second open changes no line";
  first.Reset();
  EXPECT_EQ(1U, FrameNumber(Next()));
  EXPECT_EQ(TIOCM_DTR | TIOCM_RTS, Int(second.get(), TIOCMGET));
  second.Reset();
  EXPECT_EQ(0U, FrameNumber(Expect(FrameType::Lines))) << "HUPCL drops them";
  EXPECT_EQ(0U, FrameNumber(Expect(FrameType::Holders)));
}

class ProgramLines : public CuseSerialDeviceTest, public ::testing::WithParamInterface<contract::LineSetCase> {};

TEST_P(ProgramLines, ReachTheHubAndReadBack) {
  UniqueFd fd = OpenPort();
  const int cleared = 0;
  // The open raised DTR and RTS, so both are dropped first to give each row a known start.
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCMSET, &cleared));
  EXPECT_EQ(0U, FrameNumber(Expect(FrameType::Lines)));
  // Requests other than TIOCMSET start from DTR alone, so that what they leave as it was shows
  // beside what they change.
  if (GetParam().request != TIOCMSET) {
    const int dtr = TIOCM_DTR;
    ASSERT_EQ(0, ::ioctl(fd.get(), TIOCMSET, &dtr));
    EXPECT_EQ(static_cast<std::uint64_t>(TIOCM_DTR), FrameNumber(Expect(FrameType::Lines)));
  }
  ASSERT_EQ(0, ::ioctl(fd.get(), GetParam().request, &GetParam().bits));
  EXPECT_EQ(GetParam().want, Int(fd.get(), TIOCMGET));
  EXPECT_EQ(static_cast<std::uint64_t>(GetParam().want), FrameNumber(Expect(FrameType::Lines)));
}

INSTANTIATE_TEST_SUITE_P(Rows, ProgramLines, ::testing::ValuesIn(contract::kLineSetRows),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(CuseSerialDeviceTest, HubLinesShowThroughTheNullModemAndCount) {
  UniqueFd fd = OpenPort();
  // The lines are crossed: the hub's DTR shows as DSR and DCD here, its RTS as CTS, while RI goes
  // straight through.
  hub_->SetLines(TIOCM_DTR);
  EXPECT_TRUE(WaitUntil([&] { return Int(fd.get(), TIOCMGET) == (TIOCM_DTR | TIOCM_RTS | TIOCM_DSR | TIOCM_CAR); }));
  hub_->SetLines(TIOCM_RTS | TIOCM_RNG);
  EXPECT_TRUE(WaitUntil([&] { return Int(fd.get(), TIOCMGET) == (TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_RNG); }));
  serial_icounter_struct counts{};
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCGICOUNT, &counts));
  // Both directions of a change count. DSR and DCD went on with the first SetLines and off with
  // the second, which makes 2 each; CTS and RI only went on, which makes 1.
  EXPECT_EQ(2, counts.dsr);
  EXPECT_EQ(2, counts.dcd);
  EXPECT_EQ(1, counts.cts);
  EXPECT_EQ(1, counts.rng);
}

TEST_F(CuseSerialDeviceTest, LineWaitWakesOnAChangeOfALineItNames) {
  UniqueFd fd = OpenPort();
  // TIOCMIWAIT takes the mask of lines itself as its argument, not a pointer to it.
  Caller wait([&] { return ::ioctl(fd.get(), TIOCMIWAIT, TIOCM_CTS); });
  ASSERT_TRUE(wait.Waiting());
  hub_->SetLines(TIOCM_DTR);  // DSR and DCD: not named
  // Seeing DSR proves that the device has handled the change, so the check below cannot pass
  // merely because the frame was still on its way. It also needs the device to answer other
  // requests while one waits.
  EXPECT_TRUE(WaitUntil([&] { return (Int(fd.get(), TIOCMGET) & TIOCM_DSR) != 0; }));
  EXPECT_FALSE(wait.done());
  // DTR stays on, so CTS is the one line that changes.
  hub_->SetLines(TIOCM_DTR | TIOCM_RTS);
  ASSERT_TRUE(wait.Finish());
  EXPECT_EQ(0, wait.result());
}

// Empty on purpose: a handler must exist, since an ignored signal interrupts nothing and the
// default action of SIGUSR1 ends the process.
void NoteSignal(int /*signal*/) {}

TEST_F(CuseSerialDeviceTest, ASignalEndsAWaitWithEintr) {
  struct sigaction note {};
  note.sa_handler = NoteSignal;  // no SA_RESTART: the call must end
  struct sigaction before {};
  ASSERT_EQ(0, ::sigaction(SIGUSR1, &note, &before));
  UniqueFd fd = OpenPort();
  Caller wait([&] { return ::ioctl(fd.get(), TIOCMIWAIT, TIOCM_RNG); });
  // The signal must not be sent before the call waits, or the handler would run too early and the
  // call would then wait on. pthread_kill aims it at that one thread.
  ASSERT_TRUE(wait.Waiting());
  ::pthread_kill(wait.handle(), SIGUSR1);
  ASSERT_TRUE(wait.Finish());
  EXPECT_EQ(-1, wait.result());
  EXPECT_EQ(EINTR, wait.error());
  Caller read([&] {
    char byte = 0;
    return ::read(fd.get(), &byte, 1);
  });
  ASSERT_TRUE(read.Waiting());
  ::pthread_kill(read.handle(), SIGUSR1);
  ASSERT_TRUE(read.Finish());
  EXPECT_EQ(EINTR, read.error());
  ::sigaction(SIGUSR1, &before, nullptr);
}

// --- data, queues, break ---

TEST_F(CuseSerialDeviceTest, BytesMoveBothWaysAndCount) {
  UniqueFd fd = OpenPort();
  ASSERT_EQ(5, ::write(fd.get(), "hello", 5));
  EXPECT_EQ("hello", ReceiveData(5));
  Caller read([&] {
    // Room for 16 bytes, yet the read returns with the 6 that came, without a line end among them.
    std::array<char, 16> bytes{};
    return ::read(fd.get(), bytes.data(), bytes.size());
  });
  ASSERT_TRUE(read.Waiting()) << "a blocking read waits for bytes";
  hub_->SendData("world!");
  ASSERT_TRUE(read.Finish());
  EXPECT_EQ(6, read.result());
  serial_icounter_struct counts{};
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCGICOUNT, &counts));
  // Bytes count as sent although the hub has acknowledged none of them.
  EXPECT_EQ(5, counts.tx);
  EXPECT_EQ(6, counts.rx);
}

TEST_F(CuseSerialDeviceTest, OutputQueueAndDrainFollowTheHubsAcknowledgement) {
  UniqueFd fd = OpenPort();
  const std::string bytes(100, 'q');
  ASSERT_EQ(100, ::write(fd.get(), bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, ReceiveData(100));
  EXPECT_EQ(100, Int(fd.get(), TIOCOUTQ));
  Caller drain([&] { return ::tcdrain(fd.get()); });
  ASSERT_TRUE(drain.Waiting());
  hub_->Acknowledge(60);
  // An acknowledgement travels over the link, so its effect is waited for: 100 - 60 leaves 40, and
  // the drain must go on waiting.
  EXPECT_TRUE(WaitUntil([&] { return Int(fd.get(), TIOCOUTQ) == 40; }));
  EXPECT_FALSE(drain.done());
  hub_->Acknowledge(40);
  ASSERT_TRUE(drain.Finish());
  EXPECT_EQ(0, drain.result());
  EXPECT_EQ(0, Int(fd.get(), TIOCOUTQ));
  // Nothing is outstanding now, so all 5 are surplus. Were they kept as credit, the 2 bytes
  // written next would show as 0.
  hub_->Acknowledge(5);
  ASSERT_EQ(2, ::write(fd.get(), "qq", 2));
  EXPECT_EQ("qq", ReceiveData(2));
  EXPECT_EQ(2, Int(fd.get(), TIOCOUTQ)) << "a count beyond the unacknowledged is cut, not kept for later";
}

// Acts out a change of hub: the first reads without acknowledging and goes, the next asks for a
// report on the same link and must learn settings, lines and holders in that order.
TEST_F(CuseSerialDeviceTest, AReportTellsTheDeviceAsItIsAndForgetsWhatThePreviousHolderTook) {
  UniqueFd fd = OpenPort();
  termios set{};
  ASSERT_EQ(0, ::tcgetattr(fd.get(), &set));
  ::cfsetspeed(&set, B57600);
  ASSERT_EQ(0, ::tcsetattr(fd.get(), TCSANOW, &set));
  const int rts = TIOCM_RTS;
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCMSET, &rts));
  ASSERT_EQ(4, ::write(fd.get(), "gone", 4));
  // Receiving this data also passes over the Settings and Lines frames caused above, so those that
  // follow the request can only be the report's.
  EXPECT_EQ("gone", ReceiveData(4)) << "read by a holder that ends without acknowledging";
  ASSERT_EQ(3, ::write(fd.get(), "new", 3));
  hub_->RequestReport();
  EXPECT_EQ("new", ReceiveData(3)) << "what was queued before the report comes first";
  EXPECT_EQ(57600U, FromFrame(Next()).c_ospeed);
  const LinkFrame lines = Next();
  EXPECT_EQ(FrameType::Lines, lines.type);
  EXPECT_EQ(static_cast<std::uint64_t>(TIOCM_RTS), FrameNumber(lines));
  const LinkFrame holders = Next();
  EXPECT_EQ(FrameType::Holders, holders.type);
  EXPECT_EQ(1U, FrameNumber(holders));
  // The 4 bytes of "gone" and the 3 of "new" were never acknowledged; the report sets the count
  // back to 0, which lets the drain return.
  EXPECT_EQ(0, Int(fd.get(), TIOCOUTQ));
  EXPECT_EQ(0, ::tcdrain(fd.get())) << "no wait for bytes of a holder that is gone";
}

TEST_F(CuseSerialDeviceTest, BlockingWriteWaitsForRoomAndNonBlockingTakesWhatFits) {
  UniqueFd fd = OpenPort();
  const std::string big(200000, 'w');
  Caller write([&] { return ::write(fd.get(), big.data(), big.size()); });
  ASSERT_TRUE(write.Waiting()) << "the device holds 64 KiB unacknowledged";
  // Open, not OpenPort: waiting for the Holders frame would throw away the Data frames queued
  // before it, and the loop below would never reach 200000 bytes. The non-blocking descriptor
  // shares the full queue with the blocking one.
  UniqueFd quick = Open(O_NONBLOCK);
  EXPECT_EQ(-1, ::write(quick.get(), "x", 1));
  EXPECT_EQ(EAGAIN, errno);
  std::uint64_t taken = 0;
  while (taken < big.size()) {
    const std::size_t got = Expect(FrameType::Data).payload.size();
    taken += got;
    // Each acknowledgement makes room for the next part of the waiting write, which returns only
    // with its full count.
    hub_->Acknowledge(got);
  }
  ASSERT_TRUE(write.Finish());
  EXPECT_EQ(static_cast<long>(big.size()), write.result());
}

TEST_F(CuseSerialDeviceTest, NonBlockingReadAndPollWokenByTheDevice) {
  UniqueFd fd = OpenPort(O_NONBLOCK);
  contract::ExpectNothingToRead(fd.get());
  Caller wait([&] {
    pollfd watch{fd.get(), POLLIN, 0};
    // poll waits even on a non-blocking descriptor. A timeout or any event other than POLLIN gives
    // 0, so only a true wake-up passes.
    return ::poll(&watch, 1, 30000) == 1 && (watch.revents & POLLIN) != 0 ? 1L : 0L;
  });
  ASSERT_TRUE(wait.Waiting());
  hub_->SendData("z");
  ASSERT_TRUE(wait.Finish());
  EXPECT_EQ(1, wait.result());
  char byte = 0;
  EXPECT_EQ(1, ::read(fd.get(), &byte, 1));
  EXPECT_EQ('z', byte);
  // Timeout 0 asks for the present state: an empty output queue is writable at once.
  pollfd out{fd.get(), POLLOUT, 0};
  EXPECT_EQ(1, ::poll(&out, 1, 0));
}

TEST_F(CuseSerialDeviceTest, BreakReachesTheHubInOrderWithTheData) {
  UniqueFd fd = OpenPort();
  ASSERT_EQ(2, ::write(fd.get(), "ab", 2));
  // Runs on its own thread so that the test can take and acknowledge "ab" meanwhile.
  Caller brk([&] { return ::tcsendbreak(fd.get(), 0); });
  // This also checks the order: a Break frame sent ahead of the data would be passed over here,
  // and the next check would not find the 1.
  EXPECT_EQ("ab", ReceiveData(2));
  hub_->Acknowledge(2);
  EXPECT_EQ(1U, FrameNumber(Expect(FrameType::Break)));
  EXPECT_EQ(0U, FrameNumber(Expect(FrameType::Break)));
  ASSERT_TRUE(brk.Finish());
  EXPECT_EQ(0, brk.result());
  // Without tcsendbreak's timing the break lasts until TIOCCBRK ends it: 1 tells the start, 0 the
  // end.
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCSBRK));
  EXPECT_EQ(1U, FrameNumber(Expect(FrameType::Break)));
  ASSERT_EQ(0, ::ioctl(fd.get(), TIOCCBRK));
  EXPECT_EQ(0U, FrameNumber(Expect(FrameType::Break)));
}

TEST_F(CuseSerialDeviceTest, FlushDiscardsInputAndTellsTheHub) {
  UniqueFd fd = OpenPort();
  HubSendsAndDeviceHolds("unread", fd.get());
  ASSERT_EQ(0, ::tcflush(fd.get(), TCIFLUSH));
  EXPECT_EQ(0, Int(fd.get(), FIONREAD));
  // The frame carries the selector, so the hub learns which queue was flushed.
  EXPECT_EQ(static_cast<std::uint64_t>(TCIFLUSH), FrameNumber(Expect(FrameType::Flush)));
  ASSERT_EQ(0, ::tcflush(fd.get(), TCIOFLUSH));
  EXPECT_EQ(static_cast<std::uint64_t>(TCIOFLUSH), FrameNumber(Expect(FrameType::Flush)));
  // 7 is none of the three flush selectors.
  EXPECT_EQ(-1, ::ioctl(fd.get(), TCFLSH, 7));
  EXPECT_EQ(EINVAL, errno);
}

TEST_F(CuseSerialDeviceTest, ExclusiveRefusesFurtherOpensUntilCleared) {
  UniqueFd fd = OpenPort();
  contract::ExpectExclusiveUntilCleared(fd.get(), "/dev/" + name_);
}

TEST_F(CuseSerialDeviceTest, ReopenKeepsTheSettingsAndDropsUnreadInput) {
  {
    // The end of this block closes the only descriptor, with "stale" still unread.
    UniqueFd fd = OpenPort();
    termios set{};
    ASSERT_EQ(0, ::tcgetattr(fd.get(), &set));
    ::cfmakeraw(&set);
    ::cfsetspeed(&set, B19200);
    ASSERT_EQ(0, ::tcsetattr(fd.get(), TCSANOW, &set));
    HubSendsAndDeviceHolds("stale", fd.get());
  }
  // The new open must find the rate set before the close, but none of the old input.
  UniqueFd again = Open();
  termios got{};
  ASSERT_EQ(0, ::tcgetattr(again.get(), &got));
  EXPECT_EQ(static_cast<speed_t>(B19200), ::cfgetospeed(&got));
  EXPECT_EQ(0, Int(again.get(), FIONREAD));
}

class OtherIoctls : public CuseSerialDeviceTest, public ::testing::WithParamInterface<contract::OtherIoctlCase> {};

TEST_P(OtherIoctls, FailWithEnotty) {
  UniqueFd fd = OpenPort();
  contract::ExpectNotServed(fd.get(), GetParam().request);
}

INSTANTIATE_TEST_SUITE_P(Rows, OtherIoctls, ::testing::ValuesIn(contract::kOtherIoctlRows),
                         [](const auto& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace brisko::cuse
