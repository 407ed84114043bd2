// Ours and a baseline timed in turn within one benchmark (header only): every iteration runs
// both, which goes first alternates, and each side reports the median of its own runs. On a
// shared machine two benchmarks timed a minute apart meet other loads and another state of the
// C library's heap and of the page cache; run in turn, both sides meet the same.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench_pairs {

inline double Median(std::vector<double>& v) {
  if (v.empty()) return 0.0;
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Counters ours_name and theirs_name hold the medians in microseconds, "ratio" ours / theirs.
template <typename Ours, typename Theirs>
void Alternate(benchmark::State& state, const std::string& ours_name, const std::string& theirs_name, Ours ours,
               Theirs theirs) {
  using clock = std::chrono::steady_clock;
  std::vector<double> ours_us, theirs_us;
  bool ours_first = true;
  for (auto _ : state) {
    for (int side = 0; side < 2; ++side) {
      const bool run_ours = (side == 0) == ours_first;
      const auto start = clock::now();
      if (run_ours)
        ours();
      else
        theirs();
      const double us = std::chrono::duration<double, std::micro>(clock::now() - start).count();
      (run_ours ? ours_us : theirs_us).push_back(us);
    }
    ours_first = !ours_first;
  }
  const double q = Median(ours_us), t = Median(theirs_us);
  state.counters[ours_name] = q;
  state.counters[theirs_name] = t;
  state.counters["ratio"] = t > 0 ? q / t : 0;
}

}  // namespace bench_pairs
