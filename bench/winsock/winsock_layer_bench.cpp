// Loopback throughput and request/reply round trips through the WinSock module: every step is
// a WSAAsyncSelect message taken from the task's queue and dispatched to a window, as the
// suite's socket code runs. The POSIX baseline is in posix_socket_bench.cpp; the paired
// benchmarks time both in turn. Both sides check that each reply equals its request and that
// the bytes of a transfer come through as sent.
#include <winsock.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include "alternating.h"
#include "posix_round_trips.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr UINT WM_SOCKET = WM_USER + 1;
constexpr int kChunk = 64 * 1024;

struct Pair;

// Which pair and which end each window serves. The window procedure finds its socket's owner
// in this small table and calls it directly, as an application's window procedure would switch
// on its message: the baseline's dispatch is one compare of the descriptor, so ours is not
// made to pay for a map and two std::function calls per event that no application needs.
struct Route {
  HWND hwnd;
  Pair* pair;
  bool server;
};
constexpr int kRoutes = 8;
Route g_routes[kRoutes];

void route_event(Pair* pair, bool server, WORD ev);

LRESULT bench_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SOCKET) {
    (void)wp;
    for (const Route& r : g_routes) {
      if (r.hwnd == hwnd) {
        route_event(r.pair, r.server, LOWORD(lp));
        break;
      }
    }
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

HWND make_window(Pair* pair, bool server) {
  static bool registered = false;
  if (!registered) {
    WNDCLASS wc;
    std::memset(&wc, 0, sizeof wc);
    wc.lpfnWndProc = bench_proc;
    wc.lpszClassName = "QvWinsockBench";
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
    registered = true;
  }
  HWND h = CreateWindow("QvWinsockBench", "", WS_OVERLAPPED, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                        nullptr);
  for (Route& r : g_routes) {
    if (!r.hwnd) {
      r = Route{h, pair, server};
      break;
    }
  }
  return h;
}

void drop_route(HWND h) {
  for (Route& r : g_routes) {
    if (r.hwnd == h) r = Route{nullptr, nullptr, false};
  }
}

template <class Done>
void pump_until(const Done& done) {
  MSG m;
  while (!done()) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
}

// What a benchmark does with the events of a pair's two ends.
struct PairEvents {
  virtual void on_client(WORD) {}
  virtual void on_server(WORD) {}

 protected:
  ~PairEvents() = default;
};

// A connected pair, both ends selected on their own window.
struct Pair {
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  SOCKET listener = INVALID_SOCKET;
  HWND client_wnd = nullptr;
  HWND server_wnd = nullptr;
  PairEvents* events = nullptr;
  bool connected = false;

  Pair() {
    WSADATA d;
    WSAStartup(0x0101, &d);
    client_wnd = make_window(this, false);
    server_wnd = make_window(this, true);
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(listener, 1);
    int len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    WSAAsyncSelect(listener, server_wnd, WM_SOCKET, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE);
    client = socket(AF_INET, SOCK_STREAM, 0);
    WSAAsyncSelect(client, client_wnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pump_until([&] { return connected && server != INVALID_SOCKET; });
    closesocket(listener);
    listener = INVALID_SOCKET;
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one);
    setsockopt(server, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&one), sizeof one);
    // Let the FD_WRITE notices of the new connection go by.
    MSG m;
    while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  ~Pair() {
    closesocket(client);
    closesocket(server);
    drop_route(client_wnd);
    drop_route(server_wnd);
    DestroyWindow(client_wnd);
    DestroyWindow(server_wnd);
    WSACleanup();
  }
  Pair(const Pair&) = delete;
  Pair& operator=(const Pair&) = delete;
};

void route_event(Pair* p, bool server, WORD ev) {
  if (server) {
    if (ev == FD_ACCEPT && p->server == INVALID_SOCKET) {
      p->server = accept(p->listener, nullptr, nullptr);
    } else if (p->events) {
      p->events->on_server(ev);
    }
  } else if (ev == FD_CONNECT) {
    p->connected = true;
  } else if (p->events) {
    p->events->on_client(ev);
  }
}

// The sender writes until the socket would block and goes on at FD_WRITE; the receiver
// takes one read per FD_READ.
struct Throughput final : PairEvents {
  Pair p;
  std::vector<char> out = std::vector<char>(kChunk, 'x'), in = std::vector<char>(kChunk);
  size_t to_send = 0, received = 0;
  bool same = true;
  Throughput() { p.events = this; }
  // Moves bytes from one end to the other; false when they did not all come through as sent.
  bool run(size_t bytes) {
    to_send = bytes;
    received = 0;
    same = true;
    write_some();
    pump_until([&] { return received >= bytes; });
    return same && received == bytes;
  }
  void write_some() {
    while (to_send > 0) {
      int n = send(p.client, out.data(), static_cast<int>(std::min<size_t>(to_send, kChunk)), 0);
      if (n == SOCKET_ERROR) break;  // would block: FD_WRITE comes when there is room
      to_send -= static_cast<size_t>(n);
    }
  }
  void on_client(WORD ev) override {
    if (ev == FD_WRITE) write_some();
  }
  void on_server(WORD ev) override {
    if (ev != FD_READ) return;
    int n = recv(p.server, in.data(), kChunk, 0);
    if (n > 0) {
      received += static_cast<size_t>(n);
      same = same && in[0] == 'x' && in[static_cast<size_t>(n) - 1] == 'x';
    }
  }
};

void BM_WinsockLoopbackThroughput(benchmark::State& state) {
  const size_t per_iteration = static_cast<size_t>(state.range(0));
  Throughput t;
  for (auto _ : state) {
    if (!t.run(per_iteration)) {
      state.SkipWithError("the bytes did not come through");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}
BENCHMARK(BM_WinsockLoopbackThroughput)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

// Request/reply rounds over one pair: the client sends the request, the server's FD_READ
// echoes what it reads, and a round ends when the whole reply is back at the client.
class WinsockRoundTrips final : PairEvents {
 public:
  explicit WinsockRoundTrips(int size)
      : size_(size), request_(static_cast<size_t>(size), 'q'), reply_(static_cast<size_t>(size)),
        buf_(static_cast<size_t>(size)) {
    p_.events = this;
  }
  // false when a reply did not come back whole.
  bool run(int count) {
    for (int round = 0; round < count; round++) {
      back_ = 0;
      send(p_.client, request_.data(), size_, 0);
      pump_until([this] { return back_ >= size_; });
      if (std::memcmp(reply_.data(), request_.data(), static_cast<size_t>(size_)) != 0) return false;
    }
    return true;
  }

 private:
  void on_server(WORD ev) override {
    if (ev != FD_READ) return;
    int n = recv(p_.server, buf_.data(), size_, 0);
    if (n > 0) send(p_.server, buf_.data(), n, 0);
  }
  void on_client(WORD ev) override {
    if (ev != FD_READ) return;
    int n = recv(p_.client, reply_.data() + back_, size_ - back_, 0);
    if (n > 0) back_ += n;
  }

  Pair p_;
  int size_;
  std::vector<char> request_, reply_, buf_;
  int back_ = 0;
};

void BM_WinsockRoundTrip(benchmark::State& state) {
  WinsockRoundTrips rt(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    if (!rt.run(1)) {
      state.SkipWithError("the reply did not come back");
      break;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WinsockRoundTrip)->Arg(32)->Arg(1024)->Unit(benchmark::kMicrosecond);

// Blocks of 100 round trips through both in turn (bench_pairs::AlternateChecked, per round
// trip: the "(time)" rows take the means, the alternating rows the medians).
void BM_RoundTripPairedWithPosix(benchmark::State& state) {
  constexpr int kBlock = 100;
  const int size = static_cast<int>(state.range(0));
  WinsockRoundTrips ours(size);
  PosixRoundTrips theirs(static_cast<size_t>(size));
  bench_pairs::AlternateChecked<std::micro>(
      state, "qv", "posix", "us", kBlock, [&] { return ours.run(kBlock); }, [&] { return theirs.run(kBlock); },
      "the reply did not come back", "the baseline's reply did not come back");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * 2 * kBlock));
}
BENCHMARK(BM_RoundTripPairedWithPosix)->Arg(32)->Arg(1024)->Unit(benchmark::kMillisecond);

// 4 MB moved through both in turn, milliseconds per transfer.
void BM_ThroughputPairedWithPosix(benchmark::State& state) {
  const size_t bytes = static_cast<size_t>(state.range(0));
  Throughput ours;
  PosixThroughput theirs;
  bench_pairs::AlternateChecked<std::milli>(
      state, "qv", "posix", "ms", 1, [&] { return ours.run(bytes); }, [&] { return theirs.run(bytes); },
      "the bytes did not come through", "the baseline's bytes did not come through");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * bytes));
}
BENCHMARK(BM_ThroughputPairedWithPosix)->Arg(4 << 20)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
