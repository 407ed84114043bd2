// The database client: handle table, session start and end, routing to the local entries or the
// RPC service, the I/O buffers and the record operations.
#include "qvdbclient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <rpc/rpc.h>
#include <win/kernel.h>
#include <win/tasks.h>
#include <win/module.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/module.h>

#include "qvdblocal.h"
#include "qvdbxdr.h"

namespace {

constexpr char kLabel[] = "src\\qvdbclient";

QVDB_CLIENTSLOT g_table[QVDB_MAX_SESSIONS];
uint16_t g_used = 0;
char g_moduleName[64];
char g_versionText[64];
// The last remote reply of each handle, released before the next call.
QVDB_REPLY g_remote[QVDB_MAX_SESSIONS];
bool g_remoteHeld[QVDB_MAX_SESSIONS];

using Entry = QvdbLocalEntry;

Entry LocalEntry(unsigned p) { return QvdbLocalEntryOf(p); }

timeval CallTimeout() {
  long seconds = 25;
  if (const char* s = std::getenv("QVDB_RPC_TIMEOUT")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && *end == 0 && v > 0 && v <= 3600) seconds = v;
  }
  return timeval{seconds, 0};
}

void ReleaseRemote(int32_t handle) {
  if (handle < 0 || handle >= QVDB_MAX_SESSIONS || !g_remoteHeld[handle]) return;
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(&g_remote[handle]));
  g_remoteHeld[handle] = false;
}

// One remote call into `reply` (its decoded data is the caller's to free), or false.
bool CallRemote(CLIENT* client, uint16_t p, void* request, QVDB_REPLY* reply) {
  const xdrproc_t argument = qvdb::ArgumentRoutine(p);
  if (!client || !argument) return false;
  *reply = QVDB_REPLY{};
  // A server gone away must fail the call, not end the program.
  const qvdb::PipeGuard guard;
  const clnt_stat stat = clnt_call(client, p, argument, static_cast<char*>(request),
                                   reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(reply),
                                   CallTimeout());
  if (stat != RPC_SUCCESS) {
    xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(reply));
    return false;
  }
  return true;
}

QVDB_REPLY* Route(uintptr_t transport, int16_t kind, int32_t handle, uint16_t p, void* request) {
  if (p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return nullptr;
  if (kind == QVDB_CLIENT_LOCAL) {
    Entry entry = LocalEntry(p);
    return entry ? entry(request) : nullptr;
  }
  if (kind != QVDB_CLIENT_REMOTE || handle < 0 || handle >= QVDB_MAX_SESSIONS) return nullptr;
  ReleaseRemote(handle);
  if (!CallRemote(reinterpret_cast<CLIENT*>(transport), p, request, &g_remote[handle])) return nullptr;
  g_remoteHeld[handle] = true;
  return &g_remote[handle];
}

// The host as an IPv4 address: a dotted text first, else the resolver.
bool Resolve(const char* host, in_addr* address) {
  if (inet_pton(AF_INET, host, address) == 1) return true;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found) return false;
  *address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return true;
}

uint16_t ServicePort() {
  if (const char* s = std::getenv("QVDB_RPC_PORT")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && *end == 0 && v > 0 && v <= 65535) return uint16_t(v);
  }
  return 0;  // the RPC library asks the host's port mapper
}

CLIENT* Connect(const char* host) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  if (!Resolve(host, &sin.sin_addr)) return nullptr;
  sin.sin_port = htons(ServicePort());
  int socket = RPC_ANYSOCK;
  CLIENT* client = clnttcp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, &socket, 0, 0);
  return client;
}

BOOL LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  LoadString(instance, 1, g_moduleName, sizeof g_moduleName);
  LoadString(instance, 2, g_versionText, sizeof g_versionText);
  std::memset(g_table, 0, sizeof g_table);
  g_used = 0;
  return 1;
}

int Wep(int) { return 1; }

int32_t RecordOperation(int32_t handle, QVDB_IOBUF* buffer, uint16_t p) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot || slot->transport == 0 || !buffer) return QVDB_FAILURE;
  QVDB_REQUEST request{slot->serverSession, buffer->inSize, buffer->inBuffer, buffer->outSize,
                       buffer->outBuffer, buffer->keyName, buffer->subKeyLength, 0};
  QVDB_REPLY* reply = Route(slot->transport, slot->kind, handle, p, &request);
  if (!reply) return QVDB_FAILURE;
  if (slot->kind == QVDB_CLIENT_REMOTE && reply->status == 0 && reply->data && buffer->outBuffer)
    std::memcpy(buffer->outBuffer, reply->data, std::min(reply->length, buffer->outSize));
  const int32_t status = reply->status;
  ReleaseRemote(handle);
  return status;
}

}  // namespace

