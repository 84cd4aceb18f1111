/*
 * Checks the passing of a file descriptor together with a few bytes over a pair of connected Unix
 * sockets. One end sends, the other receives with a size limit and a timeout, and a message counts
 * only when it is whole and brings a descriptor.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>

#include "FdMessage.h"

namespace brisko::cuse {
namespace {

class FdMessages : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends_.data()), 0); }
  void TearDown() override {
    for (int fd : ends_) ::close(fd);
  }
  std::array<int, 2> ends_{-1, -1};
};

TEST_F(FdMessages, CarryTheBytesAndAWorkingDescriptor) {
  std::array<int, 2> pipe{};
  ASSERT_EQ(::pipe2(pipe.data(), O_CLOEXEC), 0);
  ASSERT_TRUE(SendFdMessage(ends_[0], "init", pipe[1]));
  ::close(pipe[1]);
  const auto message = ReceiveFdMessage(ends_[1], 64, 5000);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->bytes, "init");
  EXPECT_NE(::fcntl(message->fd, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(::write(message->fd, "x", 1), 1);
  ::close(message->fd);
  char got = 0;
  EXPECT_EQ(::read(pipe[0], &got, 1), 1);
  EXPECT_EQ(got, 'x');
  ::close(pipe[0]);
}

TEST_F(FdMessages, WithoutADescriptorAreRefused) {
  ASSERT_EQ(::send(ends_[0], "init", 4, 0), 4);
  EXPECT_FALSE(ReceiveFdMessage(ends_[1], 64, 5000));
}

TEST_F(FdMessages, LongerThanTheRoomAreRefused) {
  // 100 bytes against room for 64; the descriptor itself is valid, so length alone decides.
  ASSERT_TRUE(SendFdMessage(ends_[0], std::string(100, 'x'), ends_[0]));
  EXPECT_FALSE(ReceiveFdMessage(ends_[1], 64, 5000));
}

TEST_F(FdMessages, NoneWhenTheSenderEnds) {
  ::shutdown(ends_[0], SHUT_WR);
  EXPECT_FALSE(ReceiveFdMessage(ends_[1], 64, 5000));
}

}  // namespace
}  // namespace brisko::cuse
