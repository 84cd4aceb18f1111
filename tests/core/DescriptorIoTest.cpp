// The descriptor pieces over real pipes, folders and lock files: each way a
// bounded read ends, a write that is refused, and the lock taken, held
// elsewhere and refused.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DescriptorIo.h"
#include "UniqueFd.h"

namespace brisko {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A pipe whose write end a thread fills as told, then closes (or keeps open).
struct Feed {
  std::string text;
  // When false, the writer holds its end open beyond the reader's bound, so the read can end only
  // by its deadline, not by an end of file.
  bool closes = true;
  std::chrono::milliseconds before{0};  // the pause before the text
};

struct ReadCase {
  const char* name;
  Feed feed;
  bool nonBlocking;
  // Going one byte past this ends the read as TooLong, and that extra byte is kept: with a limit
  // of 4, "12345" comes back whole.
  std::size_t limit;
  std::chrono::milliseconds bound;
  ReadEnd end;
  std::string text;
};

// gtest finds this by the type's namespace and prints the row's name in failures instead of its
// raw bytes, which matters for the row of 100000 characters.
void PrintTo(const ReadCase& row, std::ostream* out) { *out << row.name; }

class BoundedReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(BoundedReadTest, EndsAsTheOtherSideDid) {
  const ReadCase& row = GetParam();
  Pipe pipe = MakePipe();
  if (row.nonBlocking) {
    // Set on the read end alone, so a read before the late text arrives would fail with EAGAIN
    // rather than block; the reader has to wait for readiness instead.
    ASSERT_EQ(::fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK), 0);
  }
  // The thread owns the write end, and the end of file comes when its closure is destroyed. A
  // descriptor left open in this function would make the Ended rows time out. Writing on a thread
  // of its own also lets a text larger than the pipe's buffer drain while it is read.
  std::thread writer([&, fd = std::move(pipe.write)]() mutable {
    std::this_thread::sleep_for(row.feed.before);
    EXPECT_TRUE(WriteAll(fd.get(), row.feed.text));
    // With a bound of 300 ms the end stays open for 500 ms after the text, well past the reader's
    // deadline.
    if (!row.feed.closes) std::this_thread::sleep_for(row.bound + 200ms);
  });
  const BoundedRead read = ReadToDeadline(pipe.read.get(), Clock::now() + row.bound, row.limit);
  // Joined before the checks, because the thread refers to the row and a joinable std::thread must
  // not be destroyed.
  writer.join();
  EXPECT_EQ(read.end, row.end);
  EXPECT_EQ(read.text, row.text);
  EXPECT_EQ(read.error, 0);
}

const std::string kLong(100000, 'x');  // beyond a pipe's buffer: the writer waits for the reader

// The inner braces fill a Feed in the order text, closes, before: {"late", true, 100ms} writes
// after 100 ms and then closes. The row names become parts of test names, so they may hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Reads, BoundedReadTest,
    testing::Values(ReadCase{"EndedWithAllThatWasWritten", {"report\n"}, false, 64, 10s, ReadEnd::Ended, "report\n"},
                    ReadCase{"EndedWithNothing", {""}, false, 64, 10s, ReadEnd::Ended, ""},
                    ReadCase{"EndedAfterMoreThanABuffer", {kLong}, false, kLong.size(), 10s, ReadEnd::Ended, kLong},
                    ReadCase{
                        "NonBlockingWaitsForLateBytes", {"late", true, 100ms}, true, 64, 10s, ReadEnd::Ended, "late"},
                    ReadCase{"TooLongAtOneBytePastTheLimit", {"12345"}, false, 4, 10s, ReadEnd::TooLong, "12345"},
                    ReadCase{"TimedOutKeepsWhatCame", {"half", false}, false, 64, 300ms, ReadEnd::TimedOut, "half"},
                    ReadCase{"TimedOutNonBlocking", {"", false}, true, 64, 300ms, ReadEnd::TimedOut, ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(BoundedRead, AFailedReadTellsItsError) {
  // A folder can be opened for reading, but read refuses it with EISDIR, which gives a real read
  // error without any special setup.
  const UniqueFd folder(::open(std::filesystem::temp_directory_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());
  const BoundedRead read = ReadToDeadline(folder.get(), Clock::now() + 10s, 64);
  EXPECT_EQ(read.end, ReadEnd::ReadFailed);
  EXPECT_EQ(read.error, EISDIR);
}

TEST(WaitReady, TellsTheEventsOrThatTheDeadlinePassed) {
  Pipe pipe = MakePipe();
  EXPECT_EQ(WaitReady(pipe.read.get(), POLLIN, Clock::now() + 50ms), 0);
  ASSERT_TRUE(WriteAll(pipe.write.get(), "x"));
  // The deadline is already reached here, yet a descriptor that is ready must still be reported.
  EXPECT_EQ(WaitReady(pipe.read.get(), POLLIN, Clock::now()), POLLIN);
  pipe.write.Reset();
  // No event is asked for, since poll reports POLLHUP unasked; the unread "x" therefore adds no
  // POLLIN to the answer.
  EXPECT_NE(WaitReady(pipe.read.get(), 0, Clock::now()) & POLLHUP, 0);
}

TEST(WriteAll, ARefusedWriteIsFalseWithTheSystemsReason) {
  const UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  // Cleared so that an EBADF left by an earlier call cannot satisfy the check below.
  errno = 0;
  EXPECT_FALSE(WriteAll(readOnly.get(), "text"));
  EXPECT_EQ(errno, EBADF);
  EXPECT_TRUE(WriteAll(readOnly.get(), "")) << "nothing to write is no failure";
}

class FlockTest : public testing::Test {
 protected:
  // The process id keeps test processes that run at the same time off each other's lock file.
  FlockTest() : path_(std::filesystem::temp_directory_path() / ("brisko-flock-" + std::to_string(::getpid()))) {}
  // Removing a file that was never created is no error, which the test that only uses descriptor
  // -1 relies on.
  ~FlockTest() override { std::filesystem::remove(path_); }

  // Each open is a file description of its own, so each holds or waits apart.
  UniqueFd Open() const { return UniqueFd(::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)); }

  std::filesystem::path path_;
};

TEST_F(FlockTest, TakenOnceUntilTheHolderLetsGo) {
  UniqueFd holder = Open();
  const UniqueFd other = Open();
  ASSERT_TRUE(TryFlock(holder.get(), path_));
  EXPECT_FALSE(TryFlock(other.get(), path_));
  // The release needs its own thread, since the wait below blocks this one. Closing the holder's
  // only descriptor gives its lock back.
  std::thread release([&] {
    std::this_thread::sleep_for(100ms);
    holder.Reset();
  });
  WaitForFlock(other.get(), path_);
  release.join();
  // A fresh open is needed to see the lock as taken: asking again through `other` would succeed,
  // since its own description already holds it.
  const UniqueFd third = Open();
  EXPECT_FALSE(TryFlock(third.get(), path_)) << "the waiter holds it now";
}

TEST_F(FlockTest, ARefusedLockSaysWhichFileAndWhy) {
  // Descriptor -1 makes the system answer EBADF, whose text std::system_error appends after the
  // colon.
  const std::string expected = "cannot lock " + path_.string() + ": Bad file descriptor";
  EXPECT_THAT([&] { WaitForFlock(-1, path_); }, testing::ThrowsMessage<std::system_error>(testing::StrEq(expected)));
  EXPECT_THAT([&] { TryFlock(-1, path_); }, testing::ThrowsMessage<std::system_error>(testing::StrEq(expected)));
}

}  // namespace
}  // namespace brisko