QV_CAPI void QVDB_VERSION(const char** block) {
  if (!block) return;
  block[0] = g_moduleName;
  block[1] = g_versionText;
}

QV_CAPI int32_t ADDENTRYTODBTABLE(uintptr_t transport, int32_t serverSession, int16_t kind, const char* name) {
  for (int32_t i = 0; i < QVDB_MAX_SESSIONS; ++i) {
    if (g_table[i].transport != 0) continue;
    g_table[i].transport = transport;
    g_table[i].serverSession = serverSession;
    g_table[i].kind = kind;
    std::memset(g_table[i].sessionName, 0, sizeof g_table[i].sessionName);
    if (name) std::strncpy(g_table[i].sessionName, name, sizeof g_table[i].sessionName - 1);
    ++g_used;
    return i;
  }
  return -1;
}

QV_CAPI uintptr_t DELETEENTRYFROMDBTABLE(int32_t handle) {
  if (handle < 0 || handle >= QVDB_MAX_SESSIONS) return 0;
  const uintptr_t former = g_table[handle].transport;
  if (former != 0 && g_used) --g_used;
  std::memset(&g_table[handle], 0, sizeof g_table[handle]);
  return former;
}

QV_CAPI QVDB_CLIENTSLOT* FINDENTRYINDBTABLE(int32_t handle) {
  if (handle < 0 || handle >= QVDB_MAX_SESSIONS) return nullptr;
  return &g_table[handle];
}

QV_CAPI int32_t QVDB_INITIATE(const char* host) {
  auto* name = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kLabel, __LINE__));
  if (!name) return -1;
  uintptr_t transport = QVDB_CLIENT_LOCAL_TRANSPORT;
  int16_t kind = QVDB_CLIENT_LOCAL;
  CLIENT* client = nullptr;
  if (host) {
    // The client binds only what it needs to call out: it starts no service of its own.
    client = Connect(host);
    if (!client) {
      QVDB_GLOBALFREE(name, kLabel, __LINE__);
      return -1;
    }
    transport = reinterpret_cast<uintptr_t>(client);
    kind = QVDB_CLIENT_REMOTE;
  }
  std::snprintf(name, QVDB_NAME_BLOCK, "%lu", static_cast<unsigned long>(GetTickCount()));
  int32_t session = -1;
  if (client) {
    QVDB_REPLY reply{};
    if (CallRemote(client, QVDB_OP_INITIATE, &name, &reply)) {
      session = reply.status;
      xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(&reply));
    }
  } else {
    const char* cell = name;
    QVDB_REPLY* reply = _QVDB_INITIATE_LOCAL(&cell);
    if (reply) session = reply->status;
  }
  int32_t slot = -1;
  if (session >= 0 && session < QVDB_MAX_SESSIONS) slot = ADDENTRYTODBTABLE(transport, session, kind, name);
  if (slot < 0) {
    // No server session, or the table is full: the engine's session ends and the client goes.
    if (session >= 0 && session < QVDB_MAX_SESSIONS) {
      QVDB_SESSIONREQUEST end{session};
      if (client) {
        QVDB_REPLY reply{};
        if (CallRemote(client, QVDB_OP_TERMINATE, &end, &reply))
          xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(&reply));
      } else {
        _QVDB_TERMINATE_LOCAL(&end);
      }
    }
    if (client) clnt_destroy(client);
  }
  QVDB_GLOBALFREE(name, kLabel, __LINE__);
  return slot;
}

QV_CAPI int32_t QVDB_TERMINATE(int32_t handle) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot || slot->serverSession < 0 || slot->serverSession >= QVDB_MAX_SESSIONS || slot->transport == 0)
    return -1;
  QVDB_SESSIONREQUEST request{slot->serverSession};
  QVDB_REPLY* reply = Route(slot->transport, slot->kind, handle, QVDB_OP_TERMINATE, &request);
  if (reply && reply->status != 0) {
    const int32_t status = reply->status;
    ReleaseRemote(handle);
    return status;
  }
  ReleaseRemote(handle);
  const int16_t kind = slot->kind;
  const uintptr_t transport = DELETEENTRYFROMDBTABLE(handle);
  if (kind == QVDB_CLIENT_REMOTE && transport) clnt_destroy(reinterpret_cast<CLIENT*>(transport));
  return 0;
}

