// The database client: handle table, session start and end, routing to the local entries or the
// RPC service, the I/O buffers and the record operations.
#include "qvdbclient.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <rpc/rpc.h>
#include <win/kernel.h>
#include <win/tasks.h>
#include <win/module.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <platform/module.h>

#include "qvdbbinding.h"
#include "qvdblocal.h"
#include "qvdbxdr.h"

namespace {

// Gives callers session handles and turns their table, field, index and record calls into requests
// that go either to entries in this process or over RPC to a host's server. QVDB_INITIATE opens a
// session and puts it in g_table; the handle it returns is the slot's index, by which later calls
// find the transport, the kind and the server session. Requests pass through Exchange or
// QVDB_CLIENTROUTE to Route, which picks the road by kind. A remote reply is kept per handle in
// g_remote until it is released. QVDB_TERMINATE asks the server to end the session before the slot
// and the connection go.
constexpr char kLabel[] = "src\\qvdbclient";

// A handle is an index into this array. A slot is free when its transport is 0, so zeroing a slot
// frees it, and a live session must not be stored with a transport of 0.
QVDB_CLIENTSLOT g_table[QVDB_MAX_SESSIONS];
// Slots in use: ADDENTRYTODBTABLE raises it, DELETEENTRYFROMDBTABLE lowers it and LibMain sets it
// back to 0.
uint16_t g_used = 0;
char g_moduleName[64];
char g_versionText[64];
// The last remote reply of each handle, released before the next call.
QVDB_REPLY g_remote[QVDB_MAX_SESSIONS];
// True while g_remote at the same index holds decoded data still to be freed. The flag keeps
// ReleaseRemote from freeing one reply twice.
bool g_remoteHeld[QVDB_MAX_SESSIONS];

using Entry = QvdbLocalEntry;

Entry LocalEntry(unsigned p) { return QvdbLocalEntryOf(p); }

timeval CallTimeout() {
  // QVDB_RPC_TIMEOUT replaces the 25 seconds when its whole text is a number from 1 to 3600: "60"
  // gives 60, while "0", "60s", "4000" and an empty text leave 25. It is read again for each
  // remote call.
  long seconds = 25;
  if (const char* s = std::getenv("QVDB_RPC_TIMEOUT")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && *end == 0 && v > 0 && v <= 3600) seconds = v;
  }
  return timeval{seconds, 0};
}

// Frees what the XDR decoder allocated for the handle's last reply. It does nothing for a handle
// out of range or without a held reply, so it may be called for local sessions and more than once.
void ReleaseRemote(int32_t handle) {
  if (handle < 0 || handle >= QVDB_MAX_SESSIONS || !g_remoteHeld[handle]) return;
  xdr_free(reinterpret_cast<xdrproc_t>(xdr_qvdb_reply), reinterpret_cast<char*>(&g_remote[handle]));
  g_remoteHeld[handle] = false;
}

// One remote call into `reply` (its decoded data is the caller's to free), or false.
bool CallRemote(CLIENT* client, uint16_t p, void* request, QVDB_REPLY* reply) {
  // An operation without an argument routine cannot be encoded, so it fails before the network is
  // touched.
  const xdrproc_t argument = qvdb::ArgumentRoutine(p);
  if (!client || !argument) return false;
  *reply = QVDB_REPLY{};
  // A server gone away must fail the call, not end the program.
  qvdb::PipeGuard guard;
  const xdrproc_t result = qvdb::ReplyRoutine(p);
  const clnt_stat stat = clnt_call(client, p, argument, static_cast<char*>(request), result,
                                   reinterpret_cast<char*>(reply), CallTimeout());
  if (stat != RPC_SUCCESS) {
    guard.Failed();
    // A decode that broke off may have allocated part of the reply. The structure was zeroed
    // before the call, so xdr_free meets either null or real pointers.
    xdr_free(result, reinterpret_cast<char*>(reply));
    return false;
  }
  return true;
}

