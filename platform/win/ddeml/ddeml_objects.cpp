// DDEML instances, string handles (global atoms) and data handles.
#include "ddeml_private.h"

#include <platform/sched.h>
#include <win/user.h>

#include <cstring>

namespace platform::ddeml {

namespace {

// Data handles are this base plus a counter, not pointers: the first is 0x44440001. One is valid
// only while the data map holds its key.
constexpr uintptr_t kDataBase = 0x44440000;

struct DataRecord {
  DWORD instance;
  std::vector<BYTE> bytes;
  UINT format;
  // Stored as given: no reference is taken for it here, and none is dropped when the record goes.
  ATOM item;
  bool app_owned;
  bool accessed = false;
};

// The maps own their entries, so a raw pointer from a lookup lasts until that entry is erased,
// even while other entries come and go.
struct Objects {
  std::map<DWORD, std::unique_ptr<Instance>> instances;
  DWORD next_instance = 1;
  std::map<uintptr_t, DataRecord> data;
  uintptr_t next_data = 1;
  std::map<HWND, std::unique_ptr<Conversation>> conversations;
  bool exit_hooked = false;
};

// Created on first use and never deleted, so it can still be used by clean-up code that runs late
// in process exit.
Objects& O() {
  static Objects* o = new Objects;
  return *o;
}

DataRecord* record(HDDEDATA h) {
  auto it = O().data.find(reinterpret_cast<uintptr_t>(h));
  return it == O().data.end() ? nullptr : &it->second;
}

}  // namespace

Instance* instance(DWORD id) {
  auto it = O().instances.find(id);
  return it == O().instances.end() ? nullptr : it->second.get();
}

Conversation* conversation(HCONV conv) { return conversation_of_window(reinterpret_cast<HWND>(conv)); }

Conversation* conversation_of_window(HWND hwnd) {
  auto it = O().conversations.find(hwnd);
  return it == O().conversations.end() ? nullptr : it->second.get();
}

// Takes its own references to both atoms, so the caller's stay the caller's to release.
// drop_conversation gives these back.
Conversation* add_conversation(HWND hwnd, HWND partner, DWORD inst, bool client, ATOM service, ATOM topic) {
  auto c = std::make_unique<Conversation>();
  c->hwnd = hwnd;
  c->partner = partner;
  c->instance = inst;
  c->client = client;
  c->service = add_ref(service);
  c->topic = add_ref(topic);
  // Taken before the move, which leaves c null.
  Conversation* raw = c.get();
  O().conversations[hwnd] = std::move(c);
  return raw;
}

// Forgets a conversation's record (its window is being destroyed).
void drop_conversation(HWND hwnd) {
  auto it = O().conversations.find(hwnd);
  // A second call for the same window stops here, so the atoms are released only once.
  if (it == O().conversations.end()) return;
  release(it->second->service);
  release(it->second->topic);
  for (auto& t : it->second->pending) {
    if (t->sent) GlobalFree(t->sent);
    // Transactions are shared and may outlive this record; the null tells any other holder that
    // the block is gone.
    t->sent = nullptr;
    release(t->item);
  }
  O().conversations.erase(it);
}

// Returns a copy of the handles, so a caller can drop conversations while walking the result.
std::vector<HWND> conversations_of(DWORD inst) {
  std::vector<HWND> out;
  for (auto& [hwnd, c] : O().conversations) {
    if (c->instance == inst) out.push_back(hwnd);
  }
  return out;
}

std::vector<DWORD> all_instances() {
  std::vector<DWORD> out;
  for (auto& [id, i] : O().instances) out.push_back(id);
  return out;
}

void set_error(DWORD inst, UINT error) {
  if (Instance* i = instance(inst)) i->last_error = error;
}

// Adding an existing name returns the same atom with its count one higher, which is how the
// reference is gained. An atom that has no name also gives 0.
ATOM add_ref(ATOM a) {
  if (!a) return 0;
  char name[256];
  if (!GlobalGetAtomName(a, name, sizeof name)) return 0;
  return GlobalAddAtom(name);
}

void release(ATOM a) {
  if (a) GlobalDeleteAtom(a);
}

HDDEDATA make_data(DWORD inst, const BYTE* bytes, size_t size, UINT format, ATOM item, bool app_owned) {
  DataRecord r{inst, {}, format, item, app_owned};
  if (bytes && size) r.bytes.assign(bytes, bytes + size);
  else r.bytes.assign(size, 0);
  uintptr_t h = kDataBase + O().next_data++;
  O().data.emplace(h, std::move(r));
  return reinterpret_cast<HDDEDATA>(h);
}

// Copies the bytes out, so the result stays good after the handle is freed. Either output may be
// null.
bool data_bytes(HDDEDATA data, std::vector<BYTE>* bytes, UINT* format) {
  DataRecord* r = record(data);
  if (!r) return false;
  if (bytes) *bytes = r->bytes;
  if (format) *format = r->format;
  return true;
}

void free_data(HDDEDATA data) { O().data.erase(reinterpret_cast<uintptr_t>(data)); }

void release_after_send(HDDEDATA data) {
  DataRecord* r = record(data);
  if (r && !r->app_owned) free_data(data);
}

void free_instance_data(DWORD inst) {
  for (auto it = O().data.begin(); it != O().data.end();) {
    // erase returns the next entry, so the iterator is advanced by hand only when nothing was
    // erased.
    if (it->second.instance == inst) it = O().data.erase(it);
    else ++it;
  }
}

// The flags and format go in low byte first: flags 0x8001 are stored as 01 80. Only the low 16
// bits of the format are kept. The caller owns the returned block.
HGLOBAL make_value_block(WORD flags, UINT format, const std::vector<BYTE>& bytes) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, static_cast<DWORD>(QV_DDE_VALUE_OFFSET + bytes.size()));
  if (!h) return nullptr;
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  p[0] = static_cast<BYTE>(flags & 0xFF);
  p[1] = static_cast<BYTE>(flags >> 8);
  p[2] = static_cast<BYTE>(format & 0xFF);
  p[3] = static_cast<BYTE>((format >> 8) & 0xFF);
  if (!bytes.empty()) std::memcpy(p + QV_DDE_VALUE_OFFSET, bytes.data(), bytes.size());
  GlobalUnlock(h);
  return h;
}

