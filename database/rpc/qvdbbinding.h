// The run-time binding of WinSock ("winsock.dll", string 17 of the library's string table) and
// of the RPC library ("sockrpc.dll", string 18). The engine server and the client library each
// link their own copy, with their own use counts and entry pointers.
//
// The first bind of each loads the library and looks its entries up; later binds only count, and
// the last release cleans up and unloads. A bind that fails leaves nothing loaded and its count
// as it was, so the next caller tries again. WinSock's start is checked (version 1.1 and at
// least 6 sockets), and its failures and an unresolvable host are shown in a message box with
// the caption "Windows Sockets Error".
#pragma once

#include <win/types.h>

#include <cstdint>

#include "qvdbwinsock.h"
#include "sockrpc.h"

namespace qvdb::binding {

// The twenty entries of the RPC library, all found or the bind fails.
struct RpcEntries {
  sockrpc::XdrVoid xdr_void;
  sockrpc::XdrInt xdr_int;
  sockrpc::XdrUInt xdr_u_int;
  sockrpc::XdrLong xdr_long;
  sockrpc::XdrULong xdr_u_long;
  sockrpc::XdrArray xdr_array;
  sockrpc::XdrString xdr_string;
  sockrpc::XdrChar xdr_char;
  sockrpc::XdrUChar xdr_u_char;
  sockrpc::XdrVector xdr_vector;
  sockrpc::ClntTcpCreate clnttcp_create;
  sockrpc::ClntSpCreateError clnt_spcreateerror;
  sockrpc::SvcUdpCreate svcudp_create;
  sockrpc::SvcTcpCreate svctcp_create;
  sockrpc::SvcSendReply svc_sendreply;
  sockrpc::SvcRegister svc_register;
  sockrpc::SvcUnregister svc_unregister;
  sockrpc::SvcErr svcerr_decode;
  sockrpc::SvcErr svcerr_noproc;
  sockrpc::SvcErr svcerr_systemerr;
};
// → 0 or -1 (the library is missing or lacks one of the twenty entries).
int BindRpc();
void ReleaseRpc();
int RpcUses();
// The bound entries (nullptr while unbound).
const RpcEntries* Rpc();

}  // namespace qvdb::binding