// Sends a request down the session's road and returns its reply, or nullptr. A remote reply lands
// in g_remote and stays readable until the next Route or ReleaseRemote for the same handle. The
// operation's range is checked before either road looks it up.
QVDB_REPLY* Route(uintptr_t transport, int16_t kind, int32_t handle, uint16_t p, void* request) {
  if (p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return nullptr;
  if (kind == QVDB_CLIENT_LOCAL) {
    Entry entry = LocalEntry(p);
    return entry ? entry(request) : nullptr;
  }
  if (kind != QVDB_CLIENT_REMOTE || handle < 0 || handle >= QVDB_MAX_SESSIONS) return nullptr;
  // The earlier reply goes first: CallRemote zeroes the structure, which would lose the pointers
  // to its data.
  ReleaseRemote(handle);
  if (!CallRemote(reinterpret_cast<CLIENT*>(transport), p, request, &g_remote[handle])) return nullptr;
  g_remoteHeld[handle] = true;
  return &g_remote[handle];
}

// QVDB_RPC_PORT counts when its whole text is a number from 1 to 65535; "70000" or "111x" gives 0.
uint16_t ServicePort() {
  if (const char* s = std::getenv("QVDB_RPC_PORT")) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end != s && *end == 0 && v > 0 && v <= 65535) return uint16_t(v);
  }
  return 0;  // the RPC library asks the host's port mapper
}

// The remote road's bindings, taken by a remote session's start and let go at its end.
bool BindRemote() {
  if (qvdb::binding::BindWinSock() != 0) return false;
  // Winsock is bound before RPC, so a failed RPC binding has to give the Winsock one back. After a
  // success, one UnbindRemote must follow, which releases the two in reverse order.
  if (qvdb::binding::BindRpc() != 0) {
    qvdb::binding::ReleaseWinSock();
    return false;
  }
  return true;
}

void UnbindRemote() {
  qvdb::binding::ReleaseRpc();
  qvdb::binding::ReleaseWinSock();
}

// An RPC client over TCP to the host's engine (the port from QVDB_RPC_PORT, else the host's port
// mapper), or nullptr after the box that says why.
CLIENT* Connect(const char* host) {
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  uint32_t address = 0;
  if (!qvdb::binding::Resolve(host, &address)) return nullptr;
  sin.sin_addr.s_addr = address;
  sin.sin_port = htons(ServicePort());
  const qvdb::binding::RpcEntries* rpc = qvdb::binding::Rpc();
  // RPC_ANYSOCK makes the library open a socket of its own, which clnt_destroy closes later. The
  // two zeros in the call ask for its default buffer sizes.
  int socket = RPC_ANYSOCK;
  CLIENT* client = rpc->clnttcp_create(&sin, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, &socket, 0, 0);
  if (!client) {
    if (const char* why = rpc->clnt_spcreateerror("clnttcp_create")) MessageBox(nullptr, why, nullptr, MB_OKCANCEL);
  }
  return client;
}

// Strings 1 and 2 come from kStrings below and stay in the static buffers that QVDB_VERSION hands
// out. Clearing the table makes every slot free.
BOOL LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  qvdb::binding::SetModule(instance);
  LoadString(instance, 1, g_moduleName, sizeof g_moduleName);
  LoadString(instance, 2, g_versionText, sizeof g_versionText);
  std::memset(g_table, 0, sizeof g_table);
  g_used = 0;
  return 1;
}

int Wep(int) { return 1; }

// Copies at most size - 1 characters of `text` into a zeroed block of `size` bytes.
void PutName(char* block, size_t size, const char* text) {
  // Clearing first leaves a terminator behind the copy: with a size of 8, "ABCDEFGHIJ" becomes
  // "ABCDEFG" and a zero byte. A null text gives an empty name. The size must be at least 1, as
  // size - 1 would wrap at 0.
  std::memset(block, 0, size);
  if (text) std::memcpy(block, text, strnlen(text, size - 1));
}

// A fresh zeroed name block holding `text` (none when the allocator has none).
char* NameBlock(const char* text) {
  // The block has the full QVDB_NAME_BLOCK size however short the name is; RecordOperation relies
  // on that when it sends the block as input of that length. The caller frees it with FreeBlock.
  auto* block = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kLabel, __LINE__));
  if (block) PutName(block, QVDB_NAME_BLOCK, text);
  return block;
}

