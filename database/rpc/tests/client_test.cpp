// The client through its exports, once on a local session and once on a remote one against an
// engine in its own process; and the service's answers to raw ONC RPC calls: the null procedure,
// an unknown procedure, undecodable arguments, UDP calls, and sessions of another connection.
#include "qvdbclient.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/winsock_testing.h>
#include <win/sysinfo.h>

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <rpc/rpc.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "qvdblocal.h"
#include "qvdbservice.h"
#include "qvdbxdr.h"
#include "portmapper.h"
#include "rpc_host_process.h"

namespace fs = std::filesystem;

// The engine's start and stop (the server's header shares names with the client's).
QV_CAPI int32_t QVDB_SRVINITIALIZE();
QV_CAPI int32_t QVDB_SRVTERMINATE();

namespace {

Host* g_host = nullptr;

// The remote engine serves every test of the program (run as one process, or one test a process
// as CTest runs them): after each test its data directory is emptied, as each test's local one
// is, so no test meets the tables of another.
class ClearRemoteTables : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_host) g_host->Clear();
  }
};

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_host = new Host;
    ASSERT_NE(g_host->tcp_, 0);
    setenv("QVDB_RPC_PORT", std::to_string(g_host->tcp_).c_str(), 1);
    static bool listening = false;  // once, however often the tests repeat
    if (!listening) ::testing::UnitTest::GetInstance()->listeners().Append(new ClearRemoteTables);
    listening = true;
  }
  void TearDown() override {
    delete g_host;
    g_host = nullptr;
  }
};
const auto* g_env = ::testing::AddGlobalTestEnvironment(new Environment);

constexpr int kRecord = 40;
const timeval kWait{5, 0};

// Both roads: NULL for the local engine, "127.0.0.1" for the one in the host process.
class QvdbClientRoads : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qvdb_clientXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    setenv("QVDB_DATA", dir_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("QVDB_DATA");
    fs::remove_all(dir_);
  }
  int32_t Table(int32_t h, uint16_t op, const char* name) {
    QVDB_TABLEREQUEST t{};
    t.session = FINDENTRYINDBTABLE(h)->serverSession;
    t.name = name;
    t.recordLength = kRecord;
    t.tableMode = 1;
    QVDB_REPLY* r = QVDB_CLIENTROUTE(h, op, &t);
    return r ? r->status : 9999;
  }
  int32_t Field(int32_t h, const char* name, uint16_t type, uint16_t length, uint16_t offset) {
    QVDB_FIELDREQUEST f{FINDENTRYINDBTABLE(h)->serverSession, name, type, length, offset};
    QVDB_REPLY* r = QVDB_CLIENTROUTE(h, QVDB_OP_FIELDADD, &f);
    return r ? r->status : 9999;
  }
  int32_t Index(int32_t h, const char* name, const char* keys) {
    QVDB_INDEXREQUEST x{FINDENTRYINDBTABLE(h)->serverSession, name, keys, uint16_t(std::strlen(keys) + 1), 0};
    QVDB_REPLY* r = QVDB_CLIENTROUTE(h, QVDB_OP_INDEXADD, &x);
    return r ? r->status : 9999;
  }
  fs::path dir_;
};

TEST_P(QvdbClientRoads, SessionTableAndRecordRoad) {
  const int32_t h = QVDB_INITIATE(GetParam());
  ASSERT_GE(h, 0);
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(h);
  ASSERT_NE(slot, nullptr);
  if (GetParam()) {
    EXPECT_EQ(slot->kind, QVDB_CLIENT_REMOTE);
    EXPECT_NE(slot->transport, QVDB_CLIENT_LOCAL_TRANSPORT);
  } else {
    EXPECT_EQ(slot->kind, QVDB_CLIENT_LOCAL);
    EXPECT_EQ(slot->transport, QVDB_CLIENT_LOCAL_TRANSPORT);
  }
  EXPECT_GT(std::strlen(slot->sessionName), 0u);  // the tick count, "%lu"
  EXPECT_EQ(std::strspn(slot->sessionName, "0123456789"), std::strlen(slot->sessionName));

  ASSERT_EQ(Table(h, QVDB_OP_TABLECREATE, "people"), 0);
  ASSERT_EQ(Field(h, "id", 3, 4, 16), 0);
  ASSERT_EQ(Field(h, "name", 0, 8, 20), 0);
  ASSERT_EQ(Index(h, "byid", "id"), 0);
  ASSERT_EQ(Table(h, QVDB_OP_TABLEOPEN, "people"), 0);
  // The version text comes back in the reply's data on both roads (over RPC too, so a remote
  // caller gets the text stored, not the one it sent).
  {
    QVDB_TABLEREQUEST v{};
    v.session = FINDENTRYINDBTABLE(h)->serverSession;
    v.name = "people";
    std::strcpy(v.text, "v7.1");
    QVDB_REPLY* r = QVDB_CLIENTROUTE(h, QVDB_OP_TABLESETVERSION, &v);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->status, 1);  // the engine's answer to a set that replaced the record
    std::memset(v.text, 0, sizeof v.text);
    r = QVDB_CLIENTROUTE(h, QVDB_OP_TABLEGETVERSION, &v);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->status, 0);
    ASSERT_NE(r->data, nullptr);
    EXPECT_STREQ(static_cast<const char*>(r->data), "v7.1");
    // TABLESGETNAMES answers at once with 1 on both roads (no reply locally, status 1 remotely).
    QVDB_REQUEST names{v.session, 0, nullptr, 0, nullptr, nullptr, 0, 0};
    r = QVDB_CLIENTROUTE(h, QVDB_OP_TABLESGETNAMES, &names);
    EXPECT_EQ(r ? r->status : 1, 1);
    EXPECT_EQ(QVDB_CLIENTROUTE(h, 43, &names), nullptr);
    EXPECT_EQ(QVDB_CLIENTROUTE(h, 0, &names), nullptr);
  }

  QVDB_IOBUF* io = QVDB_CREATEIOBUF(kRecord - 16, kRecord - 16);
  ASSERT_NE(io, nullptr);
  std::strcpy(io->keyName, "byid");
  for (int32_t id : {7, 3, 9}) {
    uint8_t body[kRecord - 16] = {};
    std::memcpy(body, &id, 4);
    std::snprintf(reinterpret_cast<char*>(body + 4), 8, "n%d", id);
    ASSERT_EQ(QVDB_SETINBUF(io, body, sizeof body), 0);
    ASSERT_EQ(QVDB_RECORDADD(h, io), 0);
  }
  // Keyed read: the record arrives in the caller's output block.
  int32_t key = 9;
  ASSERT_EQ(QVDB_SETINBUF(io, &key, 4), 0);
  std::memset(io->outBuffer, 0, io->outSize);
  ASSERT_EQ(QVDB_READEQUALKEY(h, io), 0);
  auto* out = static_cast<uint8_t*>(QVDB_GETOUTBUF(io));
  EXPECT_EQ(out, static_cast<uint8_t*>(io->outBuffer) + 16);
  EXPECT_STREQ(reinterpret_cast<char*>(out + 4), "n9");
  // Reading in key order.
  std::vector<int32_t> ids;
  for (int32_t rc = QVDB_RECORDREADFIRST(h, io); rc == 0; rc = QVDB_RECORDREADNEXT(h, io)) {
    int32_t id;
    std::memcpy(&id, out, 4);
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{3, 7, 9}));
  key = 4;
  ASSERT_EQ(QVDB_SETINBUF(io, &key, 4), 0);
  EXPECT_EQ(QVDB_READEQUALKEY(h, io), 1);
  // A duplicate key: the engine's status comes back, without data.
  uint8_t dup[kRecord - 16] = {7};
  ASSERT_EQ(QVDB_SETINBUF(io, dup, sizeof dup), 0);
  EXPECT_EQ(QVDB_RECORDADD(h, io), -4);

  EXPECT_EQ(QVDB_RECORDREADFIRST(200, io), 1);
  // No buffer: a zeroed 512-byte input block goes, without an output block the engine refuses.
  EXPECT_EQ(QVDB_RECORDREADFIRST(h, nullptr), -1);
  EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
  EXPECT_EQ(FINDENTRYINDBTABLE(h)->transport, 0u);
  EXPECT_EQ(QVDB_TERMINATE(h), -1);
}

