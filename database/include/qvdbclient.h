// QVDBCLIENT: one set of QVDB_ functions for a database in the same process (the engine server's
// local entries) or on another host (the engine's ONC RPC service). A 120-slot handle table holds
// each session: its server session, its transport (255 local, else the RPC client) and kind
// (6 local, 5 remote) and the session name sent at initiation.
//
// Settings (environment): QVDB_RPC_PORT names the service's TCP port instead of asking the host's
// port mapper; QVDB_RPC_TIMEOUT gives the call time-out in seconds (default 25).
#pragma once

#include <win/types.h>

#include <cstdint>

#include "qvdbrecords.h"

#define QVDB_CLIENT_LOCAL_TRANSPORT 255u
#define QVDB_CLIENT_REMOTE 5
#define QVDB_CLIENT_LOCAL 6

struct QVDB_CLIENTSLOT {
  int32_t serverSession;
  uintptr_t transport;  // 0 free, 255 local, else the RPC client
  int16_t kind;
  char sessionName[QVDB_NAME_BLOCK];
};

QV_CAPI void QVDB_VERSION(const char** block);
QV_CAPI int32_t QVDB_INITIATE(const char* host);
QV_CAPI int32_t QVDB_TERMINATE(int32_t handle);
QV_CAPI int32_t ADDENTRYTODBTABLE(uintptr_t transport, int32_t serverSession, int16_t kind, const char* name);
QV_CAPI uintptr_t DELETEENTRYFROMDBTABLE(int32_t handle);
QV_CAPI QVDB_CLIENTSLOT* FINDENTRYINDBTABLE(int32_t handle);

QV_CAPI QVDB_IOBUF* QVDB_CREATEIOBUF(uint16_t inSize, uint16_t outSize);
QV_CAPI int32_t QVDB_DESTROYIOBUF(QVDB_IOBUF* buffer);
QV_CAPI int32_t QVDB_SETINBUF(QVDB_IOBUF* buffer, const void* data, uint16_t size);
QV_CAPI void* QVDB_GETOUTBUF(QVDB_IOBUF* buffer);

// Record operations through an I/O buffer: 1 for a bad handle, missing buffer or missing reply,
// otherwise the engine's status; a remote reply's bytes are copied into the output block.
#define QVDB_CLIENT_RECORD_OPS(X) \
  X(READEQUALKEY) X(RECORDADD) X(RECORDREADFIRST) X(RECORDREADNEXT) X(RECORDREADPREVIOUS) \
  X(RECORDREADLAST) X(RECORDREPLACE)
#define QVDB_CLIENT_RECORD_OP(NAME) QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_IOBUF* buffer);
QVDB_CLIENT_RECORD_OPS(QVDB_CLIENT_RECORD_OP)
#undef QVDB_CLIENT_RECORD_OP

// The routing step: the reply of procedure `operation` for the handle's session, or nullptr.
// A remote reply stays valid until the handle's next call.
QV_CAPI QVDB_REPLY* QVDB_CLIENTROUTE(int32_t handle, uint16_t operation, void* request);
