// XDR forms of the engine's requests and reply.
#include "qvdbxdr.h"

#include <arpa/inet.h>
#include <pthread.h>
#include <time.h>

#include <cstdint>
#include <cstdlib>

namespace {

// The items over libtirpc directly: the routines' calls until a binding hands its library's.
bool_t DirectU16(XDR* x, uint16_t* v) {
  u_int wide = *v;
  if (!xdr_u_int(x, &wide)) return FALSE;
  if (x->x_op == XDR_DECODE) {
    if (wide > 0xFFFFu) return FALSE;
    *v = uint16_t(wide);
  }
  return TRUE;
}

bool_t DirectI16(XDR* x, int16_t* v) {
  int wide = *v;
  if (!xdr_int(x, &wide)) return FALSE;
  if (x->x_op == XDR_DECODE) {
    if (wide < INT16_MIN || wide > INT16_MAX) return FALSE;
    *v = int16_t(wide);
  }
  return TRUE;
}

bool_t DirectI32(XDR* x, int32_t* v) { return xdr_int32_t(x, v); }
bool_t DirectU32(XDR* x, uint32_t* v) { return xdr_u_int32_t(x, v); }
bool_t DirectString(XDR* x, char** p, uint16_t maximum) { return xdr_string(x, p, maximum); }

bool_t DirectArray(XDR* x, char** p, uint16_t* count, uint16_t maximum, uint16_t size, xdrproc_t routine) {
  u_int wide = *count;
  const bool_t ok = xdr_array(x, p, &wide, maximum, size, routine);
  if (x->x_op == XDR_DECODE) *count = ok ? uint16_t(wide) : 0;
  return ok;
}

bool_t DirectVector(XDR* x, char* p, uint16_t count, uint16_t size, xdrproc_t routine) {
  return xdr_vector(x, p, count, size, routine);
}

const qvdb::XdrCalls kDirect = {
    DirectU16, DirectI16, DirectI32, DirectU32, DirectString, DirectArray, DirectVector,
    reinterpret_cast<xdrproc_t>(xdr_char), reinterpret_cast<xdrproc_t>(xdr_u_char),
};
const qvdb::XdrCalls* g_calls = &kDirect;

bool_t U16(XDR* x, uint16_t* v) { return g_calls->u16(x, v); }
bool_t I16(XDR* x, int16_t* v) { return g_calls->i16(x, v); }
bool_t I32(XDR* x, int32_t* v) { return g_calls->i32(x, v); }
bool_t U32(XDR* x, uint32_t* v) { return g_calls->u32(x, v); }

// A text of at most 512 bytes; an absent one is sent as the empty string.
bool_t Text(XDR* x, const char** cell) {
  if (x->x_op == XDR_ENCODE) {
    char* p = const_cast<char*>(*cell ? *cell : "");
    return g_calls->string(x, &p, QVDB_NAME_BLOCK);
  }
  char* p = const_cast<char*>(*cell);
  if (x->x_op == XDR_DECODE) p = nullptr;
  const bool_t ok = g_calls->string(x, &p, QVDB_NAME_BLOCK);
  *cell = p;
  return ok;
}

// The bytes of a data array in their 4-byte units straight in the stream's buffer when it has
// them whole: the units an element routine per byte would give, without a call per byte. False
// when the stream cannot hand out that much at once (the caller then goes unit by unit).
bool EncodeUnits(XDR* x, const char* p, uint16_t count) {
  auto* unit = reinterpret_cast<int32_t*>(XDR_INLINE(x, int(4 * (size_t(count) + 1))));
  if (!unit) return false;
  *unit++ = int32_t(htonl(count));
  for (uint16_t i = 0; i < count; ++i) *unit++ = int32_t(htonl(static_cast<unsigned char>(p[i])));
  return true;
}

// Decodes a data array's count and bytes; each unit's low byte is the byte, as the element
// routine takes it. The bytes are allocated as the array routine allocates them, so its free
// releases them.
bool_t DecodeUnits(XDR* x, char** out, uint16_t* length) {
  uint32_t count = 0;
  if (const auto* head = reinterpret_cast<const int32_t*>(XDR_INLINE(x, 4))) {
    count = ntohl(uint32_t(*head));
  } else if (!g_calls->u32(x, &count)) {
    return FALSE;
  }
  if (count > QVDB_RPC_ARRAY_LIMIT) return FALSE;
  *length = uint16_t(count);
  if (count == 0) return TRUE;
  auto* bytes = static_cast<unsigned char*>(calloc(1, count));
  if (!bytes) return FALSE;
  if (const auto* unit = reinterpret_cast<const int32_t*>(XDR_INLINE(x, int(4 * count)))) {
    for (uint32_t i = 0; i < count; ++i) bytes[i] = static_cast<unsigned char>(ntohl(uint32_t(unit[i])));
  } else {
    for (uint32_t i = 0; i < count; ++i)
      if (!reinterpret_cast<bool_t (*)(XDR*, unsigned char*)>(g_calls->u_char)(x, &bytes[i])) {
        free(bytes);
        *length = 0;
        return FALSE;
      }
  }
  *out = reinterpret_cast<char*>(bytes);
  return TRUE;
}

// A data array: a count of at most 65535 and one 4-byte unit per byte.
template <typename Pointer>
bool_t Bytes(XDR* x, Pointer* data, uint16_t* length) {
  char* p = static_cast<char*>(const_cast<void*>(static_cast<const void*>(*data)));
  uint16_t count = *length;
  if (x->x_op == XDR_ENCODE && !p) count = 0;
  if (x->x_op == XDR_DECODE) {
    p = nullptr;
    uint16_t got = 0;
    const bool_t ok = DecodeUnits(x, &p, &got);
    *data = static_cast<Pointer>(static_cast<void*>(p));
    *length = ok ? got : 0;
    return ok;
  }
  if (x->x_op == XDR_ENCODE && count > 0 && EncodeUnits(x, p, count)) return TRUE;
  const bool_t ok = g_calls->array(x, &p, &count, uint16_t(QVDB_RPC_ARRAY_LIMIT), 1, g_calls->u_char);
  if (x->x_op == XDR_DECODE) {
    *data = static_cast<Pointer>(static_cast<void*>(p));
    *length = ok ? count : 0;
  } else if (x->x_op == XDR_FREE) {
    *data = nullptr;
  }
  return ok;
}

}  // namespace