INSTANTIATE_TEST_SUITE_P(LocalAndRemote, QvdbClientRoads, ::testing::Values(nullptr, "127.0.0.1"),
                         [](const auto& info) { return info.param ? "Remote" : "Local"; });

// The operation exports over definitions and I/O buffers, the same answers on both roads.
TEST_P(QvdbClientRoads, DefinitionRecordAndSetOperations) {
  const int32_t h = QVDB_INITIATE(GetParam());
  ASSERT_GE(h, 0);
  QVDB_TABLEDEF t{};
  t.recordLength = kRecord;
  ASSERT_EQ(QVDB_TABLENEW(&t, "people", 0, 1), 0);
  ASSERT_EQ(QVDB_TABLECREATE(h, &t), 0);
  struct {
    const char* name;
    int16_t type;
    uint16_t length, offset;
  } fields[] = {{"id", 3, 4, 0}, {"name", 0, 8, 4}, {"payload", 0, 12, 12}};
  for (const auto& f : fields) {
    QVDB_FIELDDEF d{};
    ASSERT_EQ(QVDB_FIELDNEW(&d, f.name, f.type, f.length, f.offset), 0);
    EXPECT_EQ(d.fieldOffset, f.offset + 16);
    ASSERT_EQ(QVDB_FIELDADD(h, &d), 0) << f.name;
  }
  QVDB_INDEXDEF x{};
  ASSERT_EQ(_QVDB_INDEXNEW(&x, "byid", 0, "%s", "id"), 0);
  EXPECT_STREQ(x.keyFields, "id");
  ASSERT_EQ(QVDB_INDEXADD(h, &x), 0);
  EXPECT_EQ(x.keyFields, nullptr);  // released by the add
  // Again without building: no key fields go, and the engine refuses the index.
  EXPECT_EQ(QVDB_INDEXADD(h, &x), -1);
  QVDB_INDEXDEF byName{};
  ASSERT_EQ(_QVDB_INDEXNEW(&byName, "byname", QVDB_INDEX_DUPLICATES, "%s", "name"), 0);
  ASSERT_EQ(QVDB_INDEXADD(h, &byName), 0);
  ASSERT_EQ(QVDB_TABLEOPEN(h, &t), 0);

  // Versions: the text recordBuffer points to goes out; the one read lands in the target block.
  char version[] = "v3.2";
  char target[QVDB_TABLE_TEXT];
  std::memset(target, 'z', sizeof target);
  void* targetCell[2] = {nullptr, target};
  t.recordBuffer = version;
  t.versionTarget = targetCell;
  EXPECT_EQ(QVDB_TABLESETVERSION(h, &t), 1);  // the engine's answer to a set that replaced the record
  t.recordBuffer = nullptr;
  ASSERT_EQ(QVDB_TABLEGETVERSION(h, &t), 0);
  EXPECT_STREQ(target, "v3.2");
  EXPECT_EQ(target[sizeof target - 1], 0);
  // TABLEGET names the current table; TABLEINFO code 0 gives the record length.
  QVDB_TABLEDEF current{};
  std::strcpy(current.name, "a much longer name than the current one");
  ASSERT_EQ(QVDB_TABLEGET(h, &current), 0);
  EXPECT_STREQ(current.name, "people");
  EXPECT_EQ(current.name[7], 0);
  t.tableMode = 0;
  EXPECT_EQ(QVDB_TABLEINFO(h, &t), kRecord);

  QVDB_IOBUF* io = QVDB_CREATEIOBUF(kRecord - 16, kRecord - 16);
  ASSERT_NE(io, nullptr);
  ASSERT_EQ(QVDB_INDEXSET(io, "an index name longer than the next"), 0);
  ASSERT_EQ(QVDB_INDEXSET(io, "byid"), 0);
  EXPECT_STREQ(io->keyName, "byid");
  EXPECT_EQ(io->keyName[5], 0);
  struct Row {
    int32_t id;
    const char* name;
  };
  for (const Row& r : {Row{7, "ann"}, Row{3, "abe"}, Row{9, "bob"}, Row{4, "ada"}}) {
    uint8_t body[kRecord - 16] = {};
    std::memcpy(body, &r.id, 4);
    std::strncpy(reinterpret_cast<char*>(body + 4), r.name, 8);
    ASSERT_EQ(QVDB_SETINBUF(io, body, sizeof body), 0);
    ASSERT_EQ(QVDB_RECORDADD(h, io), 0);
  }
  t.tableMode = 5;
  t.recordLength = 1;
  EXPECT_EQ(QVDB_NUMBEROFRECORDS(h, &t), 4);
  EXPECT_EQ(t.tableMode, 0);
  EXPECT_EQ(t.recordLength, kRecord);

  // Positions: read record 7, keep its position and image, move away, come back and delete it.
  int32_t key = 7;
  ASSERT_EQ(QVDB_SETINBUF(io, &key, 4), 0);
  ASSERT_EQ(QVDB_READEQUALKEY(h, io), 0);
  t.recordBuffer = nullptr;
  t.position = 0;
  ASSERT_EQ(QVDB_RECORDGETPOSITION(h, &t), 0);
  ASSERT_NE(t.recordBuffer, nullptr);
  EXPECT_GT(t.position, 0);
  int32_t stored;
  std::memcpy(&stored, static_cast<uint8_t*>(t.recordBuffer) + 16, 4);
  EXPECT_EQ(stored, 7);
  ASSERT_EQ(QVDB_RECORDREADFIRST(h, io), 0);
  const int32_t kept = t.position;
  ASSERT_EQ(QVDB_RECORDSETPOSITION(h, &t), 0);
  EXPECT_EQ(t.position, kept);
  EXPECT_EQ(QVDB_RECORDDELETE(h), 0);
  QVDB_GLOBALFREE(t.recordBuffer, "src\\test", __LINE__);
  t.recordBuffer = nullptr;
  EXPECT_EQ(QVDB_NUMBEROFRECORDS(h, &t), 3);
  ASSERT_EQ(QVDB_SETINBUF(io, &key, 4), 0);
  EXPECT_EQ(QVDB_READEQUALKEY(h, io), 1);

  // Sets by the first letter of the name, in key order, and their count.
  ASSERT_EQ(QVDB_INDEXSET(io, "byname"), 0);
  ASSERT_EQ(QVDB_SETINBUF(io, "a", 1), 0);
  EXPECT_EQ(QVDB_SETSUBKEYLEN(io, kRecord - 15), -1);
  ASSERT_EQ(QVDB_SETSUBKEYLEN(io, 1), 0);
  std::vector<std::string> names;
  const char* out = static_cast<const char*>(QVDB_GETOUTBUF(io));
  for (int32_t rc = QVDB_SETREADFIRST(h, io); rc == 0; rc = QVDB_SETREADNEXT(h, io))
    names.emplace_back(out + 4, strnlen(out + 4, 8));
  EXPECT_EQ(names, (std::vector<std::string>{"abe", "ada"}));
  ASSERT_EQ(QVDB_SETREADLAST(h, io), 0);
  EXPECT_STREQ(out + 4, "ada");
  EXPECT_EQ(QVDB_SETGETNUMOFRECORDS(h, io), 2);
  EXPECT_EQ(QVDB_SETBATCHDELETE(h, io), 0);
  EXPECT_EQ(QVDB_NUMBEROFRECORDS(h, &t), 1);
  EXPECT_EQ(QVDB_TABLESGETNAMES(h, io), 1);
  EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);

  // The schema: three fields of 518 bytes each.
  QVDB_IOBUF* schema = QVDB_CREATEIOBUF(8, 3 * 518);
  ASSERT_NE(schema, nullptr);
  ASSERT_EQ(QVDB_SETINBUF(schema, "people", 7), 0);
  ASSERT_EQ(QVDB_TABLEGETRECORDSCHEMA(h, schema), 0);
  EXPECT_STREQ(static_cast<char*>(QVDB_GETOUTBUF(schema)) + 518, "name");
  // Directories inside the data directory only.
  ASSERT_EQ(QVDB_SETINBUF(schema, "sub", 4), 0);
  EXPECT_EQ(QVDB_CREATEDIRECTORY(h, schema), 0);
  EXPECT_EQ(QVDB_CREATEDIRECTORY(h, schema), -34);
  ASSERT_EQ(QVDB_SETINBUF(schema, "..\\up", 6), 0);
  EXPECT_EQ(QVDB_CREATEDIRECTORY(h, schema), -31);
  EXPECT_EQ(QVDB_DESTROYIOBUF(schema), 0);

  // A copy within the session into a table defined for it.
  QVDB_TABLEDEF copy{};
  copy.recordLength = kRecord;
  ASSERT_EQ(QVDB_TABLENEW(&copy, "copy", 0, 1), 0);
  ASSERT_EQ(QVDB_TABLECREATE(h, &copy), 0);
  for (const auto& f : fields) {
    QVDB_FIELDDEF d{};
    ASSERT_EQ(QVDB_FIELDNEW(&d, f.name, f.type, f.length, f.offset), 0);
    ASSERT_EQ(QVDB_FIELDADD(h, &d), 0);
  }
  EXPECT_EQ(QVDB_TABLECOPY(h, "missing", h, "copy"), -50);
  EXPECT_EQ(QVDB_TABLECOPY(h, "people", h, nullptr), 1);
  EXPECT_EQ(QVDB_TABLECOPY(h, "people", 200, "copy"), -1);
  ASSERT_EQ(QVDB_TABLECOPY(h, "people", h, "copy"), 0);
  ASSERT_EQ(QVDB_TABLEOPEN(h, &copy), 0);
  EXPECT_EQ(QVDB_NUMBEROFRECORDS(h, &copy), 1);

  ASSERT_EQ(QVDB_TABLESET(h, &t), 0);
  EXPECT_EQ(QVDB_TABLECOMPACT(h, &t), 0);
  EXPECT_EQ(QVDB_TABLEREBUILD(h, &t), 0);
  ASSERT_EQ(QVDB_INDEXREMOVE(h, &byName), 0);
  QVDB_FIELDDEF payload{};
  ASSERT_EQ(QVDB_FIELDNEW(&payload, "payload", 0, 12, 12), 0);
  EXPECT_EQ(QVDB_FIELDREMOVE(h, &payload), 0);
  EXPECT_EQ(QVDB_TABLECLOSE(h, &t), 0);
  EXPECT_EQ(QVDB_TABLECLOSE(h, &t), 0);  // no longer open: still 0 over the wire
  EXPECT_EQ(QVDB_TABLEDESTROY(h, &t), 0);
  EXPECT_EQ(QVDB_TABLEOPEN(h, &t), -1);
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
}

