// QV_MALLOC/QV_FREE of mixed small sizes against plain malloc/free and calloc/free.
#include "qvhelpers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Sizes of strings, records and list nodes: 8 to 519 bytes, in a fixed pseudo-random order.
const std::vector<uint32_t>& sizes() {
  static const std::vector<uint32_t> s = [] {
    std::vector<uint32_t> v;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
      x = x * 1103515245u + 12345u;
      v.push_back(8 + (x >> 8) % 512);
    }
    return v;
  }();
  return s;
}

// Keeps 1024 blocks alive and replaces one per step, so frees and allocations interleave.
template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
  const auto& sz = sizes();
  std::vector<void*> live(1024, nullptr);
  size_t i = 0;
  for (auto _ : state) {
    void*& slot = live[i & 1023];
    if (slot != nullptr) release(slot);
    slot = alloc(sz[i & 4095]);
    benchmark::DoNotOptimize(slot);
    ++i;
  }
  for (void* p : live) {
    if (p != nullptr) release(p);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

void BM_QvMallocFree(benchmark::State& state) {
  churn(state, [](uint32_t n) { return QV_MALLOC(static_cast<LONG>(n)); }, [](void* p) { QV_FREE(p); });
}
BENCHMARK(BM_QvMallocFree);

void BM_MallocFree(benchmark::State& state) {
  churn(state, [](uint32_t n) { return std::malloc(n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_MallocFree);

void BM_CallocFree(benchmark::State& state) {
  churn(state, [](uint32_t n) { return std::calloc(1, n); }, [](void* p) { std::free(p); });
}
BENCHMARK(BM_CallocFree);

}  // namespace