void FreeBlock(void* block) {
  if (block) QVDB_GLOBALFREE(block, kLabel, __LINE__);
}

// Routes one request of the handle's session and hands a readable reply to `use` before the
// remote copy is released: the reply's status, or 1 without a reply.
template <typename Use>
int32_t Exchange(QVDB_CLIENTSLOT* slot, int32_t handle, uint16_t p, void* request, Use use) {
  // A handle in range may still point at a free slot, and this is where such a call fails.
  if (slot->transport == 0) return QVDB_FAILURE;
  QVDB_REPLY* reply = Route(slot->transport, slot->kind, handle, p, request);
  if (!reply) return QVDB_FAILURE;
  // `use` must copy what it wants to keep, because the data of a remote reply is gone after the
  // release below. The status is taken before it for the same reason.
  use(*reply);
  const int32_t status = reply->status;
  ReleaseRemote(handle);
  return status;
}

// A definition operation: the request of type Request gets the slot's server session and a fresh
// name block holding `name`, `fill` adds the operation's own fields, `after` sees the reply.
template <typename Request, typename Fill, typename After>
int32_t Define(int32_t handle, const void* def, const char* name, uint16_t p, Fill fill, After after) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot) return QVDB_BADHANDLE;
  // `fill` and `after` may use the definition without a test of their own, since neither runs when
  // it is null.
  if (!def) return QVDB_FAILURE;
  Request request{};
  request.session = slot->serverSession;
  char* block = NameBlock(name);
  if (!block) return QVDB_FAILURE;
  request.name = block;
  fill(request);
  const int32_t status = Exchange(slot, handle, p, &request, after);
  // Freed after the exchange, because the request holds a pointer to the block and not a copy of
  // the name.
  FreeBlock(block);
  return status;
}

void Ignore(const QVDB_REPLY&) {}

int32_t IndexOperation(int32_t handle, QVDB_INDEXDEF* def, uint16_t p) {
  const int32_t status = Define<QVDB_INDEXREQUEST>(
      handle, def, def ? def->name : nullptr, p,
      [&](QVDB_INDEXREQUEST& request) {
        if (p != QVDB_OP_INDEXADD) return;
        request.indexFlags = def->indexFlags;
        if (def->keyFields) {
          request.keyFields = def->keyFields;
          // The length counts the terminator, so "A,B" gives 4. It is bounded by a name block, the
          // size _QVDB_INDEXNEW allocates.
          request.keyFieldsLength = uint16_t(strnlen(def->keyFields, QVDB_NAME_BLOCK - 1) + 1);
        }
      },
      Ignore);
  // The key fields go with the add: a definition is built again before the next one.
  if (p == QVDB_OP_INDEXADD && def && FINDENTRYINDBTABLE(handle)) {
    // Freed whatever the status was, so a refused add also needs _QVDB_INDEXNEW before it is tried
    // again. With a handle out of range the fields stay with the definition.
    FreeBlock(def->keyFields);
    def->keyFields = nullptr;
  }
  return status;
}

int32_t FieldOperation(int32_t handle, QVDB_FIELDDEF* def, uint16_t p) {
  return Define<QVDB_FIELDREQUEST>(
      handle, def, def ? def->name : nullptr, p,
      [&](QVDB_FIELDREQUEST& request) {
        // A removal sends the session and the name, and leaves type, length and offset at zero.
        if (p != QVDB_OP_FIELDADD) return;
        request.fieldType = def->fieldType;
        request.fieldLength = def->fieldLength;
        request.fieldOffset = def->fieldOffset;
      },
      Ignore);
}

// The block TABLEGETVERSION's text goes to: the second pointer of the definition's target.
char* VersionBlock(const QVDB_TABLEDEF* def) {
  // versionTarget is read as an array of pointers. The second one must lead to at least
  // QVDB_TABLE_TEXT bytes, because TableOperation clears that many.
  if (!def->versionTarget) return nullptr;
  return static_cast<char**>(def->versionTarget)[1];
}

