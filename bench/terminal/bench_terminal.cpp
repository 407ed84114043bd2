// 100,000 screen reads of a 24 x 80 screen (1,920 cells) through ATAPISCRIPTREADSCREEN to the
// stand-in emulator running as a task of the desktop.
#include "asyncterm.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kReads = 100000;
constexpr int kCells = 1920;

HWND emulator() {
  static HWND hwnd = [] {
    static platform::testing::TempDriveRoot root;
    LoadLibrary("ASYNCTERM.DLL");
    // No host is needed to read the screen; the session stays unconnected.
    WinExec("TERMEMU -rows 24 -cols 80 127.0.0.1 9", SW_SHOW);
    HWND found = nullptr;
    for (int i = 0; i < 100000 && !found; ++i) {
      MSG m;
      if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
      platform::testing::run_until_idle();
      found = FindWindow("TelnetClass", nullptr);
    }
    return found;
  }();
  return hwnd;
}

void BM_AsynctermScreenReads(benchmark::State& state) {
  HWND emu = emulator();
  if (!emu) {
    state.SkipWithError("no emulator window");
    return;
  }
  std::string buf(kCells, '\0');
  for (auto _ : state) {
    for (int i = 0; i < kReads; ++i)
      if (ATAPISCRIPTREADSCREEN(emu, 1, 1, buf.data(), kCells) != 0) {
        state.SkipWithError("read refused");
        return;
      }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(state.iterations() * kReads);
}
BENCHMARK(BM_AsynctermScreenReads)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
