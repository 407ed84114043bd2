// 100,000 records of 120 bytes appended and read back through VBUF_ADD/VBUF_READ (page cache,
// handle table, ring) against plain pwrite/pread of the same records at the same offsets.
#include "virtbuf.h"

#include <platform/test_support.h>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace {

// Both benchmarks do the same round inside the timed loop: create a fresh file, append the
// numbered records, read back the newest 30,000 in order and remove the file. Creation and removal
// are therefore part of both times, and both report appends plus reads as items, so the rates
// compare directly. The ring size stands in p.maxRecords and again in ring, and the two must stay
// equal.
constexpr int kRecords = 100000;
constexpr int kLength = 120;
constexpr int kHeader = 151;

void BM_VbufAddRead(benchmark::State& state) {
  platform::testing::TempDriveRoot root;
  std::vector<unsigned char> rec(kLength, 'r'), back(kLength);
  VBUF_PARAMS p;
  std::memset(&p, 0, sizeof p);
  p.cacheRecords = 30;
  p.maxRecords = 30000;  // the ring wraps three times on the way
  p.recordsPerBlock = 8;
  p.recordLength = kLength;
  std::strcpy(p.fileName, "C:\\BENCH.VB");
  for (auto _ : state) {
    LONG h = VBUF_CREATE(&p);
    if (h < 0) {
      state.SkipWithError("VBUF_CREATE failed");
      break;
    }
    for (int n = 1; n <= kRecords; ++n) {
      // The record number goes into the first four bytes, so successive records differ while the
      // rest stays 'r'.
      std::memcpy(rec.data(), &n, sizeof n);
      VBUF_ADD(h, VBUF_MODE_RECORD, rec.data(), kLength);
    }
    // Once the ring has wrapped, only the last maxRecords records remain, so reading starts at
    // 100000 - 30000 + 1 = 70001.
    for (int n = kRecords - p.maxRecords + 1; n <= kRecords; ++n) {
      benchmark::DoNotOptimize(VBUF_READ(h, VBUF_MODE_RECORD, n, back.data(), kLength));
    }
    VBUF_DESTROY(h);
    std::filesystem::remove(root.host("c/BENCH.VB"));
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kRecords + p.maxRecords));
}
BENCHMARK(BM_VbufAddRead)->Unit(benchmark::kMillisecond);

void BM_PwritePread(benchmark::State& state) {
  platform::testing::TempDriveRoot root;
  std::vector<unsigned char> rec(kLength, 'r'), back(kLength), head(kHeader, 0);
  const int ring = 30000;
  const std::string path = root.host("c/bench.raw");
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
      state.SkipWithError("open failed");
      break;
    }
    benchmark::DoNotOptimize(::pwrite(fd, head.data(), kHeader, 0));
    for (int n = 1; n <= kRecords; ++n) {
      std::memcpy(rec.data(), &n, sizeof n);
      // Record 70001 falls in slot 70000 % 30000 = 10000, at byte 151 + 10000 * 120 = 1200151. The
      // cast makes the product an off_t.
      off_t at = kHeader + static_cast<off_t>((n - 1) % ring) * kLength;
      benchmark::DoNotOptimize(::pwrite(fd, rec.data(), kLength, at));
    }
    for (int n = kRecords - ring + 1; n <= kRecords; ++n) {
      off_t at = kHeader + static_cast<off_t>((n - 1) % ring) * kLength;
      benchmark::DoNotOptimize(::pread(fd, back.data(), kLength, at));
    }
    benchmark::DoNotOptimize(::pwrite(fd, head.data(), kHeader, 0));
    ::close(fd);
    std::filesystem::remove(path);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (kRecords + ring));
}
BENCHMARK(BM_PwritePread)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
