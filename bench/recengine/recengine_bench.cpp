// RECORDSENGINE::SORT over 100,000 records of 120 bytes with five columns, by the 20-byte
// "String" column and by the "DWord" column, each beside std::stable_sort of the same keys extracted into a vector in the same
// run. Before timing, both orders are checked to be the same.
#include <qvcontrols/qvcontrols.h>

#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int kRecords = 100000;
constexpr unsigned kLength = 120;
constexpr unsigned kKeyOffset = 4;  // after a 4-byte DWord column
constexpr unsigned kKeyLength = 20;

struct Fixture {
  platform::testing::TempDriveRoot root;
  std::vector<char> records;
  std::unique_ptr<RECDRAWENGINE> draw;
  VHEADER header{nullptr, nullptr, 0};

  Fixture() : records(static_cast<size_t>(kRecords) * kLength, 0) {
    std::filesystem::create_directories(root.host("c/temp"));
    setenv("TEMP", "C:\\TEMP", 1);
    std::mt19937 rng(42);
    for (int i = 0; i < kRecords; ++i) {
      char* r = &records[static_cast<size_t>(i) * kLength];
      uint32_t n = rng();
      std::memcpy(r, &n, 4);
      // Few distinct keys, so stability matters: the DWord after the key tells them apart.
      snprintf(r + kKeyOffset, kKeyLength, "key%05u", static_cast<unsigned>(rng() % 20000));
      std::memcpy(r + kKeyOffset + kKeyLength, &i, 4);
      // The last column's values are all different, so the untimed sort by it before each
      // timed sort leaves the records in an order unrelated to either key.
      snprintf(r + 100, 20, "m%08u", static_cast<unsigned>(rng()));
    }
    draw = std::make_unique<RECDRAWENGINE>(0);
    for (int id = 1; id <= 5; ++id) header.ADDITEM("Text", id, 60, 0);
    draw->ADDITEM(header, 1, "String", kKeyOffset, kKeyLength, 0);
    draw->ADDITEM(header, 2, "DWord", 0, 4, 0);
    draw->ADDITEM(header, 3, "String", 60, 20, 0);
    draw->ADDITEM(header, 4, "String", 80, 20, 0);
    draw->ADDITEM(header, 5, "String", 100, 20, 0);
  }

  std::unique_ptr<RECORDSENGINE> filled() {
    auto e = std::make_unique<RECORDSENGINE>(0);
    if (!e->INIT(kRecords, kLength) || e->ADDRECORD(records.data(), kRecords) != 0) std::abort();
    return e;
  }

  // The order std::stable_sort gives by the DWord column.
  std::vector<int> baseline_dword() const {
    struct Item {
      int32_t key;
      int seq;
    };
    std::vector<Item> items(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      std::memcpy(&items[i].key, &records[static_cast<size_t>(i) * kLength], 4);
      items[i].seq = i;
    }
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.key < b.key; });
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[i] = items[i].seq;
    return order;
  }

  // The order std::stable_sort gives: the sequence numbers behind the keys.
  std::vector<int> baseline() const {
    struct Item {
      char key[kKeyLength];
      int seq;
    };
    std::vector<Item> items(kRecords);
    for (int i = 0; i < kRecords; ++i) {
      std::memcpy(items[i].key, &records[static_cast<size_t>(i) * kLength + kKeyOffset], kKeyLength);
      items[i].seq = i;
    }
    std::stable_sort(items.begin(), items.end(),
                     [](const Item& a, const Item& b) { return std::strncmp(a.key, b.key, kKeyLength) < 0; });
    std::vector<int> order(kRecords);
    for (int i = 0; i < kRecords; ++i) order[i] = items[i].seq;
    return order;
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

std::vector<int> engine_order(RECORDSENGINE& e) {
  std::vector<int> order(kRecords);
  char r[kLength];
  for (int i = 0; i < kRecords; ++i) {
    e.GETRECORD(i, r, 0, REC_LINE);
    std::memcpy(&order[i], r + kKeyOffset + kKeyLength, 4);
  }
  return order;
}

void BM_EngineSortString(benchmark::State& state) {
  Fixture& f = fixture();
  auto e = f.filled();
  e->SORT(0, f.draw.get(), 0, 0);
  if (engine_order(*e) != f.baseline()) {
    state.SkipWithError("engine order differs from std::stable_sort");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    e->SORT(4, f.draw.get(), 0, 0);  // another column, so each timed sort starts mixed
    state.ResumeTiming();
    e->SORT(0, f.draw.get(), 0, 0);
  }
}

void BM_EngineSortDWord(benchmark::State& state) {
  Fixture& f = fixture();
  auto e = f.filled();
  e->SORT(1, f.draw.get(), 0, 0);
  if (engine_order(*e) != f.baseline_dword()) {
    state.SkipWithError("engine order differs from std::stable_sort");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    e->SORT(4, f.draw.get(), 0, 0);
    state.ResumeTiming();
    e->SORT(1, f.draw.get(), 0, 0);
  }
}

void BM_StableSortDWordKeys(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.baseline_dword());
}

void BM_StableSortKeys(benchmark::State& state) {
  Fixture& f = fixture();
  for (auto _ : state) benchmark::DoNotOptimize(f.baseline());
}

BENCHMARK(BM_EngineSortString)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortKeys)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSortDWord)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortDWordKeys)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
