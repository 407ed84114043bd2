// libFuzzer target for the engine's RPC decoding and dispatch: the first byte picks a procedure
// (1..42) or the reply, the rest is decoded with that procedure's XDR routine from an in-memory
// stream; a decoded request goes to the service's answer for a connection that owns one session.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <stdlib.h>
#include <unistd.h>

#include "qvdbserver.h"
#include "qvdbservice.h"
#include "qvdbxdr.h"

namespace {

constexpr int kConnection = 7;

int32_t Setup() {
  char tmpl[] = "/tmp/qvdb_fuzz_rpcXXXXXX";
  if (mkdtemp(tmpl)) setenv("QVDB_DATA", tmpl, 1);
  char name[] = "1";
  char* cell = name;
  QVDB_REPLY* r = QvdbRpcAnswer(QVDB_OP_INITIATE, &cell, kConnection);
  return r ? r->status : -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const int32_t session = Setup();
  if (size < 1) return 0;
  const unsigned p = data[0] % (QVDB_OP_LAST + 2);
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  XDR x;
  xdrmem_create(&x, bytes.data(), u_int(bytes.size()), XDR_DECODE);
  if (p == 0 || p == QVDB_OP_LAST + 1) {
    QVDB_REPLY reply{};
    xdr_qvdb_reply(&x, &reply);
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(&reply));
    xdr_destroy(&x);
    return 0;
  }
  const xdrproc_t routine = qvdb::ArgumentRoutine(p);
  alignas(QVDB_TABLEREQUEST) unsigned char area[sizeof(QVDB_TABLEREQUEST) + sizeof(QVDB_REQUEST)] = {};
  const bool decoded = qvdb::RunArgumentRoutine(p, &x, area);
  xdr_destroy(&x);
  // Keep the fuzzer's own session: TERMINATE and INITIATE are decoded but not served, and every
  // other request is pointed at that session so it reaches the engine.
  if (decoded && p != QVDB_OP_INITIATE && p != QVDB_OP_TERMINATE && p != QVDB_OP_TABLECOPY && session >= 0) {
    std::memcpy(area, &session, sizeof session);
    QvdbRpcAnswer(p, area, kConnection);
  }
  xdr_free(routine, reinterpret_cast<char*>(area));
  return 0;
}
