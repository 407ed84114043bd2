// Keyed reads and durable inserts through the database client, on a local session and on a
// remote one against the engine in its own process over loopback, beside the ONC RPC null
// procedure's round trip and the same reads and inserts on LMDB and SQLite, all in one run. The
// sessions and the two stores are loaded with the same records and checked to answer the same
// bytes for the same keys first.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <rpc/rpc.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "qvdbclient.h"
#include "qvdbxdr.h"
#include "stores.h"
#include "../../database/rpc/tests/rpc_host_process.h"

namespace {

using bench_db::Body;
using bench_db::kBody;
using bench_db::kKey;
constexpr int kRecords = 2000;
bench_db::Stores g_stores;

struct Road {
  int32_t handle = -1;
  QVDB_IOBUF* io = nullptr;
  int next = 0;
};

Host* g_host = nullptr;
Road g_local, g_remote;
std::string g_dir;

int32_t Table(int32_t h, uint16_t op, const char* name) {
  QVDB_TABLEREQUEST t{};
  t.session = FINDENTRYINDBTABLE(h)->serverSession;
  t.name = name;
  t.recordLength = QVDB_RECORD_HEADER + kBody;
  t.tableMode = 1;
  QVDB_REPLY* r = QVDB_CLIENTROUTE(h, op, &t);
  return r ? r->status : 9999;
}

bool Open(Road& road, const char* host) {
  road.handle = QVDB_INITIATE(host);
  if (road.handle < 0) return false;
  const int32_t session = FINDENTRYINDBTABLE(road.handle)->serverSession;
  if (Table(road.handle, QVDB_OP_TABLECREATE, "bench") != 0) return false;
  QVDB_FIELDREQUEST k{session, "key", 0, kKey, 16};
  QVDB_FIELDREQUEST rest{session, "rest", 0, kBody - kKey, 16 + kKey};
  QVDB_INDEXREQUEST x{session, "bykey", "key", 4, 0};
  QVDB_REPLY* r = QVDB_CLIENTROUTE(road.handle, QVDB_OP_FIELDADD, &k);
  if (!r || r->status) return false;
  r = QVDB_CLIENTROUTE(road.handle, QVDB_OP_FIELDADD, &rest);
  if (!r || r->status) return false;
  r = QVDB_CLIENTROUTE(road.handle, QVDB_OP_INDEXADD, &x);
  if (!r || r->status) return false;
  if (Table(road.handle, QVDB_OP_TABLEOPEN, "bench") != 0) return false;
  road.io = QVDB_CREATEIOBUF(kBody, kBody);
  std::strcpy(road.io->keyName, "bykey");
  uint8_t body[kBody];
  for (int n = 0; n < kRecords; ++n) {
    Body(n, body);
    if (QVDB_SETINBUF(road.io, body, kBody) || QVDB_RECORDADD(road.handle, road.io)) return false;
  }
  road.next = kRecords;
  return true;
}

// A keyed read of record n: its key made as LMDB's read makes it, the request carrying the key.
int32_t Read(Road& road, int n) {
  char key[kKey + 1];
  std::snprintf(key, sizeof key, "key%012d", n);
  QVDB_SETINBUF(road.io, key, kKey);
  return QVDB_READEQUALKEY(road.handle, road.io);
}

bool Setup() {
  char tmpl[] = "/tmp/qvdb_rpcbenchXXXXXX";
  if (!mkdtemp(tmpl)) return false;
  g_dir = tmpl;
  setenv("QVDB_DATA", tmpl, 1);
  g_host = new Host;
  if (!g_host->tcp_) return false;
  setenv("QVDB_RPC_PORT", std::to_string(g_host->tcp_).c_str(), 1);
  if (!Open(g_local, nullptr) || !Open(g_remote, "127.0.0.1")) return false;
  std::filesystem::create_directories(g_dir + "/stores");
  if (!g_stores.Open(g_dir + "/stores")) return false;
  for (int n = 0; n < kRecords; ++n)
    if (!g_stores.LmdbAdd(n) || !g_stores.SqliteAdd(n)) return false;
  // Same answer every way before anything is timed.
  for (int n = 0; n < kRecords; n += 97) {
    if (Read(g_local, n) != 0 || Read(g_remote, n) != 0) return false;
    if (std::memcmp(QVDB_GETOUTBUF(g_local.io), QVDB_GETOUTBUF(g_remote.io), kBody) != 0) return false;
    uint8_t a[kBody], b[kBody];
    if (!g_stores.LmdbRead(n, a) || !g_stores.SqliteRead(n, b)) return false;
    if (std::memcmp(QVDB_GETOUTBUF(g_local.io), a, kBody) != 0 || std::memcmp(a, b, kBody) != 0) return false;
  }
  return Read(g_local, kRecords + 5) == 1 && Read(g_remote, kRecords + 5) == 1;
}

void ReadByKey(benchmark::State& state, Road* road) {
  int n = 0;
  for (auto _ : state) {
    if (Read(*road, n) != 0) state.SkipWithError("read failed");
    n = (n + 7919) % kRecords;
  }
}

void Insert(benchmark::State& state, Road* road) {
  uint8_t body[kBody];
  for (auto _ : state) {
    Body(road->next++, body);
    QVDB_SETINBUF(road->io, body, kBody);
    if (QVDB_RECORDADD(road->handle, road->io) != 0) state.SkipWithError("insert failed");
  }
}

// The two stores' reads and inserts, on the same keys as the sessions'.
template <bool (bench_db::Stores::*ReadIt)(int, uint8_t*)>
void StoreRead(benchmark::State& state) {
  int n = 0;
  uint8_t out[kBody];
  for (auto _ : state) {
    if (!(g_stores.*ReadIt)(n, out)) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(out);
    n = (n + 7919) % kRecords;
  }
}

template <bool (bench_db::Stores::*AddIt)(int)>
void StoreInsert(benchmark::State& state) {
  static int next = kRecords;
  for (auto _ : state) {
    if (!(g_stores.*AddIt)(next++)) state.SkipWithError("insert failed");
  }
}

void NullRoundTrip(benchmark::State& state) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(g_host->tcp_);
  int sock = RPC_ANYSOCK;
  CLIENT* c = clnttcp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, &sock, 0, 0);
  const timeval wait{5, 0};
  for (auto _ : state) {
    if (clnt_call(c, 0, qvdb::VoidRoutine(), nullptr, qvdb::VoidRoutine(), nullptr, wait) != RPC_SUCCESS)
      state.SkipWithError("null call failed");
  }
  clnt_destroy(c);
}

}  // namespace