bool read_value_block(HGLOBAL block, WORD* flags, UINT* format, std::vector<BYTE>* bytes) {
  DWORD size = GlobalSize(block);
  if (size < QV_DDE_VALUE_OFFSET) return false;
  const BYTE* p = static_cast<const BYTE*>(GlobalLock(block));
  if (!p) return false;
  if (flags) *flags = static_cast<WORD>(p[0] | (p[1] << 8));
  if (format) *format = static_cast<UINT>(p[2] | (p[3] << 8));
  // The payload runs to the end of the block as GlobalSize reports it, which can be more than was
  // requested at allocation.
  if (bytes) bytes->assign(p + QV_DDE_VALUE_OFFSET, p + size);
  GlobalUnlock(block);
  return true;
}

HDDEDATA call_back(Instance* inst, UINT type, UINT format, HCONV conv, HSZ hsz1, HSZ hsz2, HDDEDATA data,
                   DWORD data1, DWORD data2) {
  if (!inst || !inst->callback) return nullptr;
  return inst->callback(type, format, conv, hsz1, hsz2, data, data1, data2);
}

// ---- instance lifetime (used by the exports below and the task-exit clean-up) ----
void uninitialize(DWORD id);

namespace {
void hook_task_exit() {
  if (O().exit_hooked) return;
  O().exit_hooked = true;
  on_task_exit([](Task* t) {
    // The ids are gathered first because erasing an instance while the map is being walked would
    // invalidate the iterator.
    std::vector<DWORD> mine;
    for (auto& [id, i] : O().instances) {
      if (i->task == t) mine.push_back(id);
    }
    for (DWORD id : mine) uninitialize(id);
  });
}
}  // namespace

DWORD create_instance(PFNCALLBACK callback, DWORD commands) {
  hook_task_exit();
  auto inst = std::make_unique<Instance>();
  // Instance numbers carry a tag in the high word so a stray small number is not taken for one.
  DWORD id = 0x51560000u | (O().next_instance++ & 0xFFFF);
  inst->id = id;
  inst->task = current_task();
  inst->callback = callback;
  inst->commands = commands;
  inst->filter_inits = (commands & APPCMD_FILTERINITS) != 0;
  O().instances[id] = std::move(inst);
  // inst is empty after the move, so the pointer is fetched from the map. The record is stored
  // before make_window runs, since that call receives only the id.
  Instance* i = O().instances[id].get();
  i->listener = make_window(true, id);
  if (!i->listener) {
    O().instances.erase(id);
    return 0;
  }
  return id;
}

// Removes only the data handles and the record. Conversations and the listener window are not
// touched here.
void destroy_instance_record(DWORD id) {
  free_instance_data(id);
  O().instances.erase(id);
}

}  // namespace platform::ddeml

using namespace platform::ddeml;

