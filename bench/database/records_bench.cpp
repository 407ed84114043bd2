// Durable inserts and random keyed reads through the engine's local entries, beside LMDB and
// SQLite doing the same work on the same records in the same run. The three stores are loaded
// with the same records first and checked to answer the same bytes for the same keys.
// QVDB_BENCH_RECORDS changes the number of records loaded (default 100,000). Last, the time to
// rebuild the loaded table's index from its data file, as a lagging index is at open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qvdbserver.h"
#include "stores.h"

namespace {

using bench_db::Body;
using bench_db::kBody;
using bench_db::kKey;
constexpr int kImage = QVDB_RECORD_HEADER + kBody;

std::string g_dir;
int g_records = 100000;
int g_next = 0;  // the next key number an insert takes
int32_t g_session = -1;
bench_db::Stores g_stores;

bool EngineAdd(int n) {
  uint8_t image[kImage] = {};
  Body(n, image + QVDB_RECORD_HEADER);
  QVDB_REQUEST r{g_session, kImage, image, 0, nullptr, "bykey", 0, 0};
  QVDB_REPLY* reply = _QVDB_RECORDADD_LOCAL(&r);
  return reply && reply->status == 0;
}

bool EngineRead(int n, uint8_t* out) {
  uint8_t in[QVDB_RECORD_HEADER + kKey] = {};
  std::snprintf(reinterpret_cast<char*>(in + QVDB_RECORD_HEADER), kKey + 1, "key%012d", n);
  QVDB_REQUEST r{g_session, sizeof in, in, kImage, out, "bykey", 0, 0};
  QVDB_REPLY* reply = _QVDB_READEQUALKEY_LOCAL(&r);
  return reply && reply->status == 0;
}

bool LmdbAdd(int n) { return g_stores.LmdbAdd(n); }
bool LmdbRead(int n, uint8_t* out) { return g_stores.LmdbRead(n, out); }
bool SqliteAdd(int n) { return g_stores.SqliteAdd(n); }
bool SqliteRead(int n, uint8_t* out) { return g_stores.SqliteRead(n, out); }

void Setup() {
  if (!g_dir.empty()) return;
  if (const char* n = getenv("QVDB_BENCH_RECORDS")) g_records = std::max(1, atoi(n));
  char tmpl[] = "/tmp/bench_qvdbXXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_dir = tmpl;
  // The stores' files go with the run.
  atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(g_dir, ignored);
  });
  std::filesystem::create_directories(g_dir + "/engine");
  setenv("QVDB_DATA", (g_dir + "/engine").c_str(), 1);
  QVDB_REPLY* reply = _QVDB_INITIATE_LOCAL(nullptr);
  if (!reply) abort();
  g_session = reply->status;
  QVDB_TABLEREQUEST t{};
  t.session = g_session;
  t.name = "bench";
  t.recordLength = kImage;
  t.tableMode = 1;
  _QVDB_TABLECREATE_LOCAL(&t);
  QVDB_FIELDREQUEST key{g_session, "key", 0, kKey, QVDB_RECORD_HEADER};
  QVDB_FIELDREQUEST rest{g_session, "rest", 0, kBody - kKey, QVDB_RECORD_HEADER + kKey};
  _QVDB_FIELDADD_LOCAL(&key);
  _QVDB_FIELDADD_LOCAL(&rest);
  QVDB_INDEXREQUEST index{g_session, "bykey", "key", 4, 0};
  _QVDB_INDEXADD_LOCAL(&index);
  if (_QVDB_TABLEOPEN_LOCAL(&t)->status != 0) abort();

  if (!g_stores.Open(g_dir)) abort();

  for (g_next = 0; g_next < g_records; ++g_next) {
    if (!EngineAdd(g_next) || !LmdbAdd(g_next) || !SqliteAdd(g_next)) abort();
  }
  // The same answer from all three before anything is timed.
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) {
    const int n = int(random() % unsigned(g_records));
    uint8_t image[kImage], a[kBody], b[kBody], expect[kBody];
    Body(n, expect);
    if (!EngineRead(n, image) || !LmdbRead(n, a) || !SqliteRead(n, b) ||
        std::memcmp(image + QVDB_RECORD_HEADER, expect, kBody) != 0 || std::memcmp(a, expect, kBody) != 0 ||
        std::memcmp(b, expect, kBody) != 0) {
      std::fprintf(stderr, "the stores disagree on record %d\n", n);
      abort();
    }
  }
}

template <bool (*Add)(int)>
void Insert(benchmark::State& state) {
  Setup();
  // Each store counts its own new keys, so the three insert the same records.
  static int next = 0;
  if (next == 0) next = g_records;
  for (auto _ : state) {
    if (!Add(next++)) state.SkipWithError("insert failed");
  }
}

template <bool (*Read)(int, uint8_t*)>
void ReadByKey(benchmark::State& state) {
  Setup();
  std::mt19937 random(11);
  uint8_t out[kImage];
  for (auto _ : state) {
    if (!Read(int(random() % unsigned(g_records)), out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out);
  }
}

// A lagging index's rebuild: TABLEREBUILD of the loaded table (every index from a data scan).
void Rebuild(benchmark::State& state) {
  Setup();
  QVDB_TABLEREQUEST t{};
  t.session = g_session;
  t.name = "bench";
  for (auto _ : state) {
    if (_QVDB_TABLEREBUILD_LOCAL(&t)->status != 0) state.SkipWithError("rebuild failed");
  }
  state.counters["records"] = g_records;
}

BENCHMARK(Insert<EngineAdd>)->Name("Insert/Engine")->Iterations(2000);
BENCHMARK(Insert<LmdbAdd>)->Name("Insert/LMDB")->Iterations(2000);
BENCHMARK(Insert<SqliteAdd>)->Name("Insert/SQLite")->Iterations(2000);
BENCHMARK(ReadByKey<EngineRead>)->Name("Read/Engine");
BENCHMARK(ReadByKey<LmdbRead>)->Name("Read/LMDB");
BENCHMARK(ReadByKey<SqliteRead>)->Name("Read/SQLite");
BENCHMARK(Rebuild)->Name("Rebuild/Engine")->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