int32_t TableOperation(int32_t handle, QVDB_TABLEDEF* def, uint16_t p) {
  // TABLEGET asks for the current table's name, so it sends an empty one, and `after` overwrites
  // def->name with the answer.
  const char* name = def && p != QVDB_OP_TABLEGET ? def->name : nullptr;
  auto fill = [&](QVDB_TABLEREQUEST& request) {
    switch (p) {
      case QVDB_OP_TABLECREATE:
        request.recordLength = def->recordLength;
        request.tableMode = def->tableMode;
        request.tableOption = def->tableOption;
        break;
      case QVDB_OP_TABLEINFO:
        // TABLEINFO takes its information code from tableMode. RecordOperation depends on this
        // when it sets the field to 0 to ask for a record length.
        request.infoCode = def->tableMode;
        break;
      case QVDB_OP_TABLEGETVERSION:
      case QVDB_OP_TABLESETVERSION:
        if (def->recordBuffer) PutName(request.text, sizeof request.text, static_cast<const char*>(def->recordBuffer));
        break;
      default:
        break;
    }
  };
  auto after = [&](const QVDB_REPLY& reply) {
    if (reply.status != 0) return;
    const char* data = static_cast<const char*>(reply.data);
    // The text may fill the whole reply length without a terminator, so the search for its end is
    // bounded. Both copies below leave a zero byte at the end of their target.
    const size_t length = data ? strnlen(data, reply.length) : 0;
    if (p == QVDB_OP_TABLEGET) {
      std::memset(def->name, 0, sizeof def->name);
      std::memcpy(def->name, data, std::min(length, sizeof def->name - 1));
    } else if (p == QVDB_OP_TABLEGETVERSION) {
      // The version read arrives in the reply's data on both roads.
      if (char* target = VersionBlock(def)) {
        std::memset(target, 0, QVDB_TABLE_TEXT);
        std::memcpy(target, data, std::min(length, size_t(QVDB_TABLE_TEXT - 1)));
      }
    }
  };
  return Define<QVDB_TABLEREQUEST>(handle, def, name, p, fill, after);
}

// A record operation over the caller's I/O buffer, or (without one) over a 512-byte input block
// holding the table definition's name.
int32_t RecordOperation(int32_t handle, QVDB_IOBUF* buffer, QVDB_TABLEDEF* def, uint16_t p) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot || p < QVDB_OP_FIRST || p > QVDB_OP_LAST) return QVDB_FAILURE;
  if (def) {
    // The nested QVDB_TABLEINFO runs with code 0, which the driver's TableInfo answers with the
    // record length or a negative code. It has to come before this operation's own request,
    // because both use the same reply slot of a remote handle. The caller's tableMode stays 0
    // afterwards.
    def->tableMode = 0;
    def->recordLength = int16_t(QVDB_TABLEINFO(handle, def));
  }
  QVDB_REQUEST request{};
  char* in = nullptr;
  void* out = nullptr;
  if (buffer) {
    request = QVDB_REQUEST{0, buffer->inSize, buffer->inBuffer, buffer->outSize, buffer->outBuffer,
                           buffer->keyName, buffer->subKeyLength, 0};
  } else {
    in = NameBlock(def ? def->name : nullptr);
    if (!in) return QVDB_FAILURE;
    request.inLength = QVDB_NAME_BLOCK;
    request.inData = in;
    if (def) {
      request.position = def->position;
      const bool sized = def->recordLength > 0;
      if (p == QVDB_OP_RECORDGETPOSITION) {
        // Without a known record length there is no size for the output block, so the read fails
        // here and no request goes out.
        out = sized ? QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, uint32_t(def->recordLength), kLabel, __LINE__) : nullptr;
        if (!out) {
          FreeBlock(in);
          return QVDB_FAILURE;
        }
        request.outData = out;
        request.outLength = uint16_t(def->recordLength);
      } else if (p == QVDB_OP_RECORDSETPOSITION && sized && def->recordBuffer) {
        request.outData = def->recordBuffer;
        request.outLength = uint16_t(def->recordLength);
      }
    }
  }
  int32_t status;
  if (slot->serverSession < 0 || slot->serverSession >= QVDB_MAX_SESSIONS) {
    status = QVDB_BADHANDLE;
  } else {
    request.session = slot->serverSession;
    const bool remote = slot->kind == QVDB_CLIENT_REMOTE;
    status = Exchange(slot, handle, p, &request, [&](const QVDB_REPLY& reply) {
      // A positive status can still bring data: the driver's batch reads answer with the number of
      // records. With other non-zero results the caller's buffers stay untouched.
      if (reply.status != 0 && !(QvdbCarriesRecords(p) && reply.status > 0)) return;
      if (p == QVDB_OP_RECORDGETPOSITION && def) {
        // A buffer the caller gave holds one record; one the client makes holds what came back.
        size_t room = size_t(std::max<int16_t>(def->recordLength, 0));
        if (!def->recordBuffer && reply.length) {
          // The new block stays in the definition and is the caller's to free. A later call finds
          // recordBuffer set and then copies at most recordLength bytes into it.
          def->recordBuffer = QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, reply.length, kLabel, __LINE__);
          room = reply.length;
        }
        if (def->recordBuffer && reply.data) std::memcpy(def->recordBuffer, reply.data, std::min<size_t>(room, reply.length));
        def->position = int32_t(reply.position);
      } else if (p == QVDB_OP_RECORDSETPOSITION && def) {
        def->position = int32_t(reply.position);
      } else if (remote && buffer && reply.data && buffer->outBuffer) {
        // On the local road the request already carried the caller's outBuffer pointer, so the
        // copy is made for remote replies alone, cut to the smaller of the two sizes.
        std::memcpy(buffer->outBuffer, reply.data, std::min(reply.length, buffer->outSize));
      }
    });
  }
  FreeBlock(in);
  FreeBlock(out);
  return status;
}

}  // namespace