QV_CAPI HSZ DdeCreateStringHandle(DWORD inst, LPCSTR text, int) {
  if (!instance(inst)) return nullptr;
  // 255 characters is the longest atom name, which is why the 256-byte name buffers in this file
  // are enough.
  if (!text || !*text || std::strlen(text) > 255) {
    set_error(inst, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  ATOM a = GlobalAddAtom(text);
  if (!a) set_error(inst, DMLERR_SYS_ERROR);
  return hsz_of(a);
}

QV_CAPI BOOL DdeFreeStringHandle(DWORD inst, HSZ hsz) {
  if (!instance(inst) || !hsz) return FALSE;
  char name[256];
  // Looks the name up first because GlobalDeleteAtom's return value does not tell whether the atom
  // existed.
  if (!GlobalGetAtomName(atom_of(hsz), name, sizeof name)) return FALSE;
  GlobalDeleteAtom(atom_of(hsz));
  return TRUE;
}

QV_CAPI BOOL DdeKeepStringHandle(DWORD inst, HSZ hsz) {
  if (!instance(inst) || !hsz) return FALSE;
  return add_ref(atom_of(hsz)) != 0;
}

QV_CAPI DWORD DdeQueryString(DWORD inst, HSZ hsz, LPSTR buffer, DWORD size, int) {
  if (!instance(inst) || !hsz) return 0;
  char name[256];
  UINT len = GlobalGetAtomName(atom_of(hsz), name, sizeof name);
  if (!len) return 0;
  if (!buffer) return len;
  if (size == 0) return 0;
  // Leaves room for the terminator: "Hello" with size 4 copies "Hel" and returns 3. A null buffer
  // has already returned the full length, 5.
  DWORD copy = std::min<DWORD>(len, size - 1);
  std::memcpy(buffer, name, copy);
  buffer[copy] = '\0';
  return copy;
}

// Orders by name without regard to case, with a null handle before any other. A handle whose atom
// has no name compares as an empty string.
QV_CAPI int DdeCmpStringHandles(HSZ a, HSZ b) {
  if (a == b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  char na[256], nb[256];
  if (!GlobalGetAtomName(atom_of(a), na, sizeof na)) na[0] = '\0';
  if (!GlobalGetAtomName(atom_of(b), nb, sizeof nb)) nb[0] = '\0';
  int r = lstrcmpi(na, nb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

QV_CAPI HDDEDATA DdeCreateDataHandle(DWORD inst, BYTE* data, DWORD size, DWORD offset, HSZ item, UINT format,
                                     UINT commands) {
  if (!instance(inst)) return nullptr;
  // size is tested first so that the subtraction cannot wrap. With size 0x10, the largest offset
  // accepted is 0x7FFFFFE0.
  if (size > 0x7FFFFFF0u || offset > 0x7FFFFFF0u - size) {
    set_error(inst, DMLERR_INVALIDPARAMETER);
    return nullptr;
  }
  HDDEDATA h = make_data(inst, nullptr, offset + size, format, atom_of(item), (commands & HDATA_APPOWNED) != 0);
  if (data && size) DdeAddData(h, data, size, offset);
  return h;
}

QV_CAPI HDDEDATA DdeAddData(HDDEDATA data, BYTE* source, DWORD size, DWORD offset) {
  DataRecord* r = record(data);
  if (!r || (!source && size) || size > 0x7FFFFFF0u || offset > 0x7FFFFFF0u - size) return nullptr;
  // Grows but never shrinks: 3 bytes at offset 6 in a 4-byte record make it 9 long, with bytes 4
  // and 5 zero. Growing may move the storage, which invalidates a pointer obtained from
  // DdeAccessData.
  if (r->bytes.size() < offset + size) r->bytes.resize(offset + size, 0);
  if (size) std::memcpy(r->bytes.data() + offset, source, size);
  return data;
}

QV_CAPI DWORD DdeGetData(HDDEDATA data, BYTE* dest, DWORD size, DWORD offset) {
  DataRecord* r = record(data);
  if (!r) return 0;
  DWORD total = static_cast<DWORD>(r->bytes.size());
  if (!dest) return total;
  // Must precede the subtraction below, which would wrap. With 10 bytes held, offset 8 and size 5
  // copy 2.
  if (offset >= total) return 0;
  DWORD copy = std::min(size, total - offset);
  std::memcpy(dest, r->bytes.data() + offset, copy);
  return copy;
}

QV_CAPI BYTE* DdeAccessData(HDDEDATA data, DWORD* size) {
  DataRecord* r = record(data);
  if (!r) return nullptr;
  if (size) *size = static_cast<DWORD>(r->bytes.size());
  r->accessed = true;
  // An empty vector may return a null pointer; reserving a byte gives it storage, so null is left
  // to mean an unknown handle.
  if (r->bytes.empty()) r->bytes.reserve(1);
  return r->bytes.data();
}

QV_CAPI BOOL DdeUnaccessData(HDDEDATA data) {
  DataRecord* r = record(data);
  if (!r) return FALSE;
  r->accessed = false;
  return TRUE;
}

QV_CAPI BOOL DdeFreeDataHandle(HDDEDATA data) {
  // A handle already freed has no record, so freeing it again returns FALSE. Ownership is not
  // considered here, unlike in release_after_send.
  if (!record(data)) return FALSE;
  free_data(data);
  return TRUE;
}

QV_CAPI UINT DdeGetLastError(DWORD inst) {
  Instance* i = instance(inst);
  if (!i) return DMLERR_DLL_NOT_INITIALIZED;
  UINT e = i->last_error;
  // Reading the error clears it, so a second call returns DMLERR_NO_ERROR unless something failed
  // in between.
  i->last_error = DMLERR_NO_ERROR;
  return e;
}