// The batch reads answer their record count with the records in the output block; over RPC the
// records travel with the count, so both roads fill the caller's block with the same bytes.
class QvdbBatchRoads : public QvdbClientRoads {};

TEST_F(QvdbBatchRoads, BatchReadsFillTheBlockAlike) {
  struct Step {
    const char* what;
    int32_t status;
    std::vector<uint8_t> block;
  };
  auto run = [&](const char* host) {
    std::vector<Step> steps;
    const int32_t h = QVDB_INITIATE(host);
    EXPECT_GE(h, 0);
    if (h < 0) return steps;
    QVDB_TABLEDEF t{};
    t.recordLength = kRecord;
    EXPECT_EQ(QVDB_TABLENEW(&t, "batch", 0, 1), 0);
    EXPECT_EQ(QVDB_TABLECREATE(h, &t), 0);
    QVDB_FIELDDEF id{}, name{};
    EXPECT_EQ(QVDB_FIELDNEW(&id, "id", 3, 4, 0), 0);
    EXPECT_EQ(QVDB_FIELDADD(h, &id), 0);
    EXPECT_EQ(QVDB_FIELDNEW(&name, "name", 0, 8, 4), 0);
    EXPECT_EQ(QVDB_FIELDADD(h, &name), 0);
    QVDB_INDEXDEF byName{};
    EXPECT_EQ(_QVDB_INDEXNEW(&byName, "byname", QVDB_INDEX_DUPLICATES, "%s", "name"), 0);
    EXPECT_EQ(QVDB_INDEXADD(h, &byName), 0);
    EXPECT_EQ(QVDB_TABLEOPEN(h, &t), 0);
    // Room for three records a batch: the header, then each record's position and body.
    const uint16_t room = uint16_t(16 + 2 * (4 + kRecord));
    QVDB_IOBUF* io = QVDB_CREATEIOBUF(kRecord - 16, room);
    EXPECT_NE(io, nullptr);
    if (!io) return steps;
    EXPECT_EQ(QVDB_INDEXSET(io, "byid"), 0);
    int32_t n = 1;
    for (const char* who : {"ann", "abe", "bob", "ada", "amy"}) {
      uint8_t body[kRecord - 16] = {};
      std::memcpy(body, &n, 4);
      std::strncpy(reinterpret_cast<char*>(body + 4), who, 8);
      EXPECT_EQ(QVDB_SETINBUF(io, body, sizeof body), 0);
      EXPECT_EQ(QVDB_RECORDADD(h, io), 0);
      ++n;
    }
    EXPECT_EQ(QVDB_INDEXSET(io, "byname"), 0);
    EXPECT_EQ(QVDB_SETINBUF(io, "a", 1), 0);
    EXPECT_EQ(QVDB_SETSUBKEYLEN(io, 1), 0);
    auto* out = static_cast<uint8_t*>(QVDB_GETOUTBUF(io));
    auto step = [&](const char* what, int32_t status) {
      steps.push_back(Step{what, status, std::vector<uint8_t>(out, out + room)});
      std::memset(out, 0xEE, room);
    };
    std::memset(out, 0xEE, room);
    step("first", QVDB_SETGETBATCHFIRST(h, io));
    step("next", QVDB_SETGETBATCHNEXT(h, io));
    step("last", QVDB_SETGETBATCHNEXT(h, io));
    EXPECT_EQ(QVDB_SETBATCHFINISH(h, io), 0);
    EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);
    EXPECT_EQ(QVDB_TABLEDESTROY(h, &t), 0);
    EXPECT_EQ(QVDB_TERMINATE(h), 0);
    return steps;
  };
  const std::vector<Step> here = run(nullptr);
  const std::vector<Step> there = run("127.0.0.1");
  ASSERT_EQ(here.size(), 3u);
  ASSERT_EQ(there.size(), 3u);
  EXPECT_EQ(here[0].status, 3);  // abe, ada, amy: three records of 28 bytes fit
  EXPECT_EQ(here[1].status, 1);  // ann
  EXPECT_EQ(here[2].status, 0);  // none left
  for (size_t i = 0; i < here.size(); ++i) {
    SCOPED_TRACE(here[i].what);
    EXPECT_EQ(there[i].status, here[i].status);
    EXPECT_EQ(there[i].block, here[i].block);
  }
  // The records are there, not an untouched block.
  EXPECT_NE(std::search(here[0].block.begin(), here[0].block.end(), "abe", "abe" + 3), here[0].block.end());
  EXPECT_NE(std::search(there[1].block.begin(), there[1].block.end(), "ann", "ann" + 3), there[1].block.end());
}

