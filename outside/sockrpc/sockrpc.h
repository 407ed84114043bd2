// SOCKRPC ("sockrpc.dll"): the ONC RPC library the database engine and client load at run time,
// over libtirpc. Its twenty entries are found by name through GetProcAddress and keep the widths
// of a 16-bit library: `int` and `u_int` items are 16-bit values carried in 4-byte XDR units (a
// decoded value outside 16 bits fails), `long` and `u_long` items 32-bit values, and the counts
// and limits of arrays, vectors and strings 16-bit.
#pragma once

#include <rpc/rpc.h>

#include <cstdint>

namespace sockrpc {

// The entries' types, as a caller binds them.
using XdrProc = bool_t (*)(XDR*, void*);
using XdrVoid = bool_t (*)(XDR*, void*);
using XdrInt = bool_t (*)(XDR*, int16_t*);
using XdrUInt = bool_t (*)(XDR*, uint16_t*);
using XdrLong = bool_t (*)(XDR*, int32_t*);
using XdrULong = bool_t (*)(XDR*, uint32_t*);
using XdrChar = bool_t (*)(XDR*, char*);
using XdrUChar = bool_t (*)(XDR*, unsigned char*);
// (stream, address of the text pointer, maximum length)
using XdrString = bool_t (*)(XDR*, char**, uint16_t);
// (stream, address of the element pointer, address of the count, maximum count, element size,
// element routine)
using XdrArray = bool_t (*)(XDR*, char**, uint16_t*, uint16_t, uint16_t, xdrproc_t);
// (stream, address, element count, element size, element routine)
using XdrVector = bool_t (*)(XDR*, char*, uint16_t, uint16_t, xdrproc_t);
// (address with the port, 0 to ask the host's port mapper; program; version; socket cell;
// send size; receive size)
using ClntTcpCreate = CLIENT* (*)(sockaddr_in*, uint32_t, uint32_t, int*, uint16_t, uint16_t);
using ClntSpCreateError = char* (*)(const char*);
using SvcUdpCreate = SVCXPRT* (*)(int);
using SvcTcpCreate = SVCXPRT* (*)(int, uint16_t, uint16_t);
using SvcSendReply = bool_t (*)(SVCXPRT*, xdrproc_t, char*);
using SvcDispatch = void (*)(svc_req*, SVCXPRT*);
// (transport, program, version, dispatch routine, protocol: 17 UDP, 6 TCP, 0 none)
using SvcRegister = bool_t (*)(SVCXPRT*, uint32_t, uint32_t, SvcDispatch, int16_t);
using SvcUnregister = void (*)(uint32_t, uint32_t);
using SvcErr = void (*)(SVCXPRT*);

// The twenty names, in the order the engine binds them.
inline constexpr const char* kEntryNames[] = {
    "xdr_void",       "xdr_int",          "xdr_u_int",          "xdr_long",      "xdr_u_long",
    "xdr_array",      "xdr_string",       "xdr_char",           "xdr_u_char",    "xdr_vector",
    "clnttcp_create", "clnt_spcreateerror", "svcudp_create",    "svctcp_create", "svc_sendreply",
    "svc_register",   "svc_unregister",   "svcerr_decode",      "svcerr_noproc", "svcerr_systemerr",
};
inline constexpr int kEntryCount = 20;

}  // namespace sockrpc
