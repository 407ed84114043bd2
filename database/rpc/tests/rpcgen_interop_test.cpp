// A client made by rpcgen from the program's interface file drives the engine in its own process
// through INITIATE, table, field and index definitions, TABLEOPEN, RECORDADD, READEQUALKEY and
// TERMINATE, getting the results the library's own client gets; its session is refused to
// another connection.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qvdb_rpcgen.h"
#include "rpc_host_process.h"

namespace {

TEST(QvdbRpcgenInterop, GeneratedClientDrivesTheEngine) {
  Host host;
  ASSERT_NE(host.tcp_, 0);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sin.sin_port = htons(host.tcp_);
  int sock = RPC_ANYSOCK;
  CLIENT* c = clnttcp_create(&sin, QVDB_PROGRAM, QVDB_VERSION_1, &sock, 0, 0);
  ASSERT_NE(c, nullptr);
  char nameText[] = "777";
  qvdb_name name = nameText;
  qvdb_reply* r = qvdb_initiate_1(&name, c);
  ASSERT_NE(r, nullptr);
  const long session = r->status;
  ASSERT_GE(session, 0);
  ASSERT_LT(session, 120);

  qvdb_table_request t{};
  char tname[] = "people", empty[] = "";
  t.session = session;
  t.name = tname;
  t.location = t.name2 = t.location2 = empty;
  t.recordLength = 40;
  t.tableMode = 1;
  r = qvdb_tablecreate_1(&t, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  char fid[] = "id", fname[] = "name";
  qvdb_field_request f{session, fid, 3, 4, 16};
  r = qvdb_fieldadd_1(&f, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  f = qvdb_field_request{session, fname, 0, 8, 20};
  r = qvdb_fieldadd_1(&f, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  char iname[] = "byid", keys[] = "id";
  qvdb_index_request x{session, iname, keys, 3, 0};
  r = qvdb_indexadd_1(&x, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  r = qvdb_tableopen_1(&t, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);

  std::vector<u_char> image(40, 0);
  const int32_t id = 12;
  std::memcpy(image.data() + 16, &id, 4);
  std::memcpy(image.data() + 20, "bob", 3);
  qvdb_record_request add{};
  add.session = session;
  add.inData.inData_len = 40;
  add.inData.inData_val = image.data();
  add.keyName = empty;
  r = qvdb_recordadd_1(&add, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  // The same record again: the unique key refuses it, as for the library's client.
  r = qvdb_recordadd_1(&add, c);
  ASSERT_NE(r, nullptr);
  // libtirpc hands an XDR long back zero-extended in a 64-bit long: the 32 bits are the status.
  EXPECT_EQ(int32_t(r->status), -4);

  std::vector<u_char> key(20, 0), out(40, 0);
  std::memcpy(key.data() + 16, &id, 4);
  qvdb_record_request read{};
  read.session = session;
  read.inData.inData_len = u_int(key.size());
  read.inData.inData_val = key.data();
  read.outData.outData_len = u_int(out.size());
  read.outData.outData_val = out.data();
  read.keyName = iname;
  r = qvdb_readequalkey_1(&read, c);
  ASSERT_NE(r, nullptr);
  ASSERT_EQ(r->status, 0);
  ASSERT_EQ(r->qvdb_reply_u.ok.data.data_len, 40u);
  EXPECT_EQ(std::memcmp(r->qvdb_reply_u.ok.data.data_val + 20, "bob", 3), 0);
  clnt_freeres(c, reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(r));

  // Another connection may not use this session.
  int sock2 = RPC_ANYSOCK;
  CLIENT* other = clnttcp_create(&sin, QVDB_PROGRAM, QVDB_VERSION_1, &sock2, 0, 0);
  ASSERT_NE(other, nullptr);
  qvdb_session_request end{session};
  r = qvdb_terminate_1(&end, other);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 1);
  clnt_destroy(other);
  r = qvdb_terminate_1(&end, c);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->status, 0);
  clnt_destroy(c);
}

}  // namespace
