// The engine server's front: the start routine and its two texts, the use-counted start and
// stop, the 120-slot handle table with one reply per slot, the dispatcher that finds a request's
// session, activates it and unpacks the request by its class for one storage driver entry, the
// 42 local entries, and the metadata table's start and stop.
#include <sys/resource.h>
#include <win/kernel.h>
#include <win/module.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <platform/module.h>

#include "qvdbbinding.h"
#include "qvdbserver.h"
#include "qvdbservice.h"

namespace {

// Turns requests that carry a slot number into calls of the storage driver. _QVDB_INITIATE_LOCAL
// opens a session and returns its slot number; each later request begins with that number, and
// QVDB_DISPATCH uses it to find the session, activate it, build the driver's arguments and fill
// the slot's reply. The reply is shared by all requests of a session, so it must be read before
// the next one. The metadata table is an ordinary client of the same local entries, and the
// server's start and stop run only for the first and last user.
constexpr char kApis[] = "src\\qvdbapis";
constexpr char kMetaLabel[] = "src\\qvdbwsit";
constexpr char kMetadata[] = "Metadata";
// The driver entries of the batch reads (SETGETBATCHFIRST, SETGETBATCHNEXT).
constexpr uint16_t kBatchFirstEntry = 39;
constexpr uint16_t kBatchNextEntry = 40;

// The reply lives here and not in the session, so its address stays valid after the session has
// ended. A null handle marks the slot as free.
struct Slot {
  QVDB_HANDLE handle;
  QVDB_REPLY reply;
};

// The index in this array is the session number that clients send back in their requests.
Slot g_slots[QVDB_MAX_SESSIONS];
uint16_t g_occupied = 0;
uint16_t g_serviceUsers = 0;
uint16_t g_metadataUsers = 0;
// With no metadata session this is -1, which FINDENTRYINDBTABLE turns into a null handle.
int32_t g_metadataSession = -1;
char g_moduleName[64];
char g_versionText[64];

const QvdbDriverEntry* Driver() { return QvdbCtreeDriver(); }

// An entry number outside the table yields 1, the general failure status here. The result is a
// long because some entries hand a pointer back through it.
long CallDriver(int entry, QVDB_HANDLE handle, const QvdbDriverArgs& args) {
  if (entry < 0 || entry >= QVDB_DRIVER_SLOTS) return 1;
  return Driver()[entry](handle, args);
}

// A request's name text, cut at `limit` bytes.
std::string Text(const char* p, size_t limit = QVDB_NAME_BLOCK - 1) {
  return p ? std::string(p, strnlen(p, limit)) : std::string();
}

// The request's data as a name: at most its length and 511 bytes.
std::string DataName(const QVDB_REQUEST* r) {
  if (!r->inData) return {};
  return Text(static_cast<const char*>(r->inData), std::min<size_t>(r->inLength, QVDB_NAME_BLOCK - 1));
}

BOOL LibMain(HINSTANCE instance, WORD, WORD, LPSTR) {
  qvdb::binding::SetModule(instance);
  LoadString(instance, 1, g_moduleName, sizeof g_moduleName);
  LoadString(instance, 2, g_versionText, sizeof g_versionText);
  // The task's file handle limit goes to 255; fewer than 20 and the library refuses to load.
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 255) {
    // The soft limit cannot go above the hard one. With a soft limit of 64, a hard limit of 4096
    // gives 255 and a hard limit of 100 gives 100; a soft limit of 1024 is not touched.
    limit.rlim_cur = std::min<rlim_t>(255, limit.rlim_max);
    setrlimit(RLIMIT_NOFILE, &limit);
  }
  // Read again because raising the limit may have failed; what counts is the value now in force.
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 20) return 0;
  std::memset(g_slots, 0, sizeof g_slots);
  g_occupied = 0;
  return 1;
}

int Wep(int) { return 1; }

}  // namespace

// The caller's block needs room for two pointers. They point at the module's own buffers, which
// LibMain fills, and must not be freed.
QV_CAPI void QVDB_VERSION(const char** block) {
  if (!block) return;
  block[0] = g_moduleName;
  block[1] = g_versionText;
}

// Takes the lowest free slot and ties the session to that slot's reply, which QVDB_DISPATCH needs
// before it can answer. Returns -1 when every slot is taken.
QV_CAPI int32_t ADDENTRYTODBTABLE(QVDB_HANDLE handle) {
  for (int i = 0; i < QVDB_MAX_SESSIONS; ++i) {
    if (g_slots[i].handle) continue;
    g_slots[i].handle = handle;
    if (handle && *handle) (*handle)->reply = &g_slots[i].reply;
    ++g_occupied;
    return i;
  }
  return -1;
}

