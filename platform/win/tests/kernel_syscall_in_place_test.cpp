// The system calls made in place answer as the C library's calls do: the same results, and
// minus the same errno where the C library sets errno and gives -1.
#include <gtest/gtest.h>
#include <platform/syscall_in_place.h>

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#ifdef QV_HAVE_SYSCALL_IN_PLACE

namespace {

using platform::epoll_wait_in_place;
using platform::recv_in_place;
using platform::send_in_place;

// The C library's answer in the same form.
long libc_answer(long n) { return n >= 0 ? n : -errno; }

struct StreamPair : ::testing::Test {
  int fds[2] = {-1, -1};
  void SetUp() override {
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds), 0);
  }
  void TearDown() override {
    for (int fd : fds) {
      if (fd >= 0) close(fd);
    }
  }
};

TEST_F(StreamPair, SendAndReceiveMoveTheSameBytesAsTheCLibrary) {
  const std::string text = "request and reply";
  EXPECT_EQ(send_in_place(fds[0], text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT),
            static_cast<long>(text.size()));
  char peeked[8];
  EXPECT_EQ(recv_in_place(fds[1], peeked, sizeof peeked, MSG_PEEK | MSG_DONTWAIT), 8);
  EXPECT_EQ(std::string(peeked, 8), text.substr(0, 8));
  char got[64];
  EXPECT_EQ(recv_in_place(fds[1], got, sizeof got, MSG_DONTWAIT), static_cast<long>(text.size()));
  EXPECT_EQ(std::string(got, text.size()), text);
  // Then nothing waits: would-block, as the C library says it.
  long libc = libc_answer(recv(fds[1], got, sizeof got, MSG_DONTWAIT));
  EXPECT_EQ(libc, -EAGAIN);
  EXPECT_EQ(recv_in_place(fds[1], got, sizeof got, MSG_DONTWAIT), libc);
}

TEST_F(StreamPair, FailuresGiveMinusTheCLibrarysErrno) {
  char byte = 'x';
  epoll_event event{};
  const int closed = fds[1];
  close(fds[1]);
  fds[1] = -1;
  struct Case {
    const char* what;
    long in_place;
    long libc;
  } cases[] = {
      {"send to a closed peer", send_in_place(fds[0], &byte, 1, MSG_NOSIGNAL),
       libc_answer(send(fds[0], &byte, 1, MSG_NOSIGNAL))},
      {"receive at the end of the stream", recv_in_place(fds[0], &byte, 1, MSG_DONTWAIT),
       libc_answer(recv(fds[0], &byte, 1, MSG_DONTWAIT))},
      {"send on a closed descriptor", send_in_place(closed, &byte, 1, MSG_NOSIGNAL),
       libc_answer(send(closed, &byte, 1, MSG_NOSIGNAL))},
      {"receive on a closed descriptor", recv_in_place(closed, &byte, 1, 0),
       libc_answer(recv(closed, &byte, 1, 0))},
      {"epoll_wait on a descriptor that is no epoll set",
       epoll_wait_in_place(fds[0], &event, 1, 0), libc_answer(epoll_wait(fds[0], &event, 1, 0))},
  };
  for (const Case& c : cases) EXPECT_EQ(c.in_place, c.libc) << c.what;
  EXPECT_EQ(cases[0].in_place, -EPIPE);
  EXPECT_EQ(cases[1].in_place, 0);
  EXPECT_EQ(cases[2].in_place, -EBADF);
}

TEST_F(StreamPair, EpollWaitReportsReadinessAndTimesOut) {
  int ep = epoll_create1(EPOLL_CLOEXEC);
  ASSERT_GE(ep, 0);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.u64 = 0x1234567890abcdefULL;
  ASSERT_EQ(epoll_ctl(ep, EPOLL_CTL_ADD, fds[1], &ev), 0);
  epoll_event got[4];
  EXPECT_EQ(epoll_wait_in_place(ep, got, 4, 0), 0);
  EXPECT_EQ(epoll_wait_in_place(ep, got, 4, 20), 0);  // waits, then nothing came
  ASSERT_EQ(write(fds[0], "x", 1), 1);
  ASSERT_EQ(epoll_wait_in_place(ep, got, 4, 1000), 1);
  EXPECT_EQ(got[0].events, static_cast<uint32_t>(EPOLLIN));
  EXPECT_EQ(got[0].data.u64, 0x1234567890abcdefULL);
  EXPECT_EQ(epoll_wait_in_place(ep, got, 0, 0), libc_answer(epoll_wait(ep, got, 0, 0)));
  EXPECT_EQ(epoll_wait_in_place(ep, got, 0, 0), -EINVAL);
  close(ep);
}

}  // namespace

#endif