bool_t xdr_qvdb_initiate(XDR* xdrs, char** name) {
  return Text(xdrs, const_cast<const char**>(name));
}

bool_t xdr_qvdb_session(XDR* xdrs, QVDB_SESSIONREQUEST* r) { return I32(xdrs, &r->session); }

bool_t xdr_qvdb_index(XDR* xdrs, QVDB_INDEXREQUEST* r) {
  return I32(xdrs, &r->session) && Text(xdrs, &r->name) && Text(xdrs, &r->keyFields) &&
         U16(xdrs, &r->keyFieldsLength) && U32(xdrs, &r->indexFlags);
}

bool_t xdr_qvdb_field(XDR* xdrs, QVDB_FIELDREQUEST* r) {
  return I32(xdrs, &r->session) && Text(xdrs, &r->name) && U16(xdrs, &r->fieldType) &&
         U16(xdrs, &r->fieldLength) && U16(xdrs, &r->fieldOffset);
}

bool_t xdr_qvdb_table(XDR* xdrs, QVDB_TABLEREQUEST* r) {
  return I32(xdrs, &r->session) && Text(xdrs, &r->name) && Text(xdrs, &r->location) &&
         I32(xdrs, &r->session2) && Text(xdrs, &r->name2) && Text(xdrs, &r->location2) &&
         I16(xdrs, &r->recordLength) && I16(xdrs, &r->unused) && U16(xdrs, &r->infoCode) &&
         U16(xdrs, &r->tableMode) && U16(xdrs, &r->tableOption) &&
         g_calls->vector(xdrs, r->text, QVDB_TABLE_TEXT, 1, g_calls->char_);
}

bool_t xdr_qvdb_record(XDR* xdrs, QVDB_REQUEST* r) {
  return I32(xdrs, &r->session) && Bytes(xdrs, &r->inData, &r->inLength) &&
         Bytes(xdrs, &r->outData, &r->outLength) && Text(xdrs, &r->keyName) &&
         U16(xdrs, &r->subKeyLength) && I32(xdrs, &r->position);
}

