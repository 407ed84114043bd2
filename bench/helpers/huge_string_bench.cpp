// _HMEMCPY and _HSTRLEN against memcpy and strlen, from 16 bytes to blocks far above 64 KB.
// The separate benchmarks time each side on its own; the paired ones time both in every
// iteration, alternating which goes first, so both see the same moment of a loaded machine.
// The calls are written as any caller writes them (the header's inline roads on our side); the
// exported pairs time the functions reached through their addresses.
#include "qvhelpers.h"

#include "alternating.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

void sizes(benchmark::internal::Benchmark* b) {
  for (long n : {16L, 64L, 256L, 1024L, 4096L, 16384L, 65536L, 200000L}) b->Arg(n);
}

void BM_HMemCpy(benchmark::State& state) {
  const LONG n = static_cast<LONG>(state.range(0));
  std::string src(static_cast<size_t>(n), 'x'), dst(static_cast<size_t>(n), 'y');
  for (auto _ : state) {
    benchmark::DoNotOptimize(_HMEMCPY(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  if (dst != src) state.SkipWithError("_HMEMCPY copied wrong bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_HMemCpy)->Apply(sizes);

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string src(n, 'x'), dst(n, 'y');
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcpy(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  if (dst != src) state.SkipWithError("memcpy copied wrong bytes");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Memcpy)->Apply(sizes);

void BM_HStrLen(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 't');
  if (_HSTRLEN(text.c_str()) != static_cast<LONG>(text.size())) state.SkipWithError("_HSTRLEN gave a wrong length");
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(_HSTRLEN(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HStrLen)->Apply(sizes);

void BM_Strlen(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 't');
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(std::strlen(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Strlen)->Apply(sizes);

// One side's batch of calls, out of line and at a 64-byte boundary, so both sides' loops lie
// alike in the instruction fetch windows: with the loops inlined where they fell, where the
// compiler happened to place each changed short calls' speed by 10% either way.
template <typename Call>
__attribute__((noinline, aligned(64))) void run_batch(int batch, const Call& call) {
  for (int i = 0; i < batch; ++i) call();
}

// Both sides in every iteration: a batch of calls of each (about 256 KB of work, a few
// microseconds, so the clock's own cost stays under 1 % of a batch), in turn. Each side reports
// the median of its batches: on a loaded machine a batch that lost the processor to another
// task takes milliseconds, and a sum would give that time to whichever side it fell on.
template <typename Ours, typename Theirs>
void paired(benchmark::State& state, size_t n, Ours ours, Theirs theirs) {
  using clock = std::chrono::steady_clock;
  const int batch = static_cast<int>(std::max<size_t>(4, 262144 / n));
  std::vector<double> ours_ns, theirs_ns;
  bool ours_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool run_ours = (side == 0) == ours_first;
      auto start = clock::now();
      if (run_ours) {
        run_batch(batch, ours);
      } else {
        run_batch(batch, theirs);
      }
      benchmark::ClobberMemory();
      (run_ours ? ours_ns : theirs_ns).push_back(std::chrono::duration<double, std::nano>(clock::now() - start).count());
    }
    ours_first = !ours_first;
  }
  const double q = bench_pairs::Median(ours_ns) / batch, t = bench_pairs::Median(theirs_ns) / batch;
  state.counters["qv_ns"] = q;
  state.counters["libc_ns"] = t;
  state.counters["ratio"] = t > 0 ? q / t : 0;
}

void BM_HMemCpyPairedWithMemcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string src(n, 'x'), dst(n, 'y'), want(n, 'y');
  for (size_t i = 0; i < n; ++i) src[i] = static_cast<char>('a' + i % 23);
  _HMEMCPY(dst.data(), src.data(), static_cast<LONG>(n));
  std::memcpy(want.data(), src.data(), n);
  if (dst != want) state.SkipWithError("_HMEMCPY and memcpy disagree");
  paired(
      state, n, [&] { benchmark::DoNotOptimize(_HMEMCPY(dst.data(), src.data(), static_cast<LONG>(n))); },
      [&] { benchmark::DoNotOptimize(std::memcpy(dst.data(), src.data(), n)); });
}
BENCHMARK(BM_HMemCpyPairedWithMemcpy)->Apply(sizes);

void BM_HStrLenPairedWithStrlen(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string text(n, 't');
  if (_HSTRLEN(text.c_str()) != static_cast<LONG>(std::strlen(text.c_str())))
    state.SkipWithError("_HSTRLEN and strlen disagree");
  paired(
      state, n,
      [&] {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(_HSTRLEN(text.c_str()));
      },
      [&] {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(std::strlen(text.c_str()));
      });
}
BENCHMARK(BM_HStrLenPairedWithStrlen)->Apply(sizes);

// The exported functions themselves, as a caller reaches them through their address (a module's
// table, GetProcAddress), beside the C library's functions reached the same way: each side one
// call through a pointer the compiler cannot see through.
template <typename Fn>
Fn opaque(Fn fn) {
  benchmark::DoNotOptimize(fn);
  return fn;
}

void BM_HMemCpyExportedPaired(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string src(n, 'x'), dst(n, 'y'), want(n, 'y');
  for (size_t i = 0; i < n; ++i) src[i] = static_cast<char>('a' + i % 23);
  LPVOID (*ours)(LPVOID, LPCVOID, LONG) = opaque(&_HMEMCPY);
  void* (*theirs)(void*, const void*, size_t) = opaque(&std::memcpy);
  ours(dst.data(), src.data(), static_cast<LONG>(n));
  theirs(want.data(), src.data(), n);
  if (dst != want) state.SkipWithError("_HMEMCPY and memcpy disagree");
  paired(
      state, n, [&] { benchmark::DoNotOptimize(ours(dst.data(), src.data(), static_cast<LONG>(n))); },
      [&] { benchmark::DoNotOptimize(theirs(dst.data(), src.data(), n)); });
}
BENCHMARK(BM_HMemCpyExportedPaired)->Apply(sizes);

void BM_HStrLenExportedPaired(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string text(n, 't');
  LONG (*ours)(LPCSTR) = opaque(&_HSTRLEN);
  size_t (*theirs)(const char*) = opaque(&std::strlen);
  if (ours(text.c_str()) != static_cast<LONG>(theirs(text.c_str()))) state.SkipWithError("_HSTRLEN and strlen disagree");
  paired(
      state, n,
      [&] {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(ours(text.c_str()));
      },
      [&] {
        benchmark::DoNotOptimize(text.data());
        benchmark::DoNotOptimize(theirs(text.c_str()));
      });
}
BENCHMARK(BM_HStrLenExportedPaired)->Apply(sizes);

}  // namespace
