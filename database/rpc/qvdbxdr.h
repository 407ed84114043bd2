// The engine's ONC RPC program: its number, and the XDR routines of the INITIATE argument, the
// five request records and the reply. The routines work over the requests' native in-memory
// records: encoding reads them, decoding fills them with texts and arrays the XDR library
// allocates (released with xdr_free and the same routine).
//
// 16-bit fields travel as 4-byte XDR integers and a decoded value outside their range fails the
// decode; texts are XDR strings of at most 512 bytes, an absent text going out as an empty one;
// data arrays hold at most 65535 elements, each byte one 4-byte unit.
#pragma once

#include <rpc/rpc.h>
#include <signal.h>

#include "qvdbrecords.h"

#define QVDB_RPC_PROGRAM 0x20000010u
#define QVDB_RPC_VERSION 1u
#define QVDB_RPC_ARRAY_LIMIT 65535u

// INITIATE's argument: the cell holding the session name text.
bool_t xdr_qvdb_initiate(XDR* xdrs, char** name);
bool_t xdr_qvdb_session(XDR* xdrs, QVDB_SESSIONREQUEST* request);
bool_t xdr_qvdb_index(XDR* xdrs, QVDB_INDEXREQUEST* request);
bool_t xdr_qvdb_field(XDR* xdrs, QVDB_FIELDREQUEST* request);
bool_t xdr_qvdb_table(XDR* xdrs, QVDB_TABLEREQUEST* request);
bool_t xdr_qvdb_record(XDR* xdrs, QVDB_REQUEST* request);
// Status; then, only when it is 0, the data array and the position.
bool_t xdr_qvdb_reply(XDR* xdrs, QVDB_REPLY* reply);
// The batch reads' reply: status, data array and position always, since a positive status is
// the count of the records the data holds.
bool_t xdr_qvdb_batch_reply(XDR* xdrs, QVDB_REPLY* reply);

namespace qvdb {
// The item calls the routines make: 16-bit int and u_int items, long and u_long items, texts,
// arrays with a 16-bit count, fixed vectors, and the element routines of arrays and vectors.
// They are libtirpc's own until a library binds the RPC library's entries in their place.
struct XdrCalls {
  bool_t (*u16)(XDR*, uint16_t*);
  bool_t (*i16)(XDR*, int16_t*);
  bool_t (*i32)(XDR*, int32_t*);
  bool_t (*u32)(XDR*, uint32_t*);
  bool_t (*string)(XDR*, char**, uint16_t);
  bool_t (*array)(XDR*, char**, uint16_t*, uint16_t, uint16_t, xdrproc_t);
  bool_t (*vector)(XDR*, char*, uint16_t, uint16_t, xdrproc_t);
  xdrproc_t char_;
  xdrproc_t u_char;
};
// The calls of the routines from now on (nullptr: libtirpc's again). The table must outlive its use.
void UseXdrCalls(const XdrCalls* calls);

// The argument routine of procedure 1..42 (nullptr for any other) and the size of its record.
xdrproc_t ArgumentRoutine(unsigned procedure);
size_t ArgumentSize(unsigned procedure);
// Runs procedure p's argument routine on `area` (as the RPC library would) → its result.
bool_t RunArgumentRoutine(unsigned procedure, XDR* xdrs, void* area);
// The empty argument or result of the null procedure.
xdrproc_t VoidRoutine();
// The result routine of procedure p: the batch reply for the batch reads, else the reply.
xdrproc_t ReplyRoutine(unsigned procedure);

// Holds SIGPIPE back on this thread while a call writes to a peer that may have gone, and takes
// off a pipe signal the call raised, so a closed connection fails the call instead of ending the
// program. The caller says when the call failed (only a failed write raises the signal).
class PipeGuard {
 public:
  PipeGuard();
  ~PipeGuard();
  PipeGuard(const PipeGuard&) = delete;
  PipeGuard& operator=(const PipeGuard&) = delete;
  void Failed() { failed_ = true; }

 private:
  sigset_t before_;
  bool blocked_before_ = false;
  bool pending_ = false;
  bool failed_ = false;
};
}  // namespace qvdb