// An engine that refuses TERMINATE (here: a session of another connection, answered 1) keeps
// the handle, which stays usable and ends once the engine agrees.
TEST(QvdbClient, ARefusedTerminateKeepsTheHandle) {
  const int32_t h = QVDB_INITIATE("127.0.0.1");
  ASSERT_GE(h, 0);
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(h);
  const int32_t own = slot->serverSession;
  slot->serverSession = own == 119 ? 118 : 119;
  EXPECT_EQ(QVDB_TERMINATE(h), 1);
  EXPECT_NE(slot->transport, 0u);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 1);
  slot->serverSession = own;
  QVDB_TABLEDEF t{};
  t.recordLength = kRecord;
  ASSERT_EQ(QVDB_TABLENEW(&t, "kept", 0, 1), 0);
  EXPECT_EQ(QVDB_TABLECREATE(h, &t), 0);
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
  EXPECT_EQ(slot->transport, 0u);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 0);
}

TEST(QvdbClient, BuildersPlaceholdersAndBadHandles) {
  QVDB_FIELDDEF f{};
  EXPECT_EQ(QVDB_FIELDNEW(&f, "f", 0, 4, 0), 0);
  EXPECT_EQ(f.fieldOffset, 16);
  EXPECT_EQ(QVDB_FIELDNEW(&f, "f", -1, 4, 0), -1);
  EXPECT_EQ(QVDB_FIELDNEW(&f, nullptr, 0, 4, 0), -1);
  EXPECT_EQ(QVDB_FIELDNEW(nullptr, "f", 0, 4, 0), -1);
  QVDB_TABLEDEF t{};
  t.recordLength = 77;
  EXPECT_EQ(QVDB_TABLENEW(&t, "t", 3, 4), 0);
  EXPECT_EQ(t.tableOption, 3);
  EXPECT_EQ(t.tableMode, 4);
  EXPECT_EQ(t.recordLength, 77);
  EXPECT_EQ(QVDB_TABLENEW(&t, nullptr, 0, 0), -1);
  // Names longer than their block are cut, ending in a zero.
  const std::string longName(600, 'n');
  ASSERT_EQ(QVDB_TABLENEW(&t, longName.c_str(), 0, 0), 0);
  EXPECT_EQ(std::strlen(t.name), sizeof t.name - 1);
  QVDB_INDEXDEF x{};
  EXPECT_EQ(_QVDB_INDEXNEW(&x, "i", 0, nullptr), 1);
  EXPECT_EQ(_QVDB_INDEXNEW(nullptr, "i", 0, "%s", "a"), 1);
  // A key list longer than its block is cut at 511 characters.
  ASSERT_EQ(_QVDB_INDEXNEW(&x, "i", 16, "%s,%s", longName.c_str(), "TYPE"), 0);
  EXPECT_EQ(std::strlen(x.keyFields), QVDB_NAME_BLOCK - 1u);
  EXPECT_EQ(x.indexFlags, 16u);
  // A handle outside the table: definition operations and the copy give -1, record ones 1.
  EXPECT_EQ(QVDB_INDEXADD(200, &x), -1);
  EXPECT_NE(x.keyFields, nullptr);  // untouched when nothing is sent
  QVDB_GLOBALFREE(x.keyFields, "src\\test", __LINE__);
  EXPECT_EQ(QVDB_TABLEOPEN(200, &t), -1);
  EXPECT_EQ(QVDB_FIELDADD(-1, &f), -1);
  EXPECT_EQ(QVDB_TABLECOPY(200, "a", 0, "b"), -1);
  EXPECT_EQ(QVDB_RECORDREADFIRST(200, nullptr), 1);
  EXPECT_EQ(QVDB_RECORDDELETE(200), 1);
  EXPECT_EQ(QVDB_NUMBEROFRECORDS(200, &t), 1);
  // A free slot has no transport: 1, nothing sent.
  EXPECT_EQ(QVDB_TABLEOPEN(119, &t), 1);
  EXPECT_EQ(QVDB_TABLEOPEN(119, nullptr), 1);
  EXPECT_EQ(QVDB_RECORDDELETE(119), 1);
  struct {
    int32_t handle;
    int32_t result;
  } cases[] = {{0, 0}, {119, 0}, {120, -1}, {-1, -1}, {200, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(QVDB_TABLESENUM(c.handle, nullptr, 0), c.result) << c.handle;
    EXPECT_EQ(QVDB_INDEXENUM(c.handle, "x"), c.result) << c.handle;
    EXPECT_EQ(QVDB_STRINGCOPY(c.handle, 1, 2), c.result) << c.handle;
  }
  QVDB_IOBUF* io = QVDB_CREATEIOBUF(4, 4);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(QVDB_INDEXSET(io, nullptr), -1);
  EXPECT_EQ(QVDB_INDEXSET(nullptr, "x"), -1);
  EXPECT_EQ(QVDB_SETSUBKEYLEN(io, 4), 0);
  EXPECT_EQ(QVDB_SETSUBKEYLEN(io, 5), -1);
  EXPECT_EQ(QVDB_SETSUBKEYLEN(nullptr, 0), -1);
  EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);
  EXPECT_EQ(QVDB_DESTROYIOBUF(nullptr), 1);
}

