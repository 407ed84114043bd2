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

// Builders: they only fill the caller's definitions. _QVDB_INDEXNEW formats the key fields (for
// example "%s,%s") into a 512-byte block that QVDB_INDEXADD releases: 1 for a missing argument.
// QVDB_FIELDNEW stores the offset plus the 16-byte record header; it and QVDB_TABLENEW give -1
// for a missing argument (and a negative type).
QV_CAPI int32_t _QVDB_INDEXNEW(QVDB_INDEXDEF* index, const char* name, uint32_t flags, const char* format, ...);
QV_CAPI int32_t QVDB_FIELDNEW(QVDB_FIELDDEF* field, const char* name, int16_t type, uint16_t length, uint16_t offset);
QV_CAPI int32_t QVDB_TABLENEW(QVDB_TABLEDEF* table, const char* name, uint16_t option, uint16_t mode);

// Definition operations: -1 for a handle outside 0..119, 1 for a missing definition or reply,
// otherwise the engine's status. TABLEGET replaces the definition's name with the current table's;
// TABLEGETVERSION writes the version text to the block the second pointer of `versionTarget`
// designates (512 bytes); both version operations send the text `recordBuffer` points to.
QV_CAPI int32_t QVDB_INDEXADD(int32_t handle, QVDB_INDEXDEF* index);
QV_CAPI int32_t QVDB_INDEXREMOVE(int32_t handle, QVDB_INDEXDEF* index);
QV_CAPI int32_t QVDB_FIELDADD(int32_t handle, QVDB_FIELDDEF* field);
QV_CAPI int32_t QVDB_FIELDREMOVE(int32_t handle, QVDB_FIELDDEF* field);
#define QVDB_CLIENT_TABLE_OPS(X) \
  X(TABLECREATE) X(TABLEDESTROY) X(TABLEOPEN) X(TABLECLOSE) X(TABLESET) X(TABLEGET) X(TABLEINFO) \
  X(TABLEGETVERSION) X(TABLESETVERSION) X(TABLECOMPACT) X(TABLEREBUILD)
#define QVDB_CLIENT_TABLE_OP(NAME) QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_TABLEDEF* table);
QVDB_CLIENT_TABLE_OPS(QVDB_CLIENT_TABLE_OP)
#undef QVDB_CLIENT_TABLE_OP
// Copies a table of the source session into the destination's: -1 for a bad handle, 1 for a
// missing name or reply. Routed through the source session.
QV_CAPI int32_t QVDB_TABLECOPY(int32_t source, const char* sourceTable, int32_t destination,
                               const char* destinationTable);

// Record operations through an I/O buffer: 1 for a bad handle or missing reply, otherwise the
// engine's status; a remote reply's bytes are copied into the output block. Without a buffer
// the request carries a zeroed 512-byte input block.
#define QVDB_CLIENT_RECORD_OPS(X) \
  X(READEQUALKEY) X(RECORDADD) X(RECORDREADFIRST) X(RECORDREADNEXT) X(RECORDREADPREVIOUS) \
  X(RECORDREADLAST) X(RECORDREPLACE) X(SETGETNUMOFRECORDS) X(SETGETBATCHFIRST) X(SETGETBATCHNEXT) \
  X(SETBATCHFINISH) X(SETREADFIRST) X(SETREADNEXT) X(SETREADPREVIOUS) X(SETREADLAST) \
  X(TABLEGETRECORDSCHEMA) X(TABLESGETNAMES) X(RECORDREADVDATA) X(CREATEDIRECTORY) X(SETBATCHDELETE)
#define QVDB_CLIENT_RECORD_OP(NAME) QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_IOBUF* buffer);
QVDB_CLIENT_RECORD_OPS(QVDB_CLIENT_RECORD_OP)
#undef QVDB_CLIENT_RECORD_OP
// Deletes the session's current record.
QV_CAPI int32_t QVDB_RECORDDELETE(int32_t handle);
// Over a table definition: its tableMode is set to 0 and TABLEINFO's answer (the record length)
// becomes its recordLength first. NUMBEROFRECORDS gives the count; RECORDGETPOSITION fills
// `recordBuffer` (made with the returned length when the definition has none, the caller then
// releasing it with QVDB_GLOBALFREE) and takes over `position`; RECORDSETPOSITION moves to
// `position`, reading into `recordBuffer`.
#define QVDB_CLIENT_POSITION_OPS(X) X(NUMBEROFRECORDS) X(RECORDGETPOSITION) X(RECORDSETPOSITION)
#define QVDB_CLIENT_POSITION_OP(NAME) QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_TABLEDEF* table);
QVDB_CLIENT_POSITION_OPS(QVDB_CLIENT_POSITION_OP)
#undef QVDB_CLIENT_POSITION_OP

// The index name of the buffer (at most 511 characters; -1 without buffer or name), and the
// sub-key length (-1 when it exceeds the caller's input size).
QV_CAPI int32_t QVDB_INDEXSET(QVDB_IOBUF* buffer, const char* name);
QV_CAPI int32_t QVDB_SETSUBKEYLEN(QVDB_IOBUF* buffer, uint16_t length);

// Kept for callers: 0 for a handle 0..119, -1 otherwise; nothing is sent.
QV_CAPI int32_t QVDB_TABLESENUM(int32_t handle, ...);
QV_CAPI int32_t QVDB_INDEXENUM(int32_t handle, ...);
QV_CAPI int32_t QVDB_STRINGCOPY(int32_t handle, ...);

// The routing step: the reply of procedure `operation` for the handle's session, or nullptr.
// A remote reply stays valid until the handle's next call.
QV_CAPI QVDB_REPLY* QVDB_CLIENTROUTE(int32_t handle, uint16_t operation, void* request);
