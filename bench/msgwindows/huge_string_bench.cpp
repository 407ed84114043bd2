// CHugeString against std::string on the same texts: copy, Find of a word near the end (also on
// a text that may hold a NUL), Mid of the middle half and concatenation of two halves,
// on 1 to 64 MB. Each pair is checked to give the same answer before it is timed.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "msgcontent/huge_string.h"

namespace {

// Lines of message text with the needle only at the end.
const std::string& text(size_t bytes) {
  static std::string cache;
  if (cache.size() != bytes) {
    cache.clear();
    cache.reserve(bytes + 64);
    for (int i = 0; cache.size() < bytes; ++i) cache += "Line " + std::to_string(i) + " of the quoted original text.\r\n";
    cache.resize(bytes - 8);
    cache += "NEEDLE\r\n";
  }
  return cache;
}

void check(bool same, const char* what) {
  if (!same) {
    std::fprintf(stderr, "%s: CHugeString and std::string disagree\n", what);
    std::abort();
  }
}

size_t bytes_of(const benchmark::State& state) { return static_cast<size_t>(state.range(0)) << 20; }

bool same(const CHugeString& h, const std::string& s) {
  return static_cast<size_t>(h.GetLength()) == s.size() && s.compare(0, s.size(), h.c_str(), s.size()) == 0;
}

void BM_HugeCopy(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString src(t.c_str());
  check(same(CHugeString(src), t), "copy");
  for (auto _ : state) {
    CHugeString c(src);
    benchmark::DoNotOptimize(c.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
void BM_StdCopy(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  for (auto _ : state) {
    std::string c(t);
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_HugeFind(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  check(static_cast<size_t>(h.Find("NEEDLE")) == t.find("NEEDLE"), "find");
  for (auto _ : state) benchmark::DoNotOptimize(h.Find("NEEDLE"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
// The same search on a string whose caller has had its buffer (GetBuffer without a release):
// any byte may stand in it, so the search must stop at its first NUL (strchr for the first
// byte, strncmp for the rest, in one pass) instead of running over the known length.
void BM_HugeFindMeasured(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  h.GetBuffer(h.GetLength());
  check(static_cast<size_t>(h.Find("NEEDLE")) == t.find("NEEDLE"), "find measured");
  for (auto _ : state) benchmark::DoNotOptimize(h.Find("NEEDLE"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
void BM_StdFind(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  for (auto _ : state) benchmark::DoNotOptimize(t.find("NEEDLE"));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

void BM_HugeMid(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  const LONG n = static_cast<LONG>(t.size());
  check(same(h.Mid(n / 4, n / 2), t.substr(t.size() / 4, t.size() / 2)), "mid");
  for (auto _ : state) {
    CHugeString m = h.Mid(n / 4, n / 2);
    benchmark::DoNotOptimize(m.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() / 2));
}
void BM_StdMid(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  for (auto _ : state) {
    std::string m = t.substr(t.size() / 4, t.size() / 2);
    benchmark::DoNotOptimize(m.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size() / 2));
}

void BM_HugeConcat(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString a(t.substr(0, t.size() / 2).c_str()), b(t.substr(t.size() / 2).c_str());
  check(same(a + b, t), "concat");
  for (auto _ : state) {
    CHugeString c = a + b;
    benchmark::DoNotOptimize(c.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}
void BM_StdConcat(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  std::string a = t.substr(0, t.size() / 2), b = t.substr(t.size() / 2);
  for (auto _ : state) {
    std::string c = a + b;
    benchmark::DoNotOptimize(c.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.size()));
}

#define SIZES RangeMultiplier(8)->Range(1, 64)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_HugeCopy)->SIZES;
BENCHMARK(BM_StdCopy)->SIZES;
BENCHMARK(BM_HugeFind)->SIZES;
BENCHMARK(BM_HugeFindMeasured)->SIZES;
BENCHMARK(BM_StdFind)->SIZES;
BENCHMARK(BM_HugeMid)->SIZES;
BENCHMARK(BM_StdMid)->SIZES;
BENCHMARK(BM_HugeConcat)->SIZES;
BENCHMARK(BM_StdConcat)->SIZES;

}  // namespace
BENCHMARK_MAIN();
