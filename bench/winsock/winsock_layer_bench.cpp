// Loopback throughput and request/reply round trips through the WinSock module: every step is
// a WSAAsyncSelect message taken from the task's queue and dispatched to a window, as the
// suite's socket code runs. The POSIX baseline is in posix_socket_bench.cpp.
#include <winsock.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

constexpr UINT WM_SOCKET = WM_USER + 1;
constexpr int kChunk = 64 * 1024;

std::map<HWND, std::function<void(SOCKET, WORD, WORD)>>& handlers() {
  static std::map<HWND, std::function<void(SOCKET, WORD, WORD)>> h;
  return h;
}

LRESULT bench_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_SOCKET) {
    auto it = handlers().find(hwnd);
    if (it != handlers().end()) it->second(static_cast<SOCKET>(wp), LOWORD(lp), HIWORD(lp));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wp, lp);
}

HWND make_window(std::function<void(SOCKET, WORD, WORD)> fn) {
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
  handlers()[h] = std::move(fn);
  return h;
}

void pump_until(const std::function<bool()>& done) {
  MSG m;
  while (!done()) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else {
      WaitMessage();
    }
  }
}

// A connected pair, both ends selected on their own window.
struct Pair {
  SOCKET client = INVALID_SOCKET;
  SOCKET server = INVALID_SOCKET;
  HWND client_wnd = nullptr;
  HWND server_wnd = nullptr;
  std::function<void(WORD)> on_client;
  std::function<void(WORD)> on_server;

  Pair() {
    WSADATA d;
    WSAStartup(0x0101, &d);
    client_wnd = make_window([this](SOCKET, WORD ev, WORD) {
      if (on_client) on_client(ev);
    });
    SOCKET l = INVALID_SOCKET;
    server_wnd = make_window([this, &l](SOCKET, WORD ev, WORD) {
      if (ev == FD_ACCEPT && server == INVALID_SOCKET) {
        server = accept(l, nullptr, nullptr);
      } else if (on_server) {
        on_server(ev);
      }
    });
    l = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(l, 1);
    int len = sizeof a;
    getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    WSAAsyncSelect(l, server_wnd, WM_SOCKET, FD_ACCEPT | FD_READ | FD_WRITE | FD_CLOSE);
    client = socket(AF_INET, SOCK_STREAM, 0);
    bool connected = false;
    on_client = [&connected](WORD ev) { connected = connected || ev == FD_CONNECT; };
    WSAAsyncSelect(client, client_wnd, WM_SOCKET, FD_CONNECT | FD_READ | FD_WRITE | FD_CLOSE);
    connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    pump_until([&] { return connected && server != INVALID_SOCKET; });
    closesocket(l);
    on_client = nullptr;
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
    handlers().erase(client_wnd);
    handlers().erase(server_wnd);
    DestroyWindow(client_wnd);
    DestroyWindow(server_wnd);
    WSACleanup();
  }
};

void BM_WinsockLoopbackThroughput(benchmark::State& state) {
  const size_t per_iteration = static_cast<size_t>(state.range(0));
  Pair p;
  std::vector<char> out(kChunk, 'x'), in(kChunk);
  size_t to_send = 0, received = 0;
  auto write_some = [&] {
    while (to_send > 0) {
      int n = send(p.client, out.data(), static_cast<int>(std::min<size_t>(to_send, kChunk)), 0);
      if (n == SOCKET_ERROR) break;  // would block: FD_WRITE comes when there is room
      to_send -= static_cast<size_t>(n);
    }
  };
  p.on_client = [&](WORD ev) {
    if (ev == FD_WRITE) write_some();
  };
  p.on_server = [&](WORD ev) {
    if (ev != FD_READ) return;
    int n = recv(p.server, in.data(), kChunk, 0);
    if (n > 0) received += static_cast<size_t>(n);
  };
  for (auto _ : state) {
    to_send = per_iteration;
    received = 0;
    write_some();
    pump_until([&] { return received >= per_iteration; });
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * per_iteration));
}
BENCHMARK(BM_WinsockLoopbackThroughput)->Arg(4 << 20)->Unit(benchmark::kMillisecond);

void BM_WinsockRoundTrip(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  Pair p;
  std::vector<char> request(static_cast<size_t>(size), 'q'), buf(static_cast<size_t>(size));
  int back = 0;
  p.on_server = [&](WORD ev) {
    if (ev != FD_READ) return;
    int n = recv(p.server, buf.data(), size, 0);
    if (n > 0) send(p.server, buf.data(), n, 0);
  };
  p.on_client = [&](WORD ev) {
    if (ev != FD_READ) return;
    int n = recv(p.client, buf.data(), size, 0);
    if (n > 0) back += n;
  };
  for (auto _ : state) {
    back = 0;
    send(p.client, request.data(), size, 0);
    pump_until([&] { return back >= size; });
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WinsockRoundTrip)->Arg(32)->Arg(1024)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