TEST(QvdbClient, HandlesBuffersAndVersion) {
  const char* block[2] = {};
  QVDB_VERSION(block);
  EXPECT_STREQ(block[0], "QVDBCLIENT.DLL");
  EXPECT_STREQ(block[1], "2.0.0.10");
  EXPECT_EQ(QVDB_TERMINATE(120), -1);
  EXPECT_EQ(QVDB_TERMINATE(-1), -1);
  EXPECT_EQ(FINDENTRYINDBTABLE(120), nullptr);
  EXPECT_EQ(QVDB_CREATEIOBUF(0, 4), nullptr);
  QVDB_IOBUF* io = QVDB_CREATEIOBUF(8, 8);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->inSize, 24);
  EXPECT_EQ(io->outSize, 24);
  char data[9] = "abcdefgh";
  EXPECT_EQ(QVDB_SETINBUF(io, data, 8), 0);
  EXPECT_EQ(std::memcmp(static_cast<char*>(io->inBuffer) + 16, data, 8), 0);
  // Too large: refused, block unchanged.
  EXPECT_EQ(QVDB_SETINBUF(io, "xxxxxxxxx", 9), 1);
  EXPECT_EQ(std::memcmp(static_cast<char*>(io->inBuffer) + 16, data, 8), 0);
  EXPECT_EQ(QVDB_GETOUTBUF(nullptr), nullptr);
  EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);
  // A host with no such name gives -1.
  EXPECT_EQ(QVDB_INITIATE("no-such-host.invalid"), -1);
}

