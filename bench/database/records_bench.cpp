// Durable inserts and random keyed reads through the engine's local entries, beside LMDB and
// SQLite doing the same work on the same records in the same run. Each group of stores is loaded
// with the same records first and checked to answer the same bytes for the same keys.
//
// Reads run on 10,000, 100,000 and 1,000,000 records (the benchmark's argument), each size a
// group of its own three stores on the memory file system (/dev/shm, else /tmp): the records are
// read from the page cache either way, and there the load's syncs cost nothing. The engine loads
// through its durable RECORDADD, the baselines in transactions of 10,000 records. The inserts
// run on a group of 10,000 records on the disk (/tmp), where every insert's sync is real, the
// three stores in turn in every iteration.
// Last, the time to rebuild the 100,000-record table's index from its data file, as a lagging
// index is at open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "alternating.h"
#include "qvdbserver.h"
#include "stores.h"

namespace {

using bench_db::Body;
using bench_db::kBody;
using bench_db::kKey;
constexpr int kImage = QVDB_RECORD_HEADER + kBody;
constexpr int kInsertGroup = 10000;
const int kReadSizes[] = {10000, 100000, 1000000};

std::vector<std::string> g_dirs;  // every group's folder, removed at exit

// One engine session on its own data folder and the two baseline stores beside it.
struct Group {
  int records = 0;
  int32_t session = -1;
  bench_db::Stores stores;
};

bool EngineAdd(const Group& g, int n) {
  uint8_t image[kImage] = {};
  Body(n, image + QVDB_RECORD_HEADER);
  QVDB_REQUEST r{g.session, kImage, image, 0, nullptr, "bykey", 0, 0};
  QVDB_REPLY* reply = _QVDB_RECORDADD_LOCAL(&r);
  return reply && reply->status == 0;
}

bool EngineRead(const Group& g, int n, uint8_t* out) {
  uint8_t in[QVDB_RECORD_HEADER + kKey] = {};
  std::snprintf(reinterpret_cast<char*>(in + QVDB_RECORD_HEADER), kKey + 1, "key%012d", n);
  QVDB_REQUEST r{g.session, sizeof in, in, kImage, out, "bykey", 0, 0};
  QVDB_REPLY* reply = _QVDB_READEQUALKEY_LOCAL(&r);
  return reply && reply->status == 0;
}

bool LmdbRead(const Group& g, int n, uint8_t* out) { return const_cast<Group&>(g).stores.LmdbRead(n, out); }
bool SqliteRead(const Group& g, int n, uint8_t* out) { return const_cast<Group&>(g).stores.SqliteRead(n, out); }

std::string MemoryFolder() {
  struct stat st {};
  return stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
}

// The group of `records` records in a new folder under `root`: the engine's table "bench" with
// its unique index "bykey", LMDB and SQLite beside it, all three checked against each other.
Group* MakeGroup(int records, const std::string& root, bool bulk) {
  auto* g = new Group;
  g->records = records;
  std::string tmpl = root + "/bench_qvdbXXXXXX";
  if (!mkdtemp(tmpl.data())) abort();
  if (g_dirs.empty()) {
    atexit([] {
      std::error_code ignored;
      for (const std::string& d : g_dirs) std::filesystem::remove_all(d, ignored);
    });
  }
  g_dirs.push_back(tmpl);
  std::filesystem::create_directories(tmpl + "/engine");
  setenv("QVDB_DATA", (tmpl + "/engine").c_str(), 1);
  QVDB_REPLY* reply = _QVDB_INITIATE_LOCAL(nullptr);
  if (!reply) abort();
  g->session = reply->status;
  QVDB_TABLEREQUEST t{};
  t.session = g->session;
  t.name = "bench";
  t.recordLength = kImage;
  t.tableMode = 1;
  _QVDB_TABLECREATE_LOCAL(&t);
  QVDB_FIELDREQUEST key{g->session, "key", 0, kKey, QVDB_RECORD_HEADER};
  QVDB_FIELDREQUEST rest{g->session, "rest", 0, kBody - kKey, QVDB_RECORD_HEADER + kKey};
  _QVDB_FIELDADD_LOCAL(&key);
  _QVDB_FIELDADD_LOCAL(&rest);
  QVDB_INDEXREQUEST index{g->session, "bykey", "key", 4, 0};
  _QVDB_INDEXADD_LOCAL(&index);
  if (_QVDB_TABLEOPEN_LOCAL(&t)->status != 0) abort();
  // Room for the records and their growth (LMDB's map is a bound, not an allocation).
  if (!g->stores.Open(tmpl, std::max<size_t>(size_t(1) << 30, size_t(records) * 1024))) abort();

  for (int n = 0; n < records; ++n) {
    if (!EngineAdd(*g, n)) abort();
  }
  const bool loaded = bulk ? g->stores.LmdbLoad(0, records) && g->stores.SqliteLoad(0, records) : [&] {
    for (int n = 0; n < records; ++n) {
      if (!g->stores.LmdbAdd(n) || !g->stores.SqliteAdd(n)) return false;
    }
    return true;
  }();
  if (!loaded) abort();
  // The same answer from all three before anything is timed.
  std::mt19937 random(7);
  for (int i = 0; i < 1000; ++i) {
    const int n = int(random() % unsigned(records));
    uint8_t image[kImage], a[kBody], b[kBody], expect[kBody];
    Body(n, expect);
    if (!EngineRead(*g, n, image) || !LmdbRead(*g, n, a) || !SqliteRead(*g, n, b) ||
        std::memcmp(image + QVDB_RECORD_HEADER, expect, kBody) != 0 || std::memcmp(a, expect, kBody) != 0 ||
        std::memcmp(b, expect, kBody) != 0) {
      std::fprintf(stderr, "the stores disagree on record %d of %d\n", n, records);
      abort();
    }
  }
  return g;
}

// The read group of a size, made on first use.
const Group& ReadGroup(int records) {
  static std::map<int, Group*> groups;
  Group*& g = groups[records];
  if (!g) g = MakeGroup(records, MemoryFolder(), true);
  return *g;
}

Group& InsertGroup() {
  static Group* g = MakeGroup(kInsertGroup, "/tmp", false);
  return *g;
}

// The three stores' durable inserts of the same new record in every iteration, each timed on
// its own, and which store goes first rotates: a stall of the disk (another writer, a journal
// commit of the file system) falls on whichever store is writing at that moment, so the stores
// are timed in turn rather than a few seconds apart, and the medians of each store's turns keep
// one stall from moving a whole side. The counters are those medians in nanoseconds, the means
// beside them. Afterwards the three stores answer the same bytes for the records added.
void InsertInTurn(benchmark::State& state) {
  Group& g = InsertGroup();
  static int next = kInsertGroup;
  using clock = std::chrono::steady_clock;
  std::vector<double> times[3];
  const int first = next;
  int turn = 0;
  for (auto _ : state) {
    const int n = next++;
    for (int i = 0; i < 3; ++i) {
      const int store = (turn + i) % 3;
      const auto start = clock::now();
      const bool ok = store == 0 ? EngineAdd(g, n) : store == 1 ? g.stores.LmdbAdd(n) : g.stores.SqliteAdd(n);
      times[store].push_back(std::chrono::duration<double, std::nano>(clock::now() - start).count());
      if (!ok) {
        state.SkipWithError("insert failed");
        return;
      }
    }
    turn = (turn + 1) % 3;
  }
  for (int n = first; n < next; n += 97) {
    uint8_t image[kImage], a[kBody], b[kBody], expect[kBody];
    Body(n, expect);
    if (!EngineRead(g, n, image) || !LmdbRead(g, n, a) || !SqliteRead(g, n, b) ||
        std::memcmp(image + QVDB_RECORD_HEADER, expect, kBody) != 0 || std::memcmp(a, expect, kBody) != 0 ||
        std::memcmp(b, expect, kBody) != 0) {
      state.SkipWithError("the stores disagree on an inserted record");
      return;
    }
  }
  const char* names[3] = {"engine", "lmdb", "sqlite"};
  for (int store = 0; store < 3; ++store) {
    state.counters[std::string(names[store]) + "_mean_ns"] = bench_pairs::Mean(times[store]);
    state.counters[std::string(names[store]) + "_ns"] = bench_pairs::Median(times[store]);
  }
}

template <bool (*Read)(const Group&, int, uint8_t*)>
void ReadByKey(benchmark::State& state) {
  const Group& g = ReadGroup(int(state.range(0)));
  std::mt19937 random(11);
  uint8_t out[kImage];
  for (auto _ : state) {
    if (!Read(g, int(random() % unsigned(g.records)), out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out);
  }
}

// A lagging index's rebuild: TABLEREBUILD of the 100,000-record table (every index from a scan).
void Rebuild(benchmark::State& state) {
  const Group& g = ReadGroup(100000);
  QVDB_TABLEREQUEST t{};
  t.session = g.session;
  t.name = "bench";
  for (auto _ : state) {
    if (_QVDB_TABLEREBUILD_LOCAL(&t)->status != 0) state.SkipWithError("rebuild failed");
  }
  state.counters["records"] = g.records;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("Insert/InTurn", InsertInTurn)->Iterations(2000);
  // Each size's three stores one after another, so a pair is measured at the same moment.
  for (int size : kReadSizes) {
    benchmark::RegisterBenchmark("Read/Engine", ReadByKey<EngineRead>)->Arg(size);
    benchmark::RegisterBenchmark("Read/LMDB", ReadByKey<LmdbRead>)->Arg(size);
    benchmark::RegisterBenchmark("Read/SQLite", ReadByKey<SqliteRead>)->Arg(size);
  }
  benchmark::RegisterBenchmark("Rebuild/Engine", Rebuild)->Iterations(3)->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