int main(int argc, char** argv) {
  if (!Setup()) {
    std::fprintf(stderr, "set-up failed, or the two roads answered differently\n");
    return 1;
  }
  benchmark::RegisterBenchmark("Read/Local", ReadByKey, &g_local);
  benchmark::RegisterBenchmark("Read/Remote", ReadByKey, &g_remote);
  benchmark::RegisterBenchmark("Null/RoundTrip", NullRoundTrip);
  benchmark::RegisterBenchmark("Insert/Local", Insert, &g_local)->Iterations(500);
  benchmark::RegisterBenchmark("Insert/Remote", Insert, &g_remote)->Iterations(500);
  benchmark::RegisterBenchmark("Read/LMDB", StoreRead<&bench_db::Stores::LmdbRead>);
  benchmark::RegisterBenchmark("Read/SQLite", StoreRead<&bench_db::Stores::SqliteRead>);
  benchmark::RegisterBenchmark("Insert/LMDB", StoreInsert<&bench_db::Stores::LmdbAdd>)->Iterations(500);
  benchmark::RegisterBenchmark("Insert/SQLite", StoreInsert<&bench_db::Stores::SqliteAdd>)->Iterations(500);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  QVDB_DESTROYIOBUF(g_local.io);
  QVDB_DESTROYIOBUF(g_remote.io);
  QVDB_TERMINATE(g_local.handle);
  QVDB_TERMINATE(g_remote.handle);
  delete g_host;
  g_stores.Close();
  std::filesystem::remove_all(g_dir);
  return 0;
}
