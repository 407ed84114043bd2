// CQVWINSOCK on 127.0.0.1: a 100 MB transfer and 2,000 small request/reply rounds, every step
// driven by the socket's event handlers through the task's message loop.
#include <benchmark/benchmark.h>

#include "alternating.h"
#include "qvsockets.h"

#include <cstring>
#include <memory>
#include <vector>

// The baseline's one transfer and one set of rounds, from posix_epoll_bench.cpp.
void posix_epoll_transfer_100mb();
bool posix_epoll_round_trips();

namespace {

constexpr size_t kTotal = 100u * 1000 * 1000;
constexpr size_t kChunk = 64 * 1024;
constexpr int kRounds = 2000;
constexpr int kMessage = 64;

void pump_until(const bool& done) {
  MSG m;
  while (!done) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
}

class Sender : public CQVWINSOCK {
 public:
  void ONCONNECT(int error) override {
    CQVWINSOCK::ONCONNECT(error);
    Pump();
  }
  void ONSEND(int) override { Pump(); }
  void Pump() {
    while (sent < kTotal) {
      size_t want = kTotal - sent < kChunk ? kTotal - sent : kChunk;
      int n = SEND(out.data(), static_cast<int>(want), 0);
      if (n <= 0) return;  // would block: FD_WRITE continues
      sent += static_cast<size_t>(n);
    }
  }
  std::vector<char> out = std::vector<char>(kChunk, 'x');
  size_t sent = 0;
};

class Receiver : public CQVWINSOCK {
 public:
  void ONRECEIVE(int) override {
    // Reads until the stream is empty, as the epoll baseline does on each EPOLLIN.
    for (;;) {
      int n = RECEIVE(in.data(), static_cast<int>(kChunk), 0);
      if (n <= 0) break;
      received += static_cast<size_t>(n);
    }
    if (received >= kTotal) done = true;
  }
  std::vector<char> in = std::vector<char>(kChunk);
  size_t received = 0;
  bool done = false;
};

class Echo : public CQVWINSOCK {
 public:
  void ONRECEIVE(int) override {
    char buf[kMessage * 4];
    int n = RECEIVE(buf, sizeof buf, 0);
    if (n > 0) SEND(buf, n, 0);
  }
};

class Asker : public CQVWINSOCK {
 public:
  void ONCONNECT(int error) override {
    CQVWINSOCK::ONCONNECT(error);
    Ask();
  }
  Asker() {
    std::memset(msg, 'r', sizeof msg);
    std::memset(expected, 'r', sizeof expected);
  }
  void Ask() { SEND(msg, kMessage, 0); }
  void ONRECEIVE(int) override {
    char buf[kMessage * 4];
    int n = RECEIVE(buf, sizeof buf, 0);
    if (n <= 0) return;
    // Every reply byte is checked against the request's, as the baseline does (every request
    // is the same byte over and over, so any run of reply bytes must be that byte).
    if (std::memcmp(buf, expected, static_cast<size_t>(n)) != 0) {
      mismatch = true;
      done = true;
      return;
    }
    got += n;
    while (got >= kMessage) {
      got -= kMessage;
      if (++rounds < kRounds) {
        Ask();
      } else {
        done = true;
      }
    }
  }
  char msg[kMessage];
  char expected[kMessage * 4];
  int got = 0;
  int rounds = 0;
  bool done = false;
  bool mismatch = false;
};

template <class Client, class Server>
struct Link {
  CQVWINSOCK listener;
  Client client;
  Server server;
  bool ok = false;
  Link() {
    if (!listener.CREATE(0, SOCK_STREAM, FD_ACCEPT, "127.0.0.1") || !listener.LISTEN(1)) return;
    sockaddr_in a;
    int len = sizeof a;
    listener.GETSOCKNAME(reinterpret_cast<sockaddr*>(&a), &len);
    if (!client.CREATE(0, SOCK_STREAM, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE, nullptr)) return;
    int one = 1;
    client.SETSOCKOPT(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    client.CONNECT(reinterpret_cast<sockaddr*>(&a), len);
    // The connection is queued on loopback at once; take it without waiting for FD_ACCEPT.
    MSG m;
    for (int i = 0; i < 1000 && !ok; i++) {
      ok = listener.ACCEPT(server, nullptr, nullptr) != 0;
      if (!ok && PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    }
    if (ok) {
      server.ASYNCSELECT(FD_READ | FD_WRITE | FD_CLOSE);
      server.SETSOCKOPT(TCP_NODELAY, &one, sizeof one, IPPROTO_TCP);
    }
  }
};

// One 100 MB transfer through CQVWINSOCK; false when no loopback connection could be made.
bool qv_transfer_100mb() {
  Link<Sender, Receiver> link;
  if (!link.ok) return false;
  pump_until(link.server.done);
  return true;
}

void BM_QvWinsockTransfer100MB(benchmark::State& state) {
  QVWINSOCKINIT(nullptr);
  for (auto _ : state) {
    if (!qv_transfer_100mb()) {
      state.SkipWithError("no loopback connection");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kTotal));
  QVWINSOCKTERM();
}
BENCHMARK(BM_QvWinsockTransfer100MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ours and the baseline in every iteration, in turn order swapped each time, so the two sides
// share whatever else the machine is doing at that moment (bench_pairs::AlternateChecked: the
// medians qv_ms and posix_ms and the ratio for the alternating pairs, the means qv_mean_ms and
// posix_mean_ms for the "(time)" pairs, whose benchmarks of one side alone are timed seconds apart
// from their baseline). ours() is false when no loopback connection could be made or a reply
// differed; theirs() when a reply differed.
template <class Ours, class Theirs>
void run_paired(benchmark::State& state, Ours ours, Theirs theirs) {
  QVWINSOCKINIT(nullptr);
  bench_pairs::AlternateChecked<std::milli>(state, "qv", "posix", "ms", 1, ours, theirs,
                                            "no loopback connection, or a reply differed from its request",
                                            "the baseline's reply differed from its request");
  QVWINSOCKTERM();
}

void BM_TransferPairedWithPosixEpoll(benchmark::State& state) {
  run_paired(state, qv_transfer_100mb, [] {
    posix_epoll_transfer_100mb();
    return true;
  });
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * kTotal));
}
BENCHMARK(BM_TransferPairedWithPosixEpoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(15);

// 2,000 rounds on a new connection through CQVWINSOCK; false when no connection could be made
// or a reply differed from its request.
bool qv_round_trips() {
  Link<Asker, Echo> link;
  if (!link.ok) return false;
  pump_until(link.client.done);
  return !link.client.mismatch;
}

void BM_QvWinsockRoundTrips(benchmark::State& state) {
  QVWINSOCKINIT(nullptr);
  for (auto _ : state) {
    if (!qv_round_trips()) {
      state.SkipWithError("no loopback connection, or a reply differed from its request");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * kRounds));
  QVWINSOCKTERM();
}
BENCHMARK(BM_QvWinsockRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

// Many short turns (55 of about 30 ms each side): this machine's speed drifts by tens of per
// cent over hundreds of milliseconds, and short turns put both sides of a pair in the same
// moment. The baseline beside itself shows what is left of that drift in each run: with 11
// turns of 10,000 rounds its two sides read up to 3% apart on a quiet machine, with these
// within half a per cent (its counters keep the pair's names: qv_ms is its first side).
void BM_RoundTripsPairedWithPosixEpoll(benchmark::State& state) {
  run_paired(state, qv_round_trips, posix_epoll_round_trips);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kRounds));
}
BENCHMARK(BM_RoundTripsPairedWithPosixEpoll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(55);

void BM_RoundTripsPosixEpollBesideItself(benchmark::State& state) {
  run_paired(state, posix_epoll_round_trips, posix_epoll_round_trips);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kRounds));
}
BENCHMARK(BM_RoundTripsPosixEpollBesideItself)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(55);

}  // namespace

BENCHMARK_MAIN();
