// Message throughput of the window manager against a direct call of the window procedure. The
// same-task pair checks that every message reached the procedure (its count) on both sides.
#include <benchmark/benchmark.h>
#include <platform/sched.h>
#include <windows.h>

#include <atomic>

namespace {

constexpr UINT WM_BENCH = WM_USER + 1;
constexpr UINT WM_BOUNCE = WM_USER + 2;

long g_count = 0;
HWND g_peer = nullptr;

LRESULT CALLBACK count_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_BENCH) {
    g_count += static_cast<long>(wp);
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

// The peer task answers each WM_BOUNCE by posting one back to the sender's window.
LRESULT CALLBACK bounce_proc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_BOUNCE) {
    PostMessage(reinterpret_cast<HWND>(lp), WM_BOUNCE, wp, reinterpret_cast<LPARAM>(h));
    return 0;
  }
  return DefWindowProc(h, msg, wp, lp);
}

HWND make(const char* cls, WNDPROC proc) {
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, cls, &wc)) {
    wc.lpfnWndProc = proc;
    wc.lpszClassName = cls;
    RegisterClass(&wc);
  }
  return CreateWindow(cls, "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

void BM_DirectCall(benchmark::State& state) {
  HWND h = make("BenchCount", count_proc);
  WNDPROC proc = count_proc;
  benchmark::DoNotOptimize(proc);
  const long before = g_count;
  for (auto _ : state) {
    proc(h, WM_BENCH, 1, 0);
    benchmark::ClobberMemory();
  }
  if (g_count - before != static_cast<long>(state.iterations())) state.SkipWithError("calls lost");
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(h);
}
BENCHMARK(BM_DirectCall);

void BM_SendMessageSameTask(benchmark::State& state) {
  HWND h = make("BenchCount", count_proc);
  const long before = g_count;
  for (auto _ : state) SendMessage(h, WM_BENCH, 1, 0);
  if (g_count - before != static_cast<long>(state.iterations())) state.SkipWithError("messages lost");
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(h);
}
BENCHMARK(BM_SendMessageSameTask);

void BM_PostAndDispatchOneTask(benchmark::State& state) {
  HWND h = make("BenchCount", count_proc);
  MSG m;
  for (auto _ : state) {
    PostMessage(h, WM_BENCH, 1, 0);
    GetMessage(&m, nullptr, 0, 0);
    DispatchMessage(&m);
  }
  state.SetItemsProcessed(state.iterations());
  DestroyWindow(h);
}
BENCHMARK(BM_PostAndDispatchOneTask);

void BM_PingPongTwoTasks(benchmark::State& state) {
  HWND mine = make("BenchBounce", bounce_proc);
  g_peer = nullptr;
  platform::Task* peer = platform::start_task(
      [] {
        g_peer = make("BenchBounce", bounce_proc);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
      },
      nullptr, "bench-peer");
  MSG m;
  while (!g_peer) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  for (auto _ : state) {
    // One round trip: our post wakes the peer, its post wakes us.
    PostMessage(g_peer, WM_BOUNCE, 1, reinterpret_cast<LPARAM>(mine));
    GetMessage(&m, nullptr, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  HTASK ht = platform::task_handle(peer);
  PostAppMessage(ht, WM_QUIT, 0, 0);
  while (IsTask(ht)) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  DestroyWindow(mine);
}
BENCHMARK(BM_PingPongTwoTasks)->UseRealTime();

void BM_SendMessageAcrossTasks(benchmark::State& state) {
  g_peer = nullptr;
  platform::Task* peer = platform::start_task(
      [] {
        g_peer = make("BenchCount", count_proc);
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
      },
      nullptr, "bench-receiver");
  MSG m;
  while (!g_peer) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
  for (auto _ : state) SendMessage(g_peer, WM_BENCH, 1, 0);
  state.SetItemsProcessed(state.iterations());
  HTASK ht = platform::task_handle(peer);
  PostAppMessage(ht, WM_QUIT, 0, 0);
  while (IsTask(ht)) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
}
BENCHMARK(BM_SendMessageAcrossTasks)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
