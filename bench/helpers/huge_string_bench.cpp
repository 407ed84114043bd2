// _HMEMCPY and _HSTRLEN against memcpy and strlen, from one cache line to blocks far above 64 KB.
#include "qvhelpers.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

void BM_HMemCpy(benchmark::State& state) {
  const LONG n = static_cast<LONG>(state.range(0));
  std::string src(static_cast<size_t>(n), 'x'), dst(static_cast<size_t>(n), 'y');
  for (auto _ : state) {
    benchmark::DoNotOptimize(_HMEMCPY(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * n);
}
BENCHMARK(BM_HMemCpy)->Arg(64)->Arg(4096)->Arg(200000);

void BM_Memcpy(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::string src(n, 'x'), dst(n, 'y');
  for (auto _ : state) {
    benchmark::DoNotOptimize(std::memcpy(dst.data(), src.data(), n));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n));
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(4096)->Arg(200000);

void BM_HStrLen(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 't');
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(_HSTRLEN(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_HStrLen)->Arg(16)->Arg(4096)->Arg(200000);

void BM_Strlen(benchmark::State& state) {
  std::string text(static_cast<size_t>(state.range(0)), 't');
  for (auto _ : state) {
    benchmark::DoNotOptimize(text.data());
    benchmark::DoNotOptimize(std::strlen(text.c_str()));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Strlen)->Arg(16)->Arg(4096)->Arg(200000);

}  // namespace