TEST(QvdbClient, TheHundredAndTwentyFirstSessionIsRefused) {
  char tmpl[] = "/tmp/qvdb_fullXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("QVDB_DATA", tmpl, 1);
  std::vector<int32_t> handles;
  for (;;) {
    const int32_t h = QVDB_INITIATE(nullptr);
    if (h < 0) break;
    handles.push_back(h);
    ASSERT_LE(handles.size(), 120u);
  }
  // The engine's and the client's tables both hold 120.
  EXPECT_EQ(handles.size(), 120u);
  // A remote one finds the client's table full: its session and client go, nothing stays bound.
  EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 0);
  EXPECT_EQ(qvdbclient::testing::winsock_uses(), 0);
  for (int32_t h : handles) EXPECT_EQ(QVDB_TERMINATE(h), 0);
  unsetenv("QVDB_DATA");
  fs::remove_all(tmpl);
}

// A server that stops under an open session: the calls give 1 and the handle still ends.
TEST(QvdbClient, StoppedServerGivesOne) {
  auto* host = new Host;
  ASSERT_NE(host->tcp_, 0);
  const std::string port = std::to_string(host->tcp_);
  setenv("QVDB_RPC_PORT", port.c_str(), 1);
  setenv("QVDB_RPC_TIMEOUT", "2", 1);
  const int32_t h = QVDB_INITIATE("127.0.0.1");
  setenv("QVDB_RPC_PORT", std::to_string(g_host->tcp_).c_str(), 1);
  ASSERT_GE(h, 0);
  delete host;
  QVDB_IOBUF* io = QVDB_CREATEIOBUF(8, 8);
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(QVDB_RECORDREADFIRST(h, io), 1);
  EXPECT_EQ(QVDB_DESTROYIOBUF(io), 0);
  // No reply to TERMINATE: the slot is released all the same.
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
  unsetenv("QVDB_RPC_TIMEOUT");
  // Nothing listens there any more: INITIATE fails.
  setenv("QVDB_RPC_PORT", port.c_str(), 1);
  EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
  setenv("QVDB_RPC_PORT", std::to_string(g_host->tcp_).c_str(), 1);
}

// The output and exit code of a shell command.
std::pair<std::string, int> Shell(const std::string& command) {
  int status = -1;
  std::string out = platform::testing::run_command(command + " 2>&1", &status);
  return {out, status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

// The engine started as a program starts it: announced to the port mapper, which the client asks
// for the port when no QVDB_RPC_PORT is set; gone from it after the engine's stop.
TEST(QvdbPortMapper, TheEngineIsFoundThroughThePortMapper) {
  PortMapper mapper;
  if (!mapper.ready()) GTEST_SKIP() << mapper.why();
  std::string tcp, udp;
  {
    Host engine("engine");
    ASSERT_NE(engine.tcp_, 0);
    tcp = std::to_string(engine.tcp_);
    udp = std::to_string(engine.udp_);
    const auto [list, code] = Shell("rpcinfo -p 127.0.0.1");
    ASSERT_EQ(code, 0) << list;
    EXPECT_TRUE(std::regex_search(list, std::regex("536870928 +1 +tcp +" + tcp + "\\b"))) << list;
    EXPECT_TRUE(std::regex_search(list, std::regex("536870928 +1 +udp +" + udp + "\\b"))) << list;
    EXPECT_EQ(Shell("rpcinfo -t 127.0.0.1 536870928 1").second, 0);
    EXPECT_EQ(Shell("rpcinfo -u 127.0.0.1 536870928 1").second, 0);

    const std::string saved = std::getenv("QVDB_RPC_PORT");
    unsetenv("QVDB_RPC_PORT");
    const int32_t h = QVDB_INITIATE("127.0.0.1");
    setenv("QVDB_RPC_PORT", saved.c_str(), 1);
    ASSERT_GE(h, 0);
    QVDB_TABLEDEF t{};
    t.recordLength = kRecord;
    ASSERT_EQ(QVDB_TABLENEW(&t, "found", 0, 1), 0);
    EXPECT_EQ(QVDB_TABLECREATE(h, &t), 0);
    // The engine's metadata session is not this connection's: 1 at once.
    const int32_t own = FINDENTRYINDBTABLE(h)->serverSession;
    FINDENTRYINDBTABLE(h)->serverSession = own == 0 ? 1 : 0;
    EXPECT_EQ(QVDB_TABLECREATE(h, &t), 1);
    FINDENTRYINDBTABLE(h)->serverSession = own;
    EXPECT_EQ(QVDB_TERMINATE(h), 0);
  }
  EXPECT_NE(Shell("rpcinfo -t 127.0.0.1 536870928 1").second, 0);
  EXPECT_EQ(Shell("rpcinfo -p 127.0.0.1").first.find("536870928"), std::string::npos);
}

// The remote road's bindings of WinSock and the RPC library, with the boxes they show.
class QvdbBinding : public ::testing::Test {
 protected:
  void SetUp() override { platform::testing::clear_message_boxes(); }
  void TearDown() override {
    platform::testing::set_winsock_versions(0, 0);
    qvdbclient::testing::set_library_file(17, nullptr);
    qvdbclient::testing::set_library_file(18, nullptr);
    platform::testing::clear_message_boxes();
  }
  // Nothing stays bound or started after a failed start.
  static void ExpectUnbound() {
    EXPECT_EQ(qvdbclient::testing::winsock_uses(), 0);
    EXPECT_EQ(qvdbclient::testing::rpc_uses(), 0);
    EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
  }
  static std::vector<platform::testing::RecordedBox> Boxes() { return platform::testing::message_boxes(); }
};

TEST_F(QvdbBinding, WinSockThatFailsItsChecksIsRefusedAndCleanedUp) {
  struct {
    WORD lowest, highest;
    const char* text;
  } cases[] = {
      {0x0001, 0x0001, "Windows Sockets version 1.0 not supported by windsock.dll"},
      {0x0002, 0x0002, "windsock.dll not responding"},  // asks 1.1, the library starts at 2.0
  };
  for (const auto& c : cases) {
    platform::testing::clear_message_boxes();
    platform::testing::set_winsock_versions(c.lowest, c.highest);
    EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
    const auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u) << c.text;
    EXPECT_EQ(boxes[0].text, c.text);
    EXPECT_EQ(boxes[0].caption, "Windows Sockets Error");
    EXPECT_EQ(boxes[0].owner, nullptr);
    EXPECT_EQ(boxes[0].style & 0xF, UINT(MB_OK));
    ExpectUnbound();
  }
  // Back to 1.1: the next start binds afresh.
  platform::testing::set_winsock_versions(0, 0);
  const int32_t h = QVDB_INITIATE("127.0.0.1");
  ASSERT_GE(h, 0);
  EXPECT_EQ(qvdbclient::testing::winsock_uses(), 1);
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
  ExpectUnbound();
}

TEST_F(QvdbBinding, UnresolvedNamesAndHostsWithoutTheServiceShowWhy) {
  EXPECT_EQ(QVDB_INITIATE("no-such-host.invalid"), -1);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(std::regex_match(boxes[0].text,
                               std::regex("Windows Sockets error -?[0-9]+: Hostname: no-such-host.invalid couldn't be resolved")))
      << boxes[0].text;
  EXPECT_EQ(boxes[0].caption, "Windows Sockets Error");
  ExpectUnbound();
  // A port where no engine listens: the RPC library's reason, with OK and Cancel.
  platform::testing::clear_message_boxes();
  const std::string saved = std::getenv("QVDB_RPC_PORT");
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
  socklen_t size = sizeof sin;
  ASSERT_EQ(getsockname(probe, reinterpret_cast<sockaddr*>(&sin), &size), 0);
  close(probe);
  setenv("QVDB_RPC_PORT", std::to_string(ntohs(sin.sin_port)).c_str(), 1);
  EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
  setenv("QVDB_RPC_PORT", saved.c_str(), 1);
  boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.rfind("clnttcp_create", 0), 0u) << boxes[0].text;
  EXPECT_EQ(boxes[0].style & 0xF, UINT(MB_OKCANCEL));
  ExpectUnbound();
}