// Only forgets the handle; the session itself is not ended. Returns 1 when a slot was freed and 0
// otherwise.
QV_CAPI int32_t DELETEENTRYFROMDBTABLE(int32_t slot) {
  if (slot < 0 || slot >= QVDB_MAX_SESSIONS || !g_slots[slot].handle) return 0;
  g_slots[slot].handle = nullptr;
  if (g_occupied > 0) --g_occupied;
  return 1;
}

QV_CAPI QVDB_HANDLE FINDENTRYINDBTABLE(int32_t slot) {
  if (slot < 0 || slot >= QVDB_MAX_SESSIONS) return nullptr;
  return g_slots[slot].handle;
}

// Frees by handle instead of by number, and only if the handle sits in exactly one slot. Unlike
// DELETEENTRYFROMDBTABLE it reports success as 0 and failure as -1.
QV_CAPI int32_t FREEENTRYFROMDBTABLE(QVDB_HANDLE handle) {
  int found = -1, count = 0;
  for (int i = 0; i < QVDB_MAX_SESSIONS; ++i) {
    if (handle && g_slots[i].handle == handle) {
      found = i;
      ++count;
    }
  }
  if (count != 1) return -1;
  g_slots[found].handle = nullptr;
  if (g_occupied > 0) --g_occupied;
  return 0;
}

// The driver kind is an offset into the entry table: with kind 0 activation is entry 1, and with a
// kind of 50 it would be entry 51. QVDB_DISPATCH adds the same offset to its operation number.
QV_CAPI int32_t QVDB_ACTIVATE(QVDB_HANDLE handle) {
  if (!handle || !*handle) return 1;
  return int32_t(CallDriver(1 + (*handle)->driverKind, handle, {}));
}

