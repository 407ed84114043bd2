// CHugeString against std::string on the same texts: copy, Find of a word near the end (also on
// a text that may hold a NUL), Mid of the middle half and concatenation of two halves,
// on 1 to 64 MB. Each pair is checked to give the same answer before it is timed.
//
// Both sides run in every iteration, in turn, and each reports the median of its own runs
// (bench/common/alternating.h): the figures are memory-bound, and timed a minute apart they
// would meet another state of the C library's heap (whether a freed block of that size is
// still mapped, or must fault in again).
// Each side works on its own copy of the text, made at the same moment, and allocates its
// result afresh and frees it within its own timing. From 2 MB on the two sides' memory differs:
// CHugeString's texts are mappings in 2 MB pages that it keeps for the next text of their size,
// std::string's come from the C library in 4 KB pages (from its heap, or mapped afresh each time
// from 32 MB).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "alternating.h"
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

// Ours and the baseline in turn; counters qv_us and std_us are the medians of their runs.
template <typename Ours, typename Theirs>
void paired(benchmark::State& state, size_t bytes, Ours ours, Theirs theirs) {
  bench_pairs::Alternate(state, "qv_us", "std_us", ours, theirs);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 2 * bytes));
}

void BM_CopyPaired(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString src(t.c_str());
  const std::string s(t);
  check(same(CHugeString(src), t), "copy");
  paired(
      state, t.size(),
      [&] {
        CHugeString c(src);
        benchmark::DoNotOptimize(c.c_str());
      },
      [&] {
        std::string c(s);
        benchmark::DoNotOptimize(c.data());
      });
}

void BM_FindPaired(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  const std::string s(t);
  check(static_cast<size_t>(h.Find("NEEDLE")) == t.find("NEEDLE"), "find");
  paired(
      state, t.size(), [&] { benchmark::DoNotOptimize(h.Find("NEEDLE")); },
      [&] { benchmark::DoNotOptimize(s.find("NEEDLE")); });
}

// The same search on a string whose caller has had its buffer (GetBuffer without a release):
// any byte may stand in it, so the search must stop at its first NUL (strchr for the first
// byte, strncmp for the rest, in one pass) instead of running over the known length.
void BM_FindMeasuredPaired(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  h.GetBuffer(h.GetLength());
  const std::string s(t);
  check(static_cast<size_t>(h.Find("NEEDLE")) == t.find("NEEDLE"), "find measured");
  paired(
      state, t.size(), [&] { benchmark::DoNotOptimize(h.Find("NEEDLE")); },
      [&] { benchmark::DoNotOptimize(s.find("NEEDLE")); });
}

void BM_MidPaired(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  CHugeString h(t.c_str());
  const std::string s(t);
  const LONG n = static_cast<LONG>(t.size());
  check(same(h.Mid(n / 4, n / 2), t.substr(t.size() / 4, t.size() / 2)), "mid");
  paired(
      state, t.size() / 2,
      [&] {
        CHugeString m = h.Mid(n / 4, n / 2);
        benchmark::DoNotOptimize(m.c_str());
      },
      [&] {
        std::string m = s.substr(s.size() / 4, s.size() / 2);
        benchmark::DoNotOptimize(m.data());
      });
}

// std::string's a + b copies a into a block of a's size and then grows it for b (a second
// copy of a); the baseline here reserves the whole length first and copies each half once,
// as operator+ of CHugeString does.
std::string joined(const std::string& a, const std::string& b) {
  std::string c;
  c.reserve(a.size() + b.size());
  c.append(a);
  c.append(b);
  return c;
}

void BM_ConcatPaired(benchmark::State& state) {
  const std::string& t = text(bytes_of(state));
  const std::string sa = t.substr(0, t.size() / 2), sb = t.substr(t.size() / 2);
  CHugeString a(sa.c_str()), b(sb.c_str());
  check(same(a + b, t), "concat");
  check(joined(sa, sb) == t, "concat baseline");
  paired(
      state, t.size(),
      [&] {
        CHugeString c = a + b;
        benchmark::DoNotOptimize(c.c_str());
      },
      [&] {
        std::string c = joined(sa, sb);
        benchmark::DoNotOptimize(c.data());
      });
}

#define SIZES RangeMultiplier(8)->Range(1, 64)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_CopyPaired)->SIZES;
BENCHMARK(BM_FindPaired)->SIZES;
BENCHMARK(BM_FindMeasuredPaired)->SIZES;
BENCHMARK(BM_MidPaired)->SIZES;
BENCHMARK(BM_ConcatPaired)->SIZES;

}  // namespace
BENCHMARK_MAIN();