TEST_F(QvdbBinding, AMissingRpcLibraryFailsTheBindUntilItIsBack) {
  qvdbclient::testing::set_library_file(18, "nosockrpc.dll");
  EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
  ExpectUnbound();
  // One whose entries are not all there (WinSock has none of them) fails the same way.
  qvdbclient::testing::set_library_file(18, "winsock.dll");
  EXPECT_EQ(QVDB_INITIATE("127.0.0.1"), -1);
  ExpectUnbound();
  qvdbclient::testing::set_library_file(18, nullptr);
  const int32_t a = QVDB_INITIATE("127.0.0.1");
  const int32_t b = QVDB_INITIATE("127.0.0.1");
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 2);
  EXPECT_EQ(qvdbclient::testing::winsock_uses(), 2);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 1);  // one start for both
  EXPECT_EQ(QVDB_TERMINATE(a), 0);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 1);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 1);
  EXPECT_EQ(QVDB_TERMINATE(b), 0);
  ExpectUnbound();
  // Local sessions bind neither.
  const int32_t l1 = QVDB_INITIATE(nullptr);
  const int32_t l2 = QVDB_INITIATE(nullptr);
  ASSERT_GE(l1, 0);
  ASSERT_GE(l2, 0);
  ExpectUnbound();
  EXPECT_EQ(QVDB_TERMINATE(l1), 0);
  EXPECT_EQ(QVDB_TERMINATE(l2), 0);
  ExpectUnbound();
  EXPECT_TRUE(Boxes().empty());
}

// The client and the engine in one process keep their own bindings: a remote session starts no
// service here, and the engine's start and stop leave the client's counts alone.
TEST_F(QvdbBinding, TheClientAndTheEngineCountTheirBindingsApart) {
  PortMapper mapper;
  if (!mapper.ready()) GTEST_SKIP() << mapper.why();
  const int32_t h = QVDB_INITIATE("127.0.0.1");
  ASSERT_GE(h, 0);
  EXPECT_EQ(QVDB_RPCSERVICEPORT(0), 0);  // opening a remote database serves nothing from here
  EXPECT_EQ(qvdbclient::testing::winsock_uses(), 1);
  char tmpl[] = "/tmp/qvdb_apartXXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  setenv("QVDB_DATA", tmpl, 1);
  ASSERT_EQ(QVDB_SRVINITIALIZE(), 0);
  EXPECT_NE(QVDB_RPCSERVICEPORT(0), 0);
  EXPECT_EQ(qvdbclient::testing::winsock_uses(), 1);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 2);  // one start each
  EXPECT_EQ(QVDB_SRVTERMINATE(), 0);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 1);
  EXPECT_EQ(qvdbclient::testing::rpc_uses(), 1);
  QVDB_TABLEDEF t{};
  t.recordLength = kRecord;
  ASSERT_EQ(QVDB_TABLENEW(&t, "apart", 0, 1), 0);
  EXPECT_EQ(QVDB_TABLECREATE(h, &t), 0);  // the client's library is still bound
  EXPECT_EQ(QVDB_TERMINATE(h), 0);
  ExpectUnbound();
  unsetenv("QVDB_DATA");
  fs::remove_all(tmpl);
}

// Raw calls to the service.
class QvdbService : public ::testing::Test {
 protected:
  static sockaddr_in Loopback(uint16_t port) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sin.sin_port = htons(port);
    return sin;
  }
  CLIENT* Tcp() {
    sockaddr_in sin = Loopback(g_host->tcp_);
    int sock = RPC_ANYSOCK;
    return clnttcp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, &sock, 0, 0);
  }
  CLIENT* Udp() {
    sockaddr_in sin = Loopback(g_host->udp_);
    int sock = RPC_ANYSOCK;
    return clntudp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, timeval{1, 0}, &sock);
  }
  static clnt_stat Call(CLIENT* c, unsigned p, xdrproc_t arg, void* in, QVDB_REPLY* out) {
    *out = QVDB_REPLY{};
    return clnt_call(c, p, arg, static_cast<char*>(in), reinterpret_cast<xdrproc_t>(xdr_qvdb_reply),
                     reinterpret_cast<char*>(out), kWait);
  }
  static void Free(QVDB_REPLY* r) { xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(r)); }
};