// Returns null only when there is no reply to fill: a bad kind, a null request, an unknown slot or
// a session without a reply. Other failures are told by the reply's status.
QV_CAPI QVDB_REPLY* QVDB_DISPATCH(uint16_t operation, uint16_t kind, void* request, uint16_t requestClass) {
  if (kind < QVDB_KIND_SESSION || kind > QVDB_KIND_RECORD || !request) return nullptr;
  // Every request structure must begin with its 32-bit session number, as it is read here before
  // the class is looked at.
  QVDB_HANDLE handle = FINDENTRYINDBTABLE(*static_cast<int32_t*>(request));
  if (!handle || !*handle) return nullptr;
  // Kept in a local, since the driver call may end the session, after which the handle can no
  // longer be followed to the reply.
  QVDB_REPLY* reply = (*handle)->reply;
  if (!reply) return nullptr;
  reply->status = 1;
  reply->status = QVDB_ACTIVATE(handle);
  // Length and data still belong to the previous request at this point, so a caller has to check
  // the status before using them.
  if (reply->status != 0) return reply;
  // Failure with no data is the preset, so the branches that return early, such as a missing name
  // or an unknown class, need not set anything.
  reply->status = 1;
  reply->length = 0;
  reply->data = nullptr;
  const int entry = operation + (*handle)->driverKind;
  QvdbDriverArgs args;
  long status = 1;
  switch (requestClass) {
    case QVDB_CLASS_RECORD: {
      auto* r = static_cast<QVDB_REQUEST*>(request);
      // The I/O block lives for the call alone, zero-filled, on the dispatcher's own stack: a
      // record request is the engine's most frequent one, and a block of global memory for
      // each cost a fifth of a keyed read.
      QVDB_IOBUF block{};
      QVDB_IOBUF* io = &block;
      io->inBuffer = const_cast<void*>(r->inData);
      io->outBuffer = r->outData;
      io->keyName = const_cast<char*>(r->keyName);
      io->inSize = r->inLength;
      io->outSize = r->outLength;
      io->subKeyLength = r->subKeyLength;
      args.io = io;
      status = CallDriver(entry, handle, args);
      reply->status = int32_t(status);
      // A batch read's positive status counts the records it put in the block: they go too.
      const bool batch = operation == kBatchFirstEntry || operation == kBatchNextEntry;
      // The operation is compared without the driver offset. A status of 12 from operation 39
      // means twelve records and passes the data on; the same status from operation 25 is an error
      // and passes none.
      if (status == 0 || (batch && status > 0)) {
        // Taken from the I/O block and not from the request, so that a size or buffer changed by
        // the driver is what the caller sees.
        reply->length = io->outSize;
        reply->data = io->outBuffer;
      }
      return reply;
    }
    case QVDB_CLASS_COUNT: {
      auto* r = static_cast<QVDB_REQUEST*>(request);
      const std::string name = DataName(r);
      // The string must outlive the driver call, which gets a pointer into it. Absent data is
      // passed as null, not as an empty name, so the driver can tell them apart.
      args.name = r->inData ? name.c_str() : nullptr;
      status = CallDriver(entry, handle, args);
      break;
    }
    case QVDB_CLASS_STATUS:
      status = CallDriver(entry, handle, args);
      break;
    case QVDB_CLASS_VERSION: {
      auto* r = static_cast<QVDB_TABLEREQUEST*>(request);
      const std::string name = Text(r->name);
      const std::string text = Text(r->text, QVDB_TABLE_TEXT - 1);
      args.name = r->name ? name.c_str() : nullptr;
      // Unlike the name, a missing text reaches the driver as an empty string.
      args.text = text.c_str();
      status = CallDriver(entry, handle, args);
      reply->status = int32_t(status);
      // The version read comes back as the reply's data, never through a pointer of the request.
      if (status == 0 && operation == 14 && (*handle)->replyText) {
        reply->data = (*handle)->replyText;
        reply->length = uint16_t(std::strlen((*handle)->replyText) + 1);
      }
      return reply;
    }
    case QVDB_CLASS_INFO: {
      auto* r = static_cast<QVDB_TABLEREQUEST*>(request);
      const std::string name = Text(r->name);
      args.name = r->name ? name.c_str() : nullptr;
      args.infoCode = r->infoCode;
      status = CallDriver(entry, handle, args);
      break;
    }
    case QVDB_CLASS_TABLEGET: {
      status = CallDriver(entry, handle, args);
      // For this class the driver's result is the address of a text and not a status, so the usual
      // sense is reversed: zero means failure.
      const char* text = reinterpret_cast<const char*>(intptr_t(status));
      if (!text) {
        reply->status = 1;
        reply->length = 0;
        return reply;
      }
      reply->status = 0;
      reply->data = const_cast<char*>(text);
      // Counts the terminator and never exceeds QVDB_TABLE_NAME, however long the text is.
      reply->length = uint16_t(strnlen(text, QVDB_TABLE_NAME - 1) + 1);
      return reply;
    }
    case QVDB_CLASS_NAMED: {
      // The kind tells which request structure this is. Session and record requests have no name
      // field here, so they leave with the preset failure.
      const char* p = nullptr;
      if (kind == QVDB_KIND_TABLE) p = static_cast<QVDB_TABLEREQUEST*>(request)->name;
      if (kind == QVDB_KIND_INDEX) p = static_cast<QVDB_INDEXREQUEST*>(request)->name;
      if (kind == QVDB_KIND_FIELD) p = static_cast<QVDB_FIELDREQUEST*>(request)->name;
      if (!p) return reply;
      const std::string name = Text(p);
      args.name = name.c_str();
      status = CallDriver(entry, handle, args);
      break;
    }
    case QVDB_CLASS_TABLECREATE: {
      auto* r = static_cast<QVDB_TABLEREQUEST*>(request);
      // The driver gets a block of its own that lives for this call alone, so it must copy what it
      // wants to keep. The name is copied without its terminator, which relies on the block being
      // zeroed; the cut to QVDB_TABLE_NAME - 1 leaves the last byte for it.
      auto* block = static_cast<QVDB_TABLEBLOCK*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_TABLEBLOCK), kApis, __LINE__));
      if (block) {
        const std::string name = Text(r->name, QVDB_TABLE_NAME - 1);
        std::memcpy(block->name, name.c_str(), name.size());
        block->recordLength = r->recordLength;
        block->tableMode = int16_t(r->tableMode);
      }
      // If the allocation failed, the driver is still called, with a null block, and its status
      // becomes the answer.
      args.table = block;
      status = CallDriver(entry, handle, args);
      if (block) QVDB_GLOBALFREE(block, kApis, __LINE__);
      break;
    }
    case QVDB_CLASS_INDEXADD: {
      auto* r = static_cast<QVDB_INDEXREQUEST*>(request);
      auto* block = static_cast<QVDB_INDEXBLOCK*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_INDEXBLOCK), kApis, __LINE__));
      char* keys = nullptr;
      if (block) {
        const std::string name = Text(r->name);
        std::memcpy(block->name, name.c_str(), name.size());
        if (r->keyFields) {
          const std::string fields = Text(r->keyFields);
          // The key list is a second allocation that the index block only points to. Both are
          // freed after the call, so the driver has to take its own copy, as QVDB_DUP_IDX does.
          keys = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, uint32_t(fields.size() + 1), kApis, __LINE__));
          if (keys) std::memcpy(keys, fields.c_str(), fields.size());
        }
        // Stays null when the request names no key fields or their allocation failed.
        block->keyFields = keys;
        block->indexFlags = r->indexFlags;
      }
      args.index = block;
      status = CallDriver(entry, handle, args);
      if (keys) QVDB_GLOBALFREE(keys, kApis, __LINE__);
      if (block) QVDB_GLOBALFREE(block, kApis, __LINE__);
      break;
    }
    case QVDB_CLASS_FIELDADD: {
      auto* r = static_cast<QVDB_FIELDREQUEST*>(request);
      auto* block = static_cast<QVDB_FIELDBLOCK*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_FIELDBLOCK), kApis, __LINE__));
      if (block) {
        const std::string name = Text(r->name);
        std::memcpy(block->name, name.c_str(), name.size());
        block->fieldType = int16_t(r->fieldType);
        block->fieldLength = int16_t(r->fieldLength);
        block->fieldOffset = int16_t(r->fieldOffset);
      }
      args.field = block;
      status = CallDriver(entry, handle, args);
      if (block) QVDB_GLOBALFREE(block, kApis, __LINE__);
      break;
    }
    case QVDB_CLASS_GETPOSITION:
    case QVDB_CLASS_SETPOSITION: {
      auto* r = static_cast<QVDB_REQUEST*>(request);
      const std::string name = DataName(r);
      args.name = r->inData ? name.c_str() : nullptr;
      // The driver works directly on the request's position, so the cell serves as input when
      // setting and as output when getting.
      args.positionCell = &r->position;
      args.request = r;
      status = CallDriver(entry, handle, args);
      reply->status = int32_t(status);
      if (status == 0) {
        // Read back after the call, so the reply carries the position the driver left in the cell.
        // Only the get also returns the record buffer; a set leaves data null and length 0.
        reply->position = uint32_t(r->position);
        if (requestClass == QVDB_CLASS_GETPOSITION) {
          reply->data = r->outData;
          reply->length = r->outLength;
        }
      }
      return reply;
    }
    case QVDB_CLASS_TABLECOPY: {
      auto* r = static_cast<QVDB_TABLEREQUEST*>(request);
      // Source and destination travel in separate blocks, filled and freed alike.
      QVDB_TABLEBLOCK* blocks[2] = {};
      const char* names[2] = {r->name, r->name2};
      for (int i = 0; i < 2; ++i) {
        blocks[i] = static_cast<QVDB_TABLEBLOCK*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_TABLEBLOCK), kApis, __LINE__));
        if (blocks[i] && names[i]) {
          const std::string name = Text(names[i], QVDB_TABLE_NAME - 1);
          std::memcpy(blocks[i]->name, name.c_str(), name.size());
        }
      }
      // A name missing from the request is passed as a null table, even though a block was
      // allocated for it; the loop below frees that block all the same.
      args.table = names[0] ? blocks[0] : nullptr;
      args.table2 = names[1] ? blocks[1] : nullptr;
      args.location = r->location;
      args.location2 = r->location2;
      args.method = 1;
      status = CallDriver(entry, handle, args);
      for (QVDB_TABLEBLOCK* b : blocks) {
        if (b) QVDB_GLOBALFREE(b, kApis, __LINE__);
      }
      break;
    }
    default:
      return reply;
  }
  // Reached by the classes that answer with a status alone; their data stays null and their length
  // 0.
  reply->status = int32_t(status);
  return reply;
}

