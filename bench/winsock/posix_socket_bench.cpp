// The baseline: plain non-blocking POSIX sockets on 127.0.0.1 driven by one epoll loop, moving
// the same bytes and the same round trips as the WinSock benchmarks beside them.
#include <benchmark/benchmark.h>

#include "posix_pair.h"
#include "posix_round_trips.h"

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

// Caps one send and one recv at 65,536 bytes, so a transfer of 4 << 20 bytes takes at least 64
// sends.
constexpr size_t kChunk = 64 * 1024;

using bench_posix::Pair;

}  // namespace

// One connected pair on an epoll set: the client sends the request, the server echoes what it
// reads, and a round ends when the whole reply is back at the client.
struct PosixRoundTrips::Impl {
  size_t size;
  Pair p;
  std::vector<char> request, reply, buf;
  // The server's buffer is exactly one request long, and run() starts a round only after the
  // previous reply is complete.
  explicit Impl(size_t n) : size(n), request(n, 'q'), reply(n), buf(n) {
    p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
    p.watch(p.client, EPOLLIN, EPOLL_CTL_ADD);
  }
};

PosixRoundTrips::PosixRoundTrips(size_t size) : impl_(std::make_unique<Impl>(size)) {}
PosixRoundTrips::~PosixRoundTrips() = default;

bool PosixRoundTrips::run(int count) {
  Impl& r = *impl_;
  Pair& p = r.p;
  for (int round = 0; round < count; round++) {
    ::send(p.client, r.request.data(), r.size, MSG_NOSIGNAL);
    // TCP may deliver the reply in pieces, so this counts the bytes back and is also the offset of
    // the next read: with size 1024 and 600 bytes in, the next recv asks for 424 at offset 600.
    size_t back = 0;
    while (back < r.size) {
      epoll_event events[4];
      // The wait has no timeout; if it fails with -1 the loop below runs zero times and the wait
      // is repeated.
      int n = ::epoll_wait(p.ep, events, 4, -1);
      for (int i = 0; i < n; i++) {
        if (events[i].data.fd == p.server) {
          ssize_t got = ::recv(p.server, r.buf.data(), r.buf.size(), 0);
          // Echoes each piece as it arrives, without gathering the whole request first.
          if (got > 0) ::send(p.server, r.buf.data(), static_cast<size_t>(got), MSG_NOSIGNAL);
        } else {
          ssize_t got = ::recv(p.client, r.reply.data() + back, r.size - back, 0);
          if (got > 0) back += static_cast<size_t>(got);
        }
      }
    }
    if (std::memcmp(r.reply.data(), r.request.data(), r.size) != 0) return false;
  }
  return true;
}

struct PosixThroughput::Impl {
  Pair p;
  std::vector<char> out = std::vector<char>(kChunk, 'x'), in = std::vector<char>(kChunk);
  Impl() {
    p.watch(p.server, EPOLLIN, EPOLL_CTL_ADD);
    // Adds the client to the set here because run() only modifies its mask, and EPOLL_CTL_MOD
    // fails for a descriptor that was never added.
    p.watch(p.client, EPOLLOUT, EPOLL_CTL_ADD);
  }
};

PosixThroughput::PosixThroughput() : impl_(std::make_unique<Impl>()) {}
PosixThroughput::~PosixThroughput() = default;

bool PosixThroughput::run(size_t bytes) {
  Impl& t = *impl_;
  Pair& p = t.p;
  size_t to_send = bytes, received = 0;
  bool same = true;
  // The previous run left the client's mask at 0, so without this a second run would never be told
  // to write and would wait forever.
  p.watch(p.client, EPOLLOUT, EPOLL_CTL_MOD);
  while (received < bytes) {
    epoll_event events[4];
    int n = ::epoll_wait(p.ep, events, 4, -1);
    for (int i = 0; i < n; i++) {
      if (events[i].data.fd == p.client) {
        while (to_send > 0) {
          ssize_t w = ::send(p.client, t.out.data(), std::min(to_send, kChunk), MSG_NOSIGNAL);
          // A full socket buffer ends the burst; to_send keeps the rest for the next EPOLLOUT.
          if (w < 0) break;
          to_send -= static_cast<size_t>(w);
        }
        // With nothing left to send, a socket that stays writable would keep waking the loop while
        // the server drains.
        if (to_send == 0) p.watch(p.client, 0, EPOLL_CTL_MOD);
      } else {
        ssize_t r = ::recv(p.server, t.in.data(), t.in.size(), 0);
        if (r > 0) {
          received += static_cast<size_t>(r);
          // Only the first and last byte of each read are compared, which keeps the check's cost
          // independent of the read's size.
          same = same && t.in[0] == 'x' && t.in[static_cast<size_t>(r) - 1] == 'x';
        }
      }
    }
  }
  return same && received == bytes;
}

namespace {

void BM_PosixLoopbackThroughput(benchmark::State& state) {
  const size_t per_iteration = static_cast<size_t>(state.range(0));
  PosixThroughput t;
  for (auto _ : state) {
    if (!t.run(per_iteration)) {
      state.SkipWithError("the bytes did not come through");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}
BENCHMARK(BM_PosixLoopbackThroughput)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_PosixRoundTrip(benchmark::State& state) {
  PosixRoundTrips rt(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    // One round per iteration, so the iteration count below is also the number of round trips.
    if (!rt.run(1)) {
      state.SkipWithError("the reply did not come back");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_PosixRoundTrip)->Arg(32)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace
