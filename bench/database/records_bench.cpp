// Durable inserts and random keyed reads through the engine's local entries, beside LMDB and
// SQLite doing the same work on the same records in the same run. The three stores are loaded
// with the same records first and checked to answer the same bytes for the same keys.
// QVDB_BENCH_RECORDS changes the number of records loaded (default 100,000). Last, the time to
// rebuild the loaded table's index from its data file, as a lagging index is at open.
#include <benchmark/benchmark.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "qvdbserver.h"

namespace {

constexpr int kBody = 120;  // the record: a 16-byte key, then 104 bytes
constexpr int kKey = 16;
constexpr int kImage = QVDB_RECORD_HEADER + kBody;

std::string g_dir;
int g_records = 100000;
int g_next = 0;  // the next key number an insert takes
int32_t g_session = -1;
MDB_env* g_env = nullptr;
MDB_dbi g_dbi = 0;
sqlite3* g_db = nullptr;
sqlite3_stmt* g_insert = nullptr;
sqlite3_stmt* g_select = nullptr;

void Body(int n, uint8_t* body) {
  std::snprintf(reinterpret_cast<char*>(body), kKey + 1, "key%012d", n);
  for (int i = kKey; i < kBody; ++i) body[i] = uint8_t(n * 7 + i);
}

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

bool LmdbAdd(int n) {
  uint8_t body[kBody];
  Body(n, body);
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(g_env, nullptr, 0, &txn) != 0) return false;
  MDB_val k{kKey, body}, v{kBody, body};
  if (mdb_put(txn, g_dbi, &k, &v, MDB_NOOVERWRITE) != 0) {
    mdb_txn_abort(txn);
    return false;
  }
  return mdb_txn_commit(txn) == 0;  // synced: the environment has no NOSYNC flag
}

bool LmdbRead(int n, uint8_t* out) {
  char key[kKey + 1];
  std::snprintf(key, sizeof key, "key%012d", n);
  MDB_txn* txn = nullptr;
  if (mdb_txn_begin(g_env, nullptr, MDB_RDONLY, &txn) != 0) return false;
  MDB_val k{kKey, key}, v{};
  bool ok = mdb_get(txn, g_dbi, &k, &v) == 0 && v.mv_size == kBody;
  if (ok) std::memcpy(out, v.mv_data, kBody);
  mdb_txn_abort(txn);
  return ok;
}

bool SqliteAdd(int n) {
  uint8_t body[kBody];
  Body(n, body);
  sqlite3_reset(g_insert);
  sqlite3_bind_blob(g_insert, 1, body, kKey, SQLITE_TRANSIENT);
  sqlite3_bind_blob(g_insert, 2, body, kBody, SQLITE_TRANSIENT);
  return sqlite3_step(g_insert) == SQLITE_DONE;
}

bool SqliteRead(int n, uint8_t* out) {
  char key[kKey + 1];
  std::snprintf(key, sizeof key, "key%012d", n);
  sqlite3_reset(g_select);
  sqlite3_bind_blob(g_select, 1, key, kKey, SQLITE_STATIC);
  if (sqlite3_step(g_select) != SQLITE_ROW || sqlite3_column_bytes(g_select, 0) != kBody) return false;
  std::memcpy(out, sqlite3_column_blob(g_select, 0), kBody);
  return true;
}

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

  mdb_env_create(&g_env);
  mdb_env_set_mapsize(g_env, size_t(1) << 30);
  const std::string lmdbPath = g_dir + "/lmdb.mdb";
  if (mdb_env_open(g_env, lmdbPath.c_str(), MDB_NOSUBDIR, 0644) != 0) abort();
  MDB_txn* txn = nullptr;
  mdb_txn_begin(g_env, nullptr, 0, &txn);
  mdb_dbi_open(txn, nullptr, 0, &g_dbi);
  mdb_txn_commit(txn);

  if (sqlite3_open((g_dir + "/sqlite.db").c_str(), &g_db) != SQLITE_OK) abort();
  sqlite3_exec(g_db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;"
                     "CREATE TABLE r (k BLOB PRIMARY KEY, v BLOB) WITHOUT ROWID;", nullptr, nullptr, nullptr);
  sqlite3_prepare_v2(g_db, "INSERT INTO r (k, v) VALUES (?, ?)", -1, &g_insert, nullptr);
  sqlite3_prepare_v2(g_db, "SELECT v FROM r WHERE k = ?", -1, &g_select, nullptr);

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
