// SOCKRPC's entries over libtirpc, with the widths of a 16-bit library.
#include "sockrpc.h"

#include <platform/module.h>

namespace {

// Checks arguments and converts 16-bit widths in front of libtirpc's XDR, client and service
// calls, and publishes the results by name. The item routines widen a value to the int libtirpc
// works on, and on decode store it back only once its range is checked. The kExports table pairs
// each wrapper with its entry name, and g_registrar passes it to the platform through kModule as a
// static object.
bool_t XdrVoid(XDR*, void*) { return TRUE; }

// A 16-bit value in a 4-byte unit; decoding refuses what does not fit.
bool_t XdrInt(XDR* x, int16_t* v) {
  if (!v) return FALSE;
  int wide = *v;
  if (!xdr_int(x, &wide)) return FALSE;
  if (x->x_op == XDR_DECODE) {
    // The four bytes are already consumed when this refuses, and *v keeps its old value: 00 01 11
    // 70 reads as 70000, above 32767, so the result is FALSE.
    if (wide < INT16_MIN || wide > INT16_MAX) return FALSE;
    *v = int16_t(wide);
  }
  return TRUE;
}

bool_t XdrUInt(XDR* x, uint16_t* v) {
  if (!v) return FALSE;
  u_int wide = *v;
  if (!xdr_u_int(x, &wide)) return FALSE;
  if (x->x_op == XDR_DECODE) {
    // Negative numbers fail here too: FF FF FF FE reads as 4294967294, far above 65535.
    if (wide > UINT16_MAX) return FALSE;
    *v = uint16_t(wide);
  }
  return TRUE;
}

bool_t XdrLong(XDR* x, int32_t* v) { return v && xdr_int32_t(x, v); }
bool_t XdrULong(XDR* x, uint32_t* v) { return v && xdr_u_int32_t(x, v); }
bool_t XdrChar(XDR* x, char* v) { return v && xdr_char(x, v); }
bool_t XdrUChar(XDR* x, unsigned char* v) { return v && xdr_u_char(x, v); }

bool_t XdrString(XDR* x, char** text, uint16_t maximum) { return text && xdr_string(x, text, maximum); }

bool_t XdrArray(XDR* x, char** elements, uint16_t* count, uint16_t maximum, uint16_t size, xdrproc_t routine) {
  if (!elements || !count || !routine || size == 0) return FALSE;
  // xdr_array writes a full u_int through its count pointer, so it gets this local; the caller's
  // cell has only two bytes.
  u_int wide = *count;
  const bool_t ok = xdr_array(x, elements, &wide, maximum, size, routine);
  if (x->x_op == XDR_DECODE) {
    // The caller's count changes only after a successful decode. Since maximum is itself 16-bit, a
    // count that passes cannot be cut by the cast.
    if (!ok || wide > maximum) return FALSE;
    *count = uint16_t(wide);
  }
  return ok;
}

bool_t XdrVector(XDR* x, char* elements, uint16_t count, uint16_t size, xdrproc_t routine) {
  if (!elements || !routine || size == 0) return FALSE;
  // A vector carries no count on the wire, so both sides must agree on it beforehand.
  return xdr_vector(x, elements, count, size, routine);
}

CLIENT* ClntTcpCreate(sockaddr_in* address, uint32_t program, uint32_t version, int* socket, uint16_t send,
                      uint16_t receive) {
  if (!address || !socket) return nullptr;
  return clnttcp_create(address, program, version, socket, send, receive);
}

char* ClntSpCreateError(const char* text) { return clnt_spcreateerror(text ? text : ""); }
SVCXPRT* SvcUdpCreate(int socket) { return svcudp_create(socket); }
SVCXPRT* SvcTcpCreate(int socket, uint16_t send, uint16_t receive) { return svctcp_create(socket, send, receive); }

bool_t SvcSendReply(SVCXPRT* xprt, xdrproc_t routine, char* result) {
  return xprt && routine && svc_sendreply(xprt, routine, result);
}

bool_t SvcRegister(SVCXPRT* xprt, uint32_t program, uint32_t version, sockrpc::SvcDispatch dispatch, int16_t protocol) {
  // Protocol 0 registers the dispatch routine in this process only, without telling the port
  // mapper.
  if (!xprt || !dispatch || (protocol != 0 && protocol != IPPROTO_UDP && protocol != IPPROTO_TCP)) return FALSE;
  return svc_register(xprt, program, version, dispatch, protocol);
}

void SvcUnregister(uint32_t program, uint32_t version) { svc_unregister(program, version); }

void SvcErrDecode(SVCXPRT* xprt) {
  if (xprt) svcerr_decode(xprt);
}
void SvcErrNoproc(SVCXPRT* xprt) {
  if (xprt) svcerr_noproc(xprt);
}
void SvcErrSystemerr(SVCXPRT* xprt) {
  if (xprt) svcerr_systemerr(xprt);
}

// The cast drops the signature, so callers must bind each name with its matching type from
// sockrpc.h.
#define QV_ENTRY(name, fn) {0, name, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY("xdr_void", XdrVoid),
    QV_ENTRY("xdr_int", XdrInt),
    QV_ENTRY("xdr_u_int", XdrUInt),
    QV_ENTRY("xdr_long", XdrLong),
    QV_ENTRY("xdr_u_long", XdrULong),
    QV_ENTRY("xdr_array", XdrArray),
    QV_ENTRY("xdr_string", XdrString),
    QV_ENTRY("xdr_char", XdrChar),
    QV_ENTRY("xdr_u_char", XdrUChar),
    QV_ENTRY("xdr_vector", XdrVector),
    QV_ENTRY("clnttcp_create", ClntTcpCreate),
    QV_ENTRY("clnt_spcreateerror", ClntSpCreateError),
    QV_ENTRY("svcudp_create", SvcUdpCreate),
    QV_ENTRY("svctcp_create", SvcTcpCreate),
    QV_ENTRY("svc_sendreply", SvcSendReply),
    QV_ENTRY("svc_register", SvcRegister),
    QV_ENTRY("svc_unregister", SvcUnregister),
    QV_ENTRY("svcerr_decode", SvcErrDecode),
    QV_ENTRY("svcerr_noproc", SvcErrNoproc),
    QV_ENTRY("svcerr_systemerr", SvcErrSystemerr),
};
#undef QV_ENTRY
// Compares counts only; a misspelt name still builds.
static_assert(QV_ARRAY_LEN(kExports) == sockrpc::kEntryCount);

const platform::ModuleInfo kModule = {"SOCKRPC", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
