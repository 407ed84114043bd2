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

inline double Mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

// The loop both pairings below share: in every iteration ours() and theirs() run in turn, which
// goes first alternating, each timed in Period and divided by per_turn; each side's times and
// each iteration's ratio (the baseline's time over ours) are appended. When a side returns false
// the benchmark is skipped with its message and false returned.
template <typename Period, typename Ours, typename Theirs>
bool TimeInTurn(benchmark::State& state, double per_turn, Ours ours, Theirs theirs, const char* ours_wrong,
                const char* theirs_wrong, std::vector<double>& ours_t, std::vector<double>& theirs_t,
                std::vector<double>& ratios) {
  using clock = std::chrono::steady_clock;
  bool ours_first = true;
  for (auto _ : state) {
    double t[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
      const bool run_ours = (side == 0) == ours_first;
      const auto start = clock::now();
      if (!(run_ours ? ours() : theirs())) {
        state.SkipWithError(run_ours ? ours_wrong : theirs_wrong);
        return false;
      }
      t[run_ours ? 0 : 1] = std::chrono::duration<double, Period>(clock::now() - start).count() / per_turn;
    }
    ours_t.push_back(t[0]);
    theirs_t.push_back(t[1]);
    ratios.push_back(t[0] > 0 ? t[1] / t[0] : 0);
    ours_first = !ours_first;
  }
  return true;
}

// Counters ours_name and theirs_name hold the medians in microseconds, "ratio" ours / theirs.
template <typename Ours, typename Theirs>
void Alternate(benchmark::State& state, const std::string& ours_name, const std::string& theirs_name, Ours ours,
               Theirs theirs) {
  std::vector<double> ours_us, theirs_us, ratios;
  TimeInTurn<std::micro>(
      state, 1, [&] { ours(); return true; }, [&] { theirs(); return true; }, "", "", ours_us, theirs_us, ratios);
  const double q = Median(ours_us), t = Median(theirs_us);
  state.counters[ours_name] = q;
  state.counters[theirs_name] = t;
  state.counters["ratio"] = t > 0 ? q / t : 0;
}

// Ours and a baseline in turn that each check their own answer: ours() and theirs() return false
// when it was wrong (the benchmark is then skipped with ours_wrong or theirs_wrong, and false
// returned). Each turn is timed in Period (std::milli, std::micro) and divided by per_turn (the
// rounds one call makes). Counters, for unit "ms" and names "qv", "posix": qv_ms and posix_ms
// the medians of each side's turns, qv_mean_ms and posix_mean_ms their means (which count a turn
// the machine held up), and ratio the median of the iterations' ratios, the baseline's time over
// ours (throughput relative to it), so one held-up turn does not move it.
template <typename Period, typename Ours, typename Theirs>
bool AlternateChecked(benchmark::State& state, const std::string& ours_name, const std::string& theirs_name,
                      const std::string& unit, double per_turn, Ours ours, Theirs theirs, const char* ours_wrong,
                      const char* theirs_wrong) {
  std::vector<double> ours_t, theirs_t, ratios;
  if (!TimeInTurn<Period>(state, per_turn, ours, theirs, ours_wrong, theirs_wrong, ours_t, theirs_t, ratios))
    return false;
  state.counters[ours_name + "_" + unit] = Median(ours_t);
  state.counters[theirs_name + "_" + unit] = Median(theirs_t);
  state.counters[ours_name + "_mean_" + unit] = Mean(ours_t);
  state.counters[theirs_name + "_mean_" + unit] = Mean(theirs_t);
  state.counters["ratio"] = Median(ratios);
  return true;
}

// The same part of a workload for both sides of an iteration, a further part in the next:
// TimeInTurn calls each side once an iteration, so the slice moves on at every second call.
// Short turns over parts of a workload keep both sides of a pair in the same moment of the
// machine.
class TurnSlices {
 public:
  // items split into slices of size each; items beyond the last whole slice are never taken.
  TurnSlices(size_t items, size_t size) : size_(size), slices_(size ? items / size : 0) {}
  // Calls take(i) for each item i of this call's slice; false as soon as one take is false.
  template <typename Take>
  bool TakeNext(Take take) {
    const size_t first = slices_ ? (calls_++ / 2) % slices_ * size_ : 0;
    for (size_t i = first; i < first + size_; ++i) {
      if (!take(i)) return false;
    }
    return true;
  }

 private:
  size_t size_, slices_, calls_ = 0;
};

}  // namespace bench_pairs