QV_CAPI QVDB_REPLY* QVDB_CLIENTROUTE(int32_t handle, uint16_t operation, void* request) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot || slot->transport == 0) return nullptr;
  return Route(slot->transport, slot->kind, handle, operation, request);
}

QV_CAPI QVDB_IOBUF* QVDB_CREATEIOBUF(uint16_t inSize, uint16_t outSize) {
  if (inSize == 0 || outSize == 0 || inSize > 0xFFFF - QVDB_RECORD_HEADER || outSize > 0xFFFF - QVDB_RECORD_HEADER)
    return nullptr;
  auto* b = static_cast<QVDB_IOBUF*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_IOBUF), kLabel, __LINE__));
  if (!b) return nullptr;
  b->inSize = uint16_t(inSize + QVDB_RECORD_HEADER);
  b->outSize = uint16_t(outSize + QVDB_RECORD_HEADER);
  b->inBuffer = QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, b->inSize, kLabel, __LINE__);
  b->outBuffer = QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, b->outSize, kLabel, __LINE__);
  b->keyName = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kLabel, __LINE__));
  if (!b->inBuffer || !b->outBuffer || !b->keyName) {
    QVDB_DESTROYIOBUF(b);
    return nullptr;
  }
  return b;
}

QV_CAPI int32_t QVDB_DESTROYIOBUF(QVDB_IOBUF* b) {
  if (!b) return 1;
  if (b->inBuffer) QVDB_GLOBALFREE(b->inBuffer, kLabel, __LINE__);
  if (b->outBuffer) QVDB_GLOBALFREE(b->outBuffer, kLabel, __LINE__);
  if (b->keyName) QVDB_GLOBALFREE(b->keyName, kLabel, __LINE__);
  QVDB_GLOBALFREE(b, kLabel, __LINE__);
  return 0;
}

QV_CAPI int32_t QVDB_SETINBUF(QVDB_IOBUF* b, const void* data, uint16_t size) {
  if (!b || !data || !b->inBuffer || b->inSize < uint32_t(size) + QVDB_RECORD_HEADER) return 1;
  std::memset(b->inBuffer, 0, b->inSize);
  std::memcpy(static_cast<char*>(b->inBuffer) + QVDB_RECORD_HEADER, data, size);
  return 0;
}

QV_CAPI void* QVDB_GETOUTBUF(QVDB_IOBUF* b) {
  if (!b || !b->outBuffer) return nullptr;
  return static_cast<char*>(b->outBuffer) + QVDB_RECORD_HEADER;
}

#define QVDB_CLIENT_RECORD_OP(NAME)                                        \
  QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_IOBUF* buffer) {        \
    return RecordOperation(handle, buffer, QVDB_OP_##NAME);                \
  }
QVDB_CLIENT_RECORD_OPS(QVDB_CLIENT_RECORD_OP)
#undef QVDB_CLIENT_RECORD_OP

namespace {

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(QVDB_VERSION), QV_ENTRY(QVDB_INITIATE), QV_ENTRY(QVDB_TERMINATE),
    QV_ENTRY(ADDENTRYTODBTABLE), QV_ENTRY(DELETEENTRYFROMDBTABLE), QV_ENTRY(FINDENTRYINDBTABLE),
    QV_ENTRY(QVDB_CREATEIOBUF), QV_ENTRY(QVDB_DESTROYIOBUF), QV_ENTRY(QVDB_SETINBUF),
    QV_ENTRY(QVDB_GETOUTBUF), QV_ENTRY(QVDB_READEQUALKEY), QV_ENTRY(QVDB_RECORDADD),
    QV_ENTRY(QVDB_RECORDREADFIRST), QV_ENTRY(QVDB_RECORDREADNEXT), QV_ENTRY(QVDB_RECORDREADPREVIOUS),
    QV_ENTRY(QVDB_RECORDREADLAST), QV_ENTRY(QVDB_RECORDREPLACE), QV_ENTRY(QVDB_CLIENTROUTE),
};
#undef QV_ENTRY

const platform::StringEntry kStrings[] = {{1, "QVDBCLIENT.DLL"}, {2, QVDB_VERSION_TEXT}};

const platform::ModuleInfo kModule = {
    "QVDBCLIENT", LibMain, Wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, kStrings,
    QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
