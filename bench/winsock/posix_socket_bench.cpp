// The baseline: plain non-blocking POSIX sockets on 127.0.0.1 driven by one epoll loop, moving
// the same bytes and the same round trips as the WinSock benchmarks beside them.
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

constexpr size_t kChunk = 64 * 1024;

using bench_posix::Pair;

void BM_PosixLoopbackThroughput(benchmark::State& state) {
  const size_t per_iteration = static_cast<size_t>(state.range(0));
  Pair p;
  std::vector<char> out(kChunk, 'x'), in(kChunk);
  p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
  p.watch(p.client, EPOLLOUT, EPOLL_CTL_ADD);
  for (auto _ : state) {
    size_t to_send = per_iteration, received = 0;
    p.watch(p.client, EPOLLOUT, EPOLL_CTL_MOD);
    while (received < per_iteration) {
      epoll_event events[4];
      int n = ::epoll_wait(p.ep, events, 4, -1);
      for (int i = 0; i < n; i++) {
        if (events[i].data.fd == p.client) {
          while (to_send > 0) {
            ssize_t w = ::send(p.client, out.data(), std::min(to_send, kChunk), MSG_NOSIGNAL);
            if (w < 0) break;
            to_send -= static_cast<size_t>(w);
          }
          if (to_send == 0) p.watch(p.client, 0, EPOLL_CTL_MOD);
        } else {
          ssize_t r = ::recv(p.server, in.data(), in.size(), 0);
          if (r > 0) received += static_cast<size_t>(r);
        }
      }
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}
BENCHMARK(BM_PosixLoopbackThroughput)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_PosixRoundTrip(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  Pair p;
  std::vector<char> request(size, 'q'), buf(size);
  p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
  p.watch(p.client, EPOLLIN, EPOLL_CTL_ADD);
  for (auto _ : state) {
    ::send(p.client, request.data(), size, MSG_NOSIGNAL);
    size_t back = 0;
    while (back < size) {
      epoll_event events[4];
      int n = ::epoll_wait(p.ep, events, 4, -1);
      for (int i = 0; i < n; i++) {
        if (events[i].data.fd == p.server) {
          ssize_t r = ::recv(p.server, buf.data(), buf.size(), 0);
          if (r > 0) ::send(p.server, buf.data(), static_cast<size_t>(r), MSG_NOSIGNAL);
        } else {
          ssize_t r = ::recv(p.client, buf.data(), buf.size(), 0);
          if (r > 0) back += static_cast<size_t>(r);
        }
      }
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PosixRoundTrip)->Arg(32)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