TEST_F(QvdbService, NullUnknownGarbageAndUdp) {
  CLIENT* c = Tcp();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(clnt_call(c, 0, qvdb::VoidRoutine(), nullptr, qvdb::VoidRoutine(),
                      nullptr, kWait),
            RPC_SUCCESS);
  QVDB_SESSIONREQUEST s{0};
  QVDB_REPLY r;
  EXPECT_EQ(Call(c, 43, reinterpret_cast<xdrproc_t>(xdr_qvdb_session), &s, &r), RPC_PROCUNAVAIL);
  // A 600-character session name does not decode.
  std::string name(600, 'x');
  char* cell = name.data();
  // Sent with a plain string routine of a larger limit, so the client side lets it go.
  auto wide = [](XDR* x, char** p) -> bool_t { return xdr_string(x, p, 1000); };
  EXPECT_EQ(Call(c, 1, reinterpret_cast<xdrproc_t>(+wide), &cell, &r), RPC_CANTDECODEARGS);
  clnt_destroy(c);

  CLIENT* u = Udp();
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(clnt_call(u, 0, qvdb::VoidRoutine(), nullptr, qvdb::VoidRoutine(),
                      nullptr, kWait),
            RPC_SUCCESS);
  char short_name[] = "1";
  char* shortCell = short_name;
  EXPECT_EQ(Call(u, 1, reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate), &shortCell, &r), RPC_AUTHERROR);
  clnt_destroy(u);
}

TEST_F(QvdbService, SessionsBelongToTheirConnection) {
  CLIENT* a = Tcp();
  CLIENT* b = Tcp();
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  char name[] = "42";
  char* cell = name;
  QVDB_REPLY r;
  ASSERT_EQ(Call(a, 1, reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate), &cell, &r), RPC_SUCCESS);
  const int32_t session = r.status;
  Free(&r);
  ASSERT_GE(session, 0);
  ASSERT_LT(session, QVDB_MAX_SESSIONS);
  QVDB_TABLEREQUEST t{};
  t.session = session;
  t.name = "t";
  t.recordLength = 40;
  t.tableMode = 1;
  // From the other connection, and for a session no one opened: 1 at once.
  ASSERT_EQ(Call(b, 5, reinterpret_cast<xdrproc_t>(xdr_qvdb_table), &t, &r), RPC_SUCCESS);
  EXPECT_EQ(r.status, 1);
  Free(&r);
  QVDB_SESSIONREQUEST other{session == 119 ? 118 : 119};
  ASSERT_EQ(Call(b, 2, reinterpret_cast<xdrproc_t>(xdr_qvdb_session), &other, &r), RPC_SUCCESS);
  EXPECT_EQ(r.status, 1);
  Free(&r);
  // TABLESGETNAMES gets 1 at once instead of no answer.
  QVDB_REQUEST names{session, 0, nullptr, 0, nullptr, nullptr, 0, 0};
  ASSERT_EQ(Call(a, 36, reinterpret_cast<xdrproc_t>(xdr_qvdb_record), &names, &r), RPC_SUCCESS);
  EXPECT_EQ(r.status, 1);
  Free(&r);
  // The owner is served.
  ASSERT_EQ(Call(a, 5, reinterpret_cast<xdrproc_t>(xdr_qvdb_table), &t, &r), RPC_SUCCESS);
  EXPECT_EQ(r.status, 0);
  Free(&r);
  // A copy from the owner into a session of the other connection: 1 at once, nothing written.
  ASSERT_EQ(Call(b, 1, reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate), &cell, &r), RPC_SUCCESS);
  const int32_t foreign = r.status;
  Free(&r);
  ASSERT_GE(foreign, 0);
  QVDB_TABLEREQUEST copy{};
  copy.session = session;
  copy.session2 = foreign;
  copy.name = "t";
  copy.name2 = "u";
  copy.location = copy.location2 = name;
  ASSERT_EQ(Call(a, 40, reinterpret_cast<xdrproc_t>(xdr_qvdb_table), &copy, &r), RPC_SUCCESS);
  EXPECT_EQ(r.status, 1);
  Free(&r);
  // Its close ends the session: a new connection's INITIATE can reuse the slot.
  clnt_destroy(a);
  clnt_destroy(b);
  CLIENT* c = Tcp();
  ASSERT_NE(c, nullptr);
  bool reused = false;
  for (int attempt = 0; attempt < 20 && !reused; ++attempt) {
    ASSERT_EQ(Call(c, 1, reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate), &cell, &r), RPC_SUCCESS);
    const int32_t again = r.status;
    Free(&r);
    reused = again == session;
    if (!reused) {
      QVDB_SESSIONREQUEST end{again};
      ASSERT_EQ(Call(c, 2, reinterpret_cast<xdrproc_t>(xdr_qvdb_session), &end, &r), RPC_SUCCESS);
      Free(&r);
      usleep(50000);
    }
  }
  EXPECT_TRUE(reused);
  clnt_destroy(c);
}

// Listening on another address: a peer outside the allow-list is refused, one on it is served.
TEST_F(QvdbService, PeersOutsideTheAllowListAreRefused) {
  for (const char* allow : {"127.0.0.9", "127.0.0.9,127.0.0.3"}) {
    setenv("QVDB_RPC_LISTEN", "127.0.0.2", 1);
    setenv("QVDB_RPC_ALLOW", allow, 1);
    Host other;
    unsetenv("QVDB_RPC_LISTEN");
    unsetenv("QVDB_RPC_ALLOW");
    ASSERT_NE(other.tcp_, 0);
    sockaddr_in sin = Loopback(other.tcp_);
    inet_pton(AF_INET, "127.0.0.2", &sin.sin_addr);
    // The call comes from 127.0.0.3.
    int sock = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from = Loopback(0);
    inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    ASSERT_EQ(connect(sock, reinterpret_cast<sockaddr*>(&sin), sizeof sin), 0);
    CLIENT* c = clnttcp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, &sock, 0, 0);
    ASSERT_NE(c, nullptr);
    char name[] = "5";
    char* cell = name;
    QVDB_REPLY r;
    const clnt_stat stat = Call(c, 1, reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate), &cell, &r);
    if (std::strchr(allow, ',')) {
      EXPECT_EQ(stat, RPC_SUCCESS);
      EXPECT_GE(r.status, 0);
      Free(&r);
    } else {
      EXPECT_EQ(stat, RPC_AUTHERROR);
    }
    clnt_destroy(c);
    close(sock);
  }
}

}  // namespace