namespace qvdbclient::testing {
void set_library_file(UINT id, const char* file) { qvdb::binding::SetLibraryFile(id, file); }
int winsock_uses() { return qvdb::binding::WinSockUses(); }
int rpc_uses() { return qvdb::binding::RpcUses(); }
}  // namespace qvdbclient::testing

QV_CAPI void QVDB_VERSION(const char** block) {
  if (!block) return;
  // `block` needs room for two pointers. They lead to this module's static buffers, so the caller
  // must not free them.
  block[0] = g_moduleName;
  block[1] = g_versionText;
}

QV_CAPI int32_t ADDENTRYTODBTABLE(uintptr_t transport, int32_t serverSession, int16_t kind, const char* name) {
  // The first free slot is taken, so the number of a closed handle can come back for another
  // session. A full table gives -1.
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
  // The former transport is handed back because the caller still has to destroy the RPC client.
  // Deleting a free slot returns 0 and leaves the count alone.
  const uintptr_t former = g_table[handle].transport;
  if (former != 0 && g_used) --g_used;
  std::memset(&g_table[handle], 0, sizeof g_table[handle]);
  return former;
}

QV_CAPI QVDB_CLIENTSLOT* FINDENTRYINDBTABLE(int32_t handle) {
  if (handle < 0 || handle >= QVDB_MAX_SESSIONS) return nullptr;
  return &g_table[handle];
}