QV_CAPI QVDB_REPLY* _QVDB_INITIATE_LOCAL(const char** nameCell) {
  // Called without a session, as there is none yet, and so without a driver offset. The result is
  // the new handle, carried as a long.
  auto handle = reinterpret_cast<QVDB_HANDLE>(intptr_t(CallDriver(2, nullptr, {})));
  if (!handle || !*handle) return nullptr;
  const int32_t slot = ADDENTRYTODBTABLE(handle);
  if (slot < 0) {
    // With no free slot nobody could ever address the session, so it is ended at once through the
    // driver's terminate entry.
    CallDriver(3, handle, {});
    return nullptr;
  }
  QVDB_REPLY* reply = (*handle)->reply;
  // On success the status is the slot number and not an error code: 0 is a valid session. Failure
  // is told by a null reply.
  reply->status = slot;
  if (nameCell && *nameCell) {
    const std::string name = Text(*nameCell);
    std::memcpy((*handle)->sessionName, name.c_str(), name.size());
  }
  return reply;
}

// No list of names is available through the local path; both arguments are ignored and the caller
// gets no reply.
QV_CAPI QVDB_REPLY* _QVDB_TABLESGETNAMES_LOCAL(uint16_t, uint16_t) { return nullptr; }

// Each use defines one exported function. ENTRY is the driver's entry number, while OP is an index
// into kQvdbOperations, which supplies the kind and the request class; the two numberings are
// separate and have to be paired by hand.
#define QVDB_LOCAL(NAME, ENTRY, OP)                                                   \
  QV_CAPI QVDB_REPLY* _QVDB_##NAME##_LOCAL(void* request) {                           \
    return QVDB_DISPATCH(ENTRY, kQvdbOperations[OP].kind, request, kQvdbOperations[OP].requestClass); \
  }
