// The baseline: plain non-blocking POSIX sockets on 127.0.0.1 driven by one epoll loop, moving
// the same bytes and the same round trips as the WinSock benchmarks beside them.
#include <benchmark/benchmark.h>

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

struct Pair {
  int client = -1;
  int server = -1;
  int ep = -1;
  Pair() {
    int l = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(l, 1);
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(l);
    int one = 1;
    for (int fd : {client, server}) {
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
      ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ep = ::epoll_create1(EPOLL_CLOEXEC);
  }
  ~Pair() {
    ::close(client);
    ::close(server);
    ::close(ep);
  }
  void watch(int fd, uint32_t events, bool add) {
    epoll_event ev;
    std::memset(&ev, 0, sizeof ev);
    ev.events = events;
    ev.data.fd = fd;
    ::epoll_ctl(ep, add ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &ev);
  }
};

void BM_PosixLoopbackThroughput(benchmark::State& state) {
  const size_t per_iteration = static_cast<size_t>(state.range(0));
  Pair p;
  std::vector<char> out(kChunk, 'x'), in(kChunk);
  p.watch(p.server, EPOLLIN, true);
  p.watch(p.client, EPOLLOUT, true);
  for (auto _ : state) {
    size_t to_send = per_iteration, received = 0;
    p.watch(p.client, EPOLLOUT, false);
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
          if (to_send == 0) p.watch(p.client, 0, false);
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
  p.watch(p.server, EPOLLIN, true);
  p.watch(p.client, EPOLLIN, true);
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