// Opens a session on `host`, or in this process when it is null, and returns a handle or -1. Name
// block, bindings, RPC client, server session and table slot are taken in that order, and a
// failure gives back what was taken before it.
QV_CAPI int32_t QVDB_INITIATE(const char* host) {
  auto* name = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kLabel, __LINE__));
  if (!name) return -1;
  uintptr_t transport = QVDB_CLIENT_LOCAL_TRANSPORT;
  int16_t kind = QVDB_CLIENT_LOCAL;
  CLIENT* client = nullptr;
  if (host) {
    // The client binds only what it needs to call out: it starts no service of its own, so
    // opening a remote database does not open this host to others.
    if (!BindRemote()) {
      QVDB_GLOBALFREE(name, kLabel, __LINE__);
      return -1;
    }
    client = Connect(host);
    if (!client) {
      UnbindRemote();
      QVDB_GLOBALFREE(name, kLabel, __LINE__);
      return -1;
    }
    transport = reinterpret_cast<uintptr_t>(client);
    kind = QVDB_CLIENT_REMOTE;
  }
  // The tick count as text names the session. It is kept in the slot, where QVDB_TABLECOPY reads
  // it as a location.
  std::snprintf(name, QVDB_NAME_BLOCK, "%lu", static_cast<unsigned long>(GetTickCount()));
  int32_t session = -1;
  if (client) {
    QVDB_REPLY reply{};
    // CallRemote is used directly because there is no handle yet and so no place in g_remote. The
    // reply is a local one and has to be freed here.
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
  // The server's session number and the handle are separate numbers: session 3 of the server may
  // sit in slot 0 here.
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
    if (client) {
      clnt_destroy(client);
      UnbindRemote();
    }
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
  // When the server answers with a failure the slot is kept, so the caller can try again. With no
  // reply at all, the slot and the connection are dropped and the result is 0.
  if (reply && reply->status != 0) {
    const int32_t status = reply->status;
    ReleaseRemote(handle);
    return status;
  }
  ReleaseRemote(handle);
  // Read before DELETEENTRYFROMDBTABLE clears the slot and the kind with it.
  const int16_t kind = slot->kind;
  const uintptr_t transport = DELETEENTRYFROMDBTABLE(handle);
  if (kind == QVDB_CLIENT_REMOTE && transport) {
    clnt_destroy(reinterpret_cast<CLIENT*>(transport));
    UnbindRemote();
  }
  return 0;
}

QV_CAPI QVDB_REPLY* QVDB_CLIENTROUTE(int32_t handle, uint16_t operation, void* request) {
  QVDB_CLIENTSLOT* slot = FINDENTRYINDBTABLE(handle);
  if (!slot || slot->transport == 0) return nullptr;
  // A remote reply returned here stays held until the next call on the handle, so the caller
  // copies what it needs and does not free it.
  return Route(slot->transport, slot->kind, handle, operation, request);
}

QV_CAPI QVDB_IOBUF* QVDB_CREATEIOBUF(uint16_t inSize, uint16_t outSize) {
  // Both sizes grow by the record header and are stored in 16 bits, so a size above 0xFFFF less
  // the header is refused before the sum could wrap.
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
    // QVDB_DESTROYIOBUF skips null members, so it can clear up a block whose allocations succeeded
    // in part.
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
  // The whole buffer is cleared, so a short key or record leaves nothing of the previous one
  // behind and the header in front of the data starts at zero.
  std::memset(b->inBuffer, 0, b->inSize);
  std::memcpy(static_cast<char*>(b->inBuffer) + QVDB_RECORD_HEADER, data, size);
  return 0;
}

QV_CAPI void* QVDB_GETOUTBUF(QVDB_IOBUF* b) {
  if (!b || !b->outBuffer) return nullptr;
  // The pointer leads into the buffer, past the header. It must not be freed and is gone after
  // QVDB_DESTROYIOBUF.
  return static_cast<char*>(b->outBuffer) + QVDB_RECORD_HEADER;
}