// Numbering starts at 3 because entries 1 and 2, activation and initiation, are called directly by
// QVDB_ACTIVATE and _QVDB_INITIATE_LOCAL.
QVDB_LOCAL(TERMINATE, 3, QVDB_OP_TERMINATE)
QVDB_LOCAL(TABLECREATE, 4, QVDB_OP_TABLECREATE)
QVDB_LOCAL(TABLEDESTROY, 5, QVDB_OP_TABLEDESTROY)
QVDB_LOCAL(TABLEOPEN, 6, QVDB_OP_TABLEOPEN)
QVDB_LOCAL(TABLECLOSE, 7, QVDB_OP_TABLECLOSE)
QVDB_LOCAL(TABLECOMPACT, 8, QVDB_OP_TABLECOMPACT)
QVDB_LOCAL(TABLEREBUILD, 9, QVDB_OP_TABLEREBUILD)
QVDB_LOCAL(TABLECOPY, 10, QVDB_OP_TABLECOPY)
QVDB_LOCAL(TABLESET, 11, QVDB_OP_TABLESET)
QVDB_LOCAL(TABLEGET, 12, QVDB_OP_TABLEGET)
QVDB_LOCAL(TABLEINFO, 13, QVDB_OP_TABLEINFO)
QVDB_LOCAL(TABLEGETVERSION, 14, QVDB_OP_TABLEGETVERSION)
QVDB_LOCAL(TABLESETVERSION, 15, QVDB_OP_TABLESETVERSION)
QVDB_LOCAL(GETRECORDSCHEMA, 16, QVDB_OP_TABLEGETRECORDSCHEMA)
QVDB_LOCAL(INDEXADD, 17, QVDB_OP_INDEXADD)
QVDB_LOCAL(INDEXREMOVE, 18, QVDB_OP_INDEXREMOVE)
QVDB_LOCAL(FIELDADD, 19, QVDB_OP_FIELDADD)
QVDB_LOCAL(FIELDREMOVE, 20, QVDB_OP_FIELDREMOVE)
QVDB_LOCAL(READEQUALKEY, 22, QVDB_OP_READEQUALKEY)
QVDB_LOCAL(RECORDADD, 23, QVDB_OP_RECORDADD)
QVDB_LOCAL(RECORDDELETE, 24, QVDB_OP_RECORDDELETE)
QVDB_LOCAL(RECORDREADFIRST, 25, QVDB_OP_RECORDREADFIRST)
QVDB_LOCAL(RECORDREADNEXT, 26, QVDB_OP_RECORDREADNEXT)
QVDB_LOCAL(RECORDREADPREVIOUS, 27, QVDB_OP_RECORDREADPREVIOUS)
QVDB_LOCAL(RECORDREADLAST, 28, QVDB_OP_RECORDREADLAST)
QVDB_LOCAL(RECORDREADVDATA, 29, QVDB_OP_RECORDREADVDATA)
QVDB_LOCAL(RECORDREPLACE, 30, QVDB_OP_RECORDREPLACE)
QVDB_LOCAL(NUMBEROFRECORDS, 31, QVDB_OP_NUMBEROFRECORDS)
QVDB_LOCAL(RECORDGETPOSITION, 32, QVDB_OP_RECORDGETPOSITION)
QVDB_LOCAL(RECORDSETPOSITION, 33, QVDB_OP_RECORDSETPOSITION)
QVDB_LOCAL(SETREADFIRST, 34, QVDB_OP_SETREADFIRST)
QVDB_LOCAL(SETREADNEXT, 35, QVDB_OP_SETREADNEXT)
QVDB_LOCAL(SETREADPREVIOUS, 36, QVDB_OP_SETREADPREVIOUS)
QVDB_LOCAL(SETREADLAST, 37, QVDB_OP_SETREADLAST)
QVDB_LOCAL(SETGETNUMOFRECORDS, 38, QVDB_OP_SETGETNUMOFRECORDS)
QVDB_LOCAL(SETGETBATCHFIRST, 39, QVDB_OP_SETGETBATCHFIRST)
QVDB_LOCAL(SETGETBATCHNEXT, 40, QVDB_OP_SETGETBATCHNEXT)
QVDB_LOCAL(SETBATCHDELETE, 41, QVDB_OP_SETBATCHDELETE)
QVDB_LOCAL(SETGETBATCHFINISH, 42, QVDB_OP_SETBATCHFINISH)
QVDB_LOCAL(CREATEDIRECTORY, 43, QVDB_OP_CREATEDIRECTORY)
#undef QVDB_LOCAL