bool_t xdr_qvdb_reply(XDR* xdrs, QVDB_REPLY* r) {
  if (!I32(xdrs, &r->status)) return FALSE;
  // Freeing releases decoded data whatever the status (a batch reply carries it with a count).
  if (r->status != 0 && !(xdrs->x_op == XDR_FREE && r->data)) return TRUE;
  return Bytes(xdrs, &r->data, &r->length) && U32(xdrs, &r->position);
}

bool_t xdr_qvdb_batch_reply(XDR* xdrs, QVDB_REPLY* r) {
  return I32(xdrs, &r->status) && Bytes(xdrs, &r->data, &r->length) && U32(xdrs, &r->position);
}

namespace qvdb {

void UseXdrCalls(const XdrCalls* calls) { g_calls = calls ? calls : &kDirect; }

xdrproc_t ArgumentRoutine(unsigned p) {
  if (p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return nullptr;
  if (p == QVDB_OP_INITIATE) return reinterpret_cast<xdrproc_t>(xdr_qvdb_initiate);
  switch (kQvdbOperations[p].kind) {
    case QVDB_KIND_SESSION: return reinterpret_cast<xdrproc_t>(xdr_qvdb_session);
    case QVDB_KIND_INDEX: return reinterpret_cast<xdrproc_t>(xdr_qvdb_index);
    case QVDB_KIND_FIELD: return reinterpret_cast<xdrproc_t>(xdr_qvdb_field);
    case QVDB_KIND_TABLE: return reinterpret_cast<xdrproc_t>(xdr_qvdb_table);
    default: return reinterpret_cast<xdrproc_t>(xdr_qvdb_record);
  }
}

namespace {
bool_t Void(XDR*, void*) { return TRUE; }
}  // namespace

xdrproc_t VoidRoutine() { return reinterpret_cast<xdrproc_t>(Void); }

xdrproc_t ReplyRoutine(unsigned p) {
  return QvdbCarriesRecords(p) ? reinterpret_cast<xdrproc_t>(xdr_qvdb_batch_reply)
                               : reinterpret_cast<xdrproc_t>(xdr_qvdb_reply);
}

bool_t RunArgumentRoutine(unsigned p, XDR* x, void* area) {
  if (p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return FALSE;
  if (p == QVDB_OP_INITIATE) return xdr_qvdb_initiate(x, static_cast<char**>(area));
  switch (kQvdbOperations[p].kind) {
    case QVDB_KIND_SESSION: return xdr_qvdb_session(x, static_cast<QVDB_SESSIONREQUEST*>(area));
    case QVDB_KIND_INDEX: return xdr_qvdb_index(x, static_cast<QVDB_INDEXREQUEST*>(area));
    case QVDB_KIND_FIELD: return xdr_qvdb_field(x, static_cast<QVDB_FIELDREQUEST*>(area));
    case QVDB_KIND_TABLE: return xdr_qvdb_table(x, static_cast<QVDB_TABLEREQUEST*>(area));
    default: return xdr_qvdb_record(x, static_cast<QVDB_REQUEST*>(area));
  }
}

size_t ArgumentSize(unsigned p) {
  if (p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return 0;
  if (p == QVDB_OP_INITIATE) return sizeof(char*);
  switch (kQvdbOperations[p].kind) {
    case QVDB_KIND_SESSION: return sizeof(QVDB_SESSIONREQUEST);
    case QVDB_KIND_INDEX: return sizeof(QVDB_INDEXREQUEST);
    case QVDB_KIND_FIELD: return sizeof(QVDB_FIELDREQUEST);
    case QVDB_KIND_TABLE: return sizeof(QVDB_TABLEREQUEST);
    default: return sizeof(QVDB_REQUEST);
  }
}

}  // namespace qvdb

namespace qvdb {

// Only a pipe signal that was blocked already can be pending when the guard starts (one that
// was not would have been taken at once), so the pending set is asked for only then; and a
// call that succeeded wrote to no closed peer, so only a failed one can leave a signal to take
// off. A call that succeeds costs the block and the unblock alone.
PipeGuard::PipeGuard() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, &before_);
  blocked_before_ = sigismember(&before_, SIGPIPE) == 1;
  pending_ = false;
  if (blocked_before_) {
    sigset_t pending;
    sigpending(&pending);
    pending_ = sigismember(&pending, SIGPIPE) == 1;
  }
}

PipeGuard::~PipeGuard() {
  if (failed_ && !pending_) {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
    }
  }
  if (!blocked_before_) pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

}  // namespace qvdb