// Expands to one exported function for each name in QVDB_CLIENT_RECORD_OPS. The same list fills
// kExports, so an operation added to it is defined and exported together.
#define QVDB_CLIENT_RECORD_OP(NAME)                                        \
  QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_IOBUF* buffer) {        \
    return RecordOperation(handle, buffer, nullptr, QVDB_OP_##NAME);       \
  }
QVDB_CLIENT_RECORD_OPS(QVDB_CLIENT_RECORD_OP)
#undef QVDB_CLIENT_RECORD_OP

QV_CAPI int32_t QVDB_RECORDDELETE(int32_t handle) {
  return RecordOperation(handle, nullptr, nullptr, QVDB_OP_RECORDDELETE);
}

#define QVDB_CLIENT_POSITION_OP(NAME)                                      \
  QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_TABLEDEF* table) {     \
    return RecordOperation(handle, nullptr, table, QVDB_OP_##NAME);        \
  }
QVDB_CLIENT_POSITION_OPS(QVDB_CLIENT_POSITION_OP)
#undef QVDB_CLIENT_POSITION_OP

#define QVDB_CLIENT_TABLE_OP(NAME)                                         \
  QV_CAPI int32_t QVDB_##NAME(int32_t handle, QVDB_TABLEDEF* table) {     \
    return TableOperation(handle, table, QVDB_OP_##NAME);                  \
  }
QVDB_CLIENT_TABLE_OPS(QVDB_CLIENT_TABLE_OP)
#undef QVDB_CLIENT_TABLE_OP

QV_CAPI int32_t QVDB_INDEXADD(int32_t handle, QVDB_INDEXDEF* index) {
  return IndexOperation(handle, index, QVDB_OP_INDEXADD);
}
QV_CAPI int32_t QVDB_INDEXREMOVE(int32_t handle, QVDB_INDEXDEF* index) {
  return IndexOperation(handle, index, QVDB_OP_INDEXREMOVE);
}
QV_CAPI int32_t QVDB_FIELDADD(int32_t handle, QVDB_FIELDDEF* field) {
  return FieldOperation(handle, field, QVDB_OP_FIELDADD);
}
QV_CAPI int32_t QVDB_FIELDREMOVE(int32_t handle, QVDB_FIELDDEF* field) {
  return FieldOperation(handle, field, QVDB_OP_FIELDREMOVE);
}

QV_CAPI int32_t QVDB_TABLECOPY(int32_t source, const char* sourceTable, int32_t destination,
                               const char* destinationTable) {
  QVDB_CLIENTSLOT* from = FINDENTRYINDBTABLE(source);
  QVDB_CLIENTSLOT* to = FINDENTRYINDBTABLE(destination);
  if (!from || !to) return QVDB_BADHANDLE;
  if (!sourceTable || !destinationTable) return QVDB_FAILURE;
  char* blocks[4] = {NameBlock(sourceTable), NameBlock(from->sessionName), NameBlock(destinationTable),
                     NameBlock(to->sessionName)};
  int32_t status = QVDB_FAILURE;
  if (blocks[0] && blocks[1] && blocks[2] && blocks[3]) {
    QVDB_TABLEREQUEST request{};
    request.session = from->serverSession;
    request.name = blocks[0];
    request.location = blocks[1];
    request.session2 = to->serverSession;
    request.name2 = blocks[2];
    request.location2 = blocks[3];
    // The request travels on the source's session. The destination handle supplies just its server
    // session number and session name.
    status = Exchange(from, source, QVDB_OP_TABLECOPY, &request, Ignore);
  }
  for (char* b : blocks) FreeBlock(b);
  return status;
}

// Builds the key fields in the manner of printf: the format "%s,%s" with CITY and NAME gives
// "CITY,NAME", which the driver's IndexAdd splits at the comma. The block belongs to the
// definition until QVDB_INDEXADD frees it.
QV_CAPI int32_t _QVDB_INDEXNEW(QVDB_INDEXDEF* index, const char* name, uint32_t flags, const char* format, ...) {
  if (!index || !name || !format) return QVDB_FAILURE;
  PutName(index->name, sizeof index->name, name);
  index->indexFlags = flags;
  index->keyFields = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kLabel, __LINE__));
  if (!index->keyFields) return QVDB_FAILURE;
  // Bounded: a long list of key fields is cut at the block's end instead of running past it.
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(index->keyFields, QVDB_NAME_BLOCK, format, arguments);
  va_end(arguments);
  return QVDB_OK;
}

QV_CAPI int32_t QVDB_FIELDNEW(QVDB_FIELDDEF* field, const char* name, int16_t type, uint16_t length, uint16_t offset) {
  if (!field || !name || type < 0) return QVDB_BADHANDLE;
  PutName(field->name, sizeof field->name, name);
  field->fieldType = uint16_t(type);
  field->fieldLength = length;
  // Callers count offsets from the start of their own data, while the stored offset counts from
  // the start of the record, header included.
  field->fieldOffset = uint16_t(offset + QVDB_RECORD_HEADER);
  return QVDB_OK;
}