namespace {

// A table request on "Metadata" through one of the local entries; the reply's status or 1.
int32_t MetadataTableRequest(QVDB_REPLY* (*entry)(void*)) {
  auto* name = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kMetaLabel, __LINE__));
  auto* r = static_cast<QVDB_TABLEREQUEST*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, sizeof(QVDB_TABLEREQUEST), kMetaLabel, __LINE__));
  int32_t status = 1;
  if (name && r) {
    // The size of the array includes the terminator, so the copy is complete with its 9 bytes.
    std::memcpy(name, kMetadata, sizeof kMetadata);
    r->session = g_metadataSession;
    r->name = name;
    QVDB_REPLY* reply = entry(r);
    if (reply) status = reply->status;
  }
  // Either pointer may be null after a failed allocation; QVDB_GLOBALFREE hands a null block
  // straight back. The status was already taken from the reply, which lives in the slot and not in
  // the request.
  QVDB_GLOBALFREE(name, kMetaLabel, __LINE__);
  QVDB_GLOBALFREE(r, kMetaLabel, __LINE__);
  return status;
}

// The table "Metadata" and its schema; made once, its creation failing quietly later.
void MetadataSchema() {
  QVDB_TABLEREQUEST table{};
  table.session = g_metadataSession;
  table.name = kMetadata;
  // The sum of the fields below: 512 + 260 + 260 + 2 + 4 = 1038. Each offset is the end of the
  // field before it, so a changed length shifts all later offsets and this total.
  table.recordLength = 1038;
  QVDB_REPLY* reply = _QVDB_TABLECREATE_LOCAL(&table);
  // A refused creation ends the setup without an error, and fields and index are added only to a
  // table made just now. Whether the table is usable is decided by the open that follows in
  // QVDB_METADBCREATE.
  if (!reply || reply->status != 0) return;
  static const struct {
    const char* name;
    uint16_t type, length, offset;
  } kFields[] = {{"HOST", 1, 512, 0}, {"NAME", 1, 260, 512}, {"LOCATION", 1, 260, 772},
                 {"TYPE", 4, 2, 1032}, {"TIME", 9, 4, 1034}};
  for (const auto& f : kFields) {
    QVDB_FIELDREQUEST field{g_metadataSession, f.name, f.type, f.length, f.offset};
    reply = _QVDB_FIELDADD_LOCAL(&field);
    if (!reply || reply->status != 0) return;
  }
  char keys[QVDB_NAME_BLOCK] = {};
  std::snprintf(keys, sizeof keys, "%s,%s", "NAME", "TYPE");
  // The index carries the same name as the table and is keyed on NAME, then TYPE.
  QVDB_INDEXREQUEST index{g_metadataSession, kMetadata, keys, QVDB_NAME_BLOCK, 16};
  _QVDB_INDEXADD_LOCAL(&index);
}

}  // namespace

