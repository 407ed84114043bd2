// The baseline: plain non-blocking POSIX sockets on 127.0.0.1 driven by one epoll loop,
// moving the same bytes and the same rounds as the CQVWINSOCK benchmarks beside them.
#include <benchmark/benchmark.h>

#include "posix_pair.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kTotal = 100u * 1000 * 1000;
constexpr size_t kChunk = 64 * 1024;
constexpr int kRounds = 2000;
constexpr size_t kMessage = 64;

using bench_posix::Pair;

}  // namespace

// One 100 MB transfer; the paired benchmark in qvsockets_bench.cpp calls it too.
void posix_epoll_transfer_100mb() {
  static std::vector<char> out(kChunk, 'x'), in(kChunk);
  Pair p;
  p.watch(p.client, EPOLLOUT, EPOLL_CTL_ADD);
  p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
  size_t sent = 0, received = 0;
  epoll_event evs[4];
  while (received < kTotal) {
    int n = ::epoll_wait(p.ep, evs, 4, 1000);
    for (int i = 0; i < n; i++) {
      if (evs[i].data.fd == p.client) {
        while (sent < kTotal) {
          size_t want = kTotal - sent < kChunk ? kTotal - sent : kChunk;
          ssize_t w = ::send(p.client, out.data(), want, MSG_NOSIGNAL);
          if (w <= 0) break;
          sent += static_cast<size_t>(w);
        }
        if (sent >= kTotal) p.watch(p.client, 0, EPOLL_CTL_MOD);
      } else {
        for (;;) {
          ssize_t r = ::recv(p.server, in.data(), kChunk, 0);
          if (r <= 0) break;
          received += static_cast<size_t>(r);
        }
      }
    }
  }
}

// 2,000 rounds on a new connection, every reply byte checked against the request's; false when
// one differs. The paired benchmark in qvsockets_bench.cpp calls it too.
bool posix_epoll_round_trips() {
  char msg[kMessage];
  std::memset(msg, 'r', sizeof msg);
  char buf[kMessage * 4];
  // Every request is the same byte over and over, so any run of reply bytes must be that byte.
  char expected[sizeof buf];
  std::memset(expected, 'r', sizeof expected);
  Pair p;
  p.watch(p.client, EPOLLIN, EPOLL_CTL_ADD);
  p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
  int rounds = 0;
  size_t got = 0;
  ::send(p.client, msg, sizeof msg, MSG_NOSIGNAL);
  epoll_event evs[4];
  while (rounds < kRounds) {
    int n = ::epoll_wait(p.ep, evs, 4, 1000);
    for (int i = 0; i < n; i++) {
      int fd = evs[i].data.fd;
      ssize_t r = ::recv(fd, buf, sizeof buf, 0);
      if (r <= 0) continue;
      if (fd == p.server) {
        ::send(p.server, buf, static_cast<size_t>(r), MSG_NOSIGNAL);
      } else {
        if (std::memcmp(buf, expected, static_cast<size_t>(r)) != 0) return false;
        got += static_cast<size_t>(r);
        while (got >= kMessage) {
          got -= kMessage;
          if (++rounds < kRounds) ::send(p.client, msg, sizeof msg, MSG_NOSIGNAL);
        }
      }
    }
  }
  return true;
}

namespace {

void BM_PosixEpollTransfer100MB(benchmark::State& state) {
  for (auto _ : state) posix_epoll_transfer_100mb();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
}
BENCHMARK(BM_PosixEpollTransfer100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PosixEpollRoundTrips(benchmark::State& state) {
  for (auto _ : state) {
    if (!posix_epoll_round_trips()) {
      state.SkipWithError("a reply differed from its request");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRounds));
}
BENCHMARK(BM_PosixEpollRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