QV_CAPI int32_t QVDB_TABLENEW(QVDB_TABLEDEF* table, const char* name, uint16_t option, uint16_t mode) {
  if (!table || !name) return QVDB_BADHANDLE;
  PutName(table->name, sizeof table->name, name);
  table->tableOption = option;
  table->tableMode = mode;
  return QVDB_OK;
}

QV_CAPI int32_t QVDB_INDEXSET(QVDB_IOBUF* b, const char* name) {
  if (!b || !name || !b->keyName) return QVDB_BADHANDLE;
  PutName(b->keyName, QVDB_NAME_BLOCK, name);
  return QVDB_OK;
}

QV_CAPI int32_t QVDB_SETSUBKEYLEN(QVDB_IOBUF* b, uint16_t length) {
  // The set and batch reads take the partial key from the input buffer's data part, so its length
  // must fit there.
  if (!b || b->inSize < uint32_t(length) + QVDB_RECORD_HEADER) return QVDB_BADHANDLE;
  b->subKeyLength = length;
  return QVDB_OK;
}

// Enumeration and copy entries kept for callers of the table: they check the handle only.
#define QVDB_CLIENT_PLACEHOLDER(NAME)                                                   \
  QV_CAPI int32_t QVDB_##NAME(int32_t handle, ...) {                                   \
    return handle >= 0 && handle < QVDB_MAX_SESSIONS ? QVDB_OK : QVDB_BADHANDLE;         \
  }
QVDB_CLIENT_PLACEHOLDER(TABLESENUM)
QVDB_CLIENT_PLACEHOLDER(INDEXENUM)
QVDB_CLIENT_PLACEHOLDER(STRINGCOPY)
#undef QVDB_CLIENT_PLACEHOLDER

namespace {

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
#define QV_RECORD(NAME) QV_ENTRY(QVDB_##NAME),
const platform::ExportEntry kExports[] = {
    QV_ENTRY(QVDB_VERSION), QV_ENTRY(QVDB_INITIATE), QV_ENTRY(QVDB_TERMINATE),
    QV_ENTRY(ADDENTRYTODBTABLE), QV_ENTRY(DELETEENTRYFROMDBTABLE), QV_ENTRY(FINDENTRYINDBTABLE),
    QV_ENTRY(_QVDB_INDEXNEW), QV_ENTRY(QVDB_FIELDNEW), QV_ENTRY(QVDB_TABLENEW),
    QV_ENTRY(QVDB_INDEXADD), QV_ENTRY(QVDB_INDEXREMOVE), QV_ENTRY(QVDB_FIELDADD), QV_ENTRY(QVDB_FIELDREMOVE),
    QVDB_CLIENT_TABLE_OPS(QV_RECORD) QV_ENTRY(QVDB_TABLECOPY),
    QVDB_CLIENT_RECORD_OPS(QV_RECORD) QV_ENTRY(QVDB_RECORDDELETE),
    QVDB_CLIENT_POSITION_OPS(QV_RECORD)
    QV_ENTRY(QVDB_CREATEIOBUF), QV_ENTRY(QVDB_DESTROYIOBUF), QV_ENTRY(QVDB_INDEXSET),
    QV_ENTRY(QVDB_SETINBUF), QV_ENTRY(QVDB_SETSUBKEYLEN), QV_ENTRY(QVDB_GETOUTBUF),
    QV_ENTRY(QVDB_TABLESENUM), QV_ENTRY(QVDB_INDEXENUM), QV_ENTRY(QVDB_STRINGCOPY),
    QV_ENTRY(QVDB_CLIENTROUTE),
};
#undef QV_RECORD
#undef QV_ENTRY

const platform::StringEntry kStrings[] = {
    {1, "QVDBCLIENT.DLL"}, {2, QVDB_VERSION_TEXT}, {17, "winsock.dll"}, {18, "sockrpc.dll"}};

const platform::ModuleInfo kModule = {
    "QVDBCLIENT", LibMain, Wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, kStrings,
    QV_ARRAY_LEN(kStrings),
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