// Only the first user opens the table; later ones just raise the count. The count stays raised
// when the work fails, so a failed call has to be balanced by QVDB_METADBDESTROY, as
// QVDB_SRVINITIALIZE does.
QV_CAPI int32_t QVDB_METADBCREATE() {
  if (g_metadataUsers++ != 0) return 0;
  char* name = static_cast<char*>(QVDB_GLOBALALLOC(QVDB_GMEM_FLAGS, QVDB_NAME_BLOCK, kMetaLabel, __LINE__));
  const char* holder = name;
  QVDB_REPLY* reply = _QVDB_INITIATE_LOCAL(name ? &holder : nullptr);
  // Can go before the reply is used: the session has its own copy of the name, and the reply lies
  // in the slot table.
  QVDB_GLOBALFREE(name, kMetaLabel, __LINE__);
  if (!reply) return 1;
  // After an initiate the status holds the slot number, which addresses all later metadata
  // requests.
  g_metadataSession = reply->status;
  MetadataSchema();
  return MetadataTableRequest(_QVDB_TABLEOPEN_LOCAL);
}

// Only the last user closes the table and ends the session. The outcome of the close is not looked
// at; failure means that the terminate request got no reply.
QV_CAPI int32_t QVDB_METADBDESTROY() {
  if (g_metadataUsers == 0) return 0;
  if (g_metadataUsers-- != 1) return 0;
  MetadataTableRequest(_QVDB_TABLECLOSE_LOCAL);
  QVDB_SESSIONREQUEST end{g_metadataSession};
  QVDB_REPLY* reply = _QVDB_TERMINATE_LOCAL(&end);
  g_metadataSession = -1;
  return reply ? 0 : 1;
}

QV_CAPI int32_t QVDB_SRVINITIALIZE() {
  if (g_serviceUsers++ != 0) return 0;
  // WinSock and the RPC library, the RPC service on 127.0.0.1 (or the address of
  // QVDB_RPC_LISTEN) announced to the host's port mapper, then the metadata table. A failed start
  // undoes its count and what it started, so the next start tries again.
  if (qvdb::binding::BindWinSock() != 0) {
    --g_serviceUsers;
    return 1;
  }
  if (qvdb::binding::BindRpc() != 0) {
    qvdb::binding::ReleaseWinSock();
    --g_serviceUsers;
    return 1;
  }
  // This call reports success as nonzero, the reverse of its neighbours. The listen address is
  // null when the variable is not set.
  const bool started = QVDB_RPCSERVICESTART(std::getenv("QVDB_RPC_LISTEN"), 0, 1) != 0;
  // The metadata table is tried only once the service runs, so started also tells whether the
  // table's count was raised and must be lowered below.
  if (!started || QVDB_METADBCREATE() != 0) {
    if (started) {
      QVDB_METADBDESTROY();
      QVDB_RPCSERVICESTOP();
    }
    // Released in the reverse order of binding, the RPC library before WinSock.
    qvdb::binding::ReleaseRpc();
    qvdb::binding::ReleaseWinSock();
    --g_serviceUsers;
    return 1;
  }
  return 0;
}

// Calls beyond the number of starts do nothing. The last stop takes things down in the reverse
// order of the start: metadata, service, RPC library, WinSock.
QV_CAPI int32_t QVDB_SRVTERMINATE() {
  if (g_serviceUsers == 0) return 0;
  if (g_serviceUsers-- != 1) return 0;
  // A metadata table that does not close keeps the service (and its sessions) running.
  if (QVDB_METADBDESTROY() != 0) return 0;
  QVDB_RPCSERVICESTOP();
  qvdb::binding::ReleaseRpc();
  qvdb::binding::ReleaseWinSock();
  return 0;
}

namespace {

// The exported name and the address come from the same token, so they cannot drift apart.
#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
#define QV_LOCAL(NAME) QV_ENTRY(_QVDB_##NAME##_LOCAL)
// A function is exported by name only if it is listed here, so a new QVDB_LOCAL entry needs a line
// in this table as well.
const platform::ExportEntry kExports[] = {
    QV_ENTRY(QVDB_VERSION), QV_ENTRY(QVDB_SRVINITIALIZE), QV_ENTRY(QVDB_SRVTERMINATE),
    QV_ENTRY(ADDENTRYTODBTABLE), QV_ENTRY(DELETEENTRYFROMDBTABLE), QV_ENTRY(FINDENTRYINDBTABLE),
    QV_ENTRY(FREEENTRYFROMDBTABLE), QV_ENTRY(QVDB_ACTIVATE), QV_ENTRY(QVDB_DISPATCH),
    QV_ENTRY(QVDB_METADBCREATE), QV_ENTRY(QVDB_METADBDESTROY), QV_ENTRY(QVDB_GLOBALALLOC),
    QV_ENTRY(QVDB_GLOBALFREE), QV_ENTRY(QVDB_OPENTRACEFILE), QV_ENTRY(QVDB_CLOSETRACEFILE),
    QV_ENTRY(QVDB_HASH), QV_ENTRY(QVDB_LOOKUP), QV_ENTRY(QVDB_FIND_SEG), QV_ENTRY(QVDB_FIND_IDX),
    QV_ENTRY(QVDB_FIND_TBL), QV_ENTRY(QVDB_INSTALL_SEG), QV_ENTRY(QVDB_INSTALL_IDX),
    QV_ENTRY(QVDB_INSTALL_TBL), QV_ENTRY(QVDB_UNINSTALL_SEG), QV_ENTRY(QVDB_UNINSTALL_IDX),
    QV_ENTRY(QVDB_UNINSTALL_TBL), QV_ENTRY(QVDB_NEW_SEG), QV_ENTRY(QVDB_NEW_IDX),
    QV_ENTRY(QVDB_NEW_TBL), QV_ENTRY(QVDB_DUP_SEG), QV_ENTRY(QVDB_DUP_IDX), QV_ENTRY(QVDB_DUP_TBL),
    QV_ENTRY(QVDB_CLEANUP_HASHTABLES), QV_ENTRY(_QVDB_INITIATE_LOCAL),
    QV_ENTRY(_QVDB_TABLESGETNAMES_LOCAL), QV_LOCAL(TERMINATE), QV_LOCAL(TABLECREATE),
    QV_LOCAL(TABLEDESTROY), QV_LOCAL(TABLEOPEN), QV_LOCAL(TABLECLOSE), QV_LOCAL(TABLECOMPACT),
    QV_LOCAL(TABLEREBUILD), QV_LOCAL(TABLECOPY), QV_LOCAL(TABLESET), QV_LOCAL(TABLEGET),
    QV_LOCAL(TABLEINFO), QV_LOCAL(TABLEGETVERSION), QV_LOCAL(TABLESETVERSION),
    QV_LOCAL(GETRECORDSCHEMA), QV_LOCAL(INDEXADD), QV_LOCAL(INDEXREMOVE), QV_LOCAL(FIELDADD),
    QV_LOCAL(FIELDREMOVE), QV_LOCAL(READEQUALKEY), QV_LOCAL(RECORDADD), QV_LOCAL(RECORDDELETE),
    QV_LOCAL(RECORDREADFIRST), QV_LOCAL(RECORDREADNEXT), QV_LOCAL(RECORDREADPREVIOUS),
    QV_LOCAL(RECORDREADLAST), QV_LOCAL(RECORDREADVDATA), QV_LOCAL(RECORDREPLACE),
    QV_LOCAL(NUMBEROFRECORDS), QV_LOCAL(RECORDGETPOSITION), QV_LOCAL(RECORDSETPOSITION),
    QV_LOCAL(SETREADFIRST), QV_LOCAL(SETREADNEXT), QV_LOCAL(SETREADPREVIOUS), QV_LOCAL(SETREADLAST),
    QV_LOCAL(SETGETNUMOFRECORDS), QV_LOCAL(SETGETBATCHFIRST), QV_LOCAL(SETGETBATCHNEXT),
    QV_LOCAL(SETBATCHDELETE), QV_LOCAL(SETGETBATCHFINISH), QV_LOCAL(CREATEDIRECTORY),
    QV_ENTRY(QVDB_RPCSERVICESTART), QV_ENTRY(QVDB_RPCSERVICEPORT), QV_ENTRY(QVDB_RPCSERVICEPUMP),
    QV_ENTRY(QVDB_RPCSERVICESTOP),
};
#undef QV_LOCAL
#undef QV_ENTRY

// LibMain loads texts 1 and 2 into the buffers that QVDB_VERSION hands out, so these numbers must
// agree with its LoadString calls.
const platform::StringEntry kStrings[] = {
    {1, "QVDBSERVER.DLL"}, {2, QVDB_VERSION_TEXT}, {17, "winsock.dll"}, {18, "sockrpc.dll"}};

const platform::ModuleInfo kModule = {
    "QVDBSERVER", LibMain, Wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, kStrings,
    QV_ARRAY_LEN(kStrings),
};

// Its construction during static initialisation hands the module description over; kModule and its
// tables have static storage, so the pointers stay valid.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
