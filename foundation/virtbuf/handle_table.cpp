// The VBUF_ exports and the handle table: 128 slots shared by every task, each empty or
// holding the holder of one buffer object.
#include "qvhelpers.h"
#include "virtbuf.h"
#include "virtual_buffer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_set>

namespace {

using virtbuf::VirtualBuffer;

struct Table {
  std::array<LPVBUF_HOLDER, VBUF_MAX_HANDLES> slots{};
  int count = 0;
  // Buffer objects made here and not yet destroyed: only these are ever destroyed through a
  // holder, whatever a caller put into the table.
  std::unordered_set<VirtualBuffer*> live;

  ~Table() {
    // The library is going away: release what is still open (files and memory).
    for (VirtualBuffer* b : live) delete b;
  }
};

Table& table() {
  static Table t;
  return t;
}

bool in_range(LONG handle) { return handle >= 0 && handle < VBUF_MAX_HANDLES; }

VirtualBuffer* buffer_of(LONG handle) {
  if (!in_range(handle)) return nullptr;
  LPVBUF_HOLDER holder = table().slots[handle];
  if (holder == nullptr) return nullptr;
  auto* b = static_cast<VirtualBuffer*>(holder->buffer);
  return table().live.count(b) != 0 ? b : nullptr;
}

int first_free_slot() {
  for (int i = 0; i < VBUF_MAX_HANDLES; ++i) {
    if (table().slots[i] == nullptr) return i;
  }
  return -1;
}

void destroy_buffer(VirtualBuffer* b) {
  if (b == nullptr || table().live.erase(b) == 0) return;
  b->close();
  delete b;
}

// A size argument of a record transfer: 0 means "not given" (callers that pass none hand over
// a buffer of a whole record); any other size must hold one.
bool holds_record(UINT size, int record_length) {
  return size == 0 || size >= static_cast<UINT>(record_length);
}

}  // namespace

QV_CAPI LONG VBUF_CREATE(LPVBUF_PARAMS params) {
  if (params == nullptr) return -1;
  // A full table refuses before any file is touched.
  if (first_free_slot() < 0) return -1;
  auto* holder = static_cast<LPVBUF_HOLDER>(QV_MALLOC(sizeof(VBUF_HOLDER)));
  if (holder == nullptr) return -1;
  auto* b = new (std::nothrow) VirtualBuffer(*params);
  if (b == nullptr || !b->valid()) {
    delete b;
    QV_FREE(holder);
    return -1;
  }
  table().live.insert(b);
  holder->buffer = b;
  LONG handle = ADDENTRYTOTABLE(holder);
  if (handle < 0) {
    destroy_buffer(b);
    QV_FREE(holder);
    return -1;
  }
  return handle;
}

QV_CAPI LONG VBUF_DESTROY(LONG handle) {
  if (!in_range(handle)) return 0;
  DELETEIDFROMTABLE(handle);
  return 1;
}

QV_CAPI LONG VBUF_ADD(LONG handle, int mode, LPCVOID data, UINT size) {
  VirtualBuffer* b = buffer_of(handle);
  if (b == nullptr) return 0;
  if (mode == VBUF_MODE_RECORD) {
    if (data == nullptr || !holds_record(size, b->record_length())) return 0;
    return b->append(data) ? 1 : 0;
  }
  if (mode == VBUF_MODE_BLOCK) {
    const int n = b->records_per_block();
    const int64_t need = static_cast<int64_t>(n) * b->record_length();
    if (data == nullptr || static_cast<int64_t>(size) < need) return 0;
    // Records go in order; the first that cannot be written ends the block, and the result
    // (records appended + 1) says how far it got.
    const auto* p = static_cast<const unsigned char*>(data);
    int done = 0;
    while (done < n && b->append(p)) {
      p += b->record_length();
      ++done;
    }
    return done + 1;
  }
  return -1;
}

QV_CAPI LONG VBUF_UPDATE(LONG handle, int mode, LONG record, LPCVOID data, UINT size) {
  VirtualBuffer* b = buffer_of(handle);
  if (b == nullptr || mode != VBUF_MODE_RECORD) return 0;
  if (!b->exists(record)) return -1;
  if (data == nullptr || !holds_record(size, b->record_length())) return 0;
  return b->overwrite(record, data);
}

QV_CAPI LONG VBUF_READ(LONG handle, int mode, LONG record, LPVOID buffer, UINT size) {
  VirtualBuffer* b = buffer_of(handle);
  if (b == nullptr) return 0;
  if (mode == VBUF_MODE_RECORD) {
    if (buffer == nullptr || !holds_record(size, b->record_length())) return -1;
    return b->read(record, buffer);
  }
  if (mode == VBUF_MODE_BLOCK) {
    const int n = b->records_per_block();
    const int length = b->record_length();
    if (buffer == nullptr || static_cast<int64_t>(size) < static_cast<int64_t>(n) * length) return 0;
    // Records (record x n) to (record x n + n - 1); one that cannot be read is left zero in the
    // caller's buffer, and the result (records read + 1) says how many were read.
    // The records still held form one stretch of numbers, read with as few file reads as the
    // ring allows.
    auto* out = static_cast<unsigned char*>(buffer);
    std::memset(out, 0, static_cast<size_t>(n) * static_cast<size_t>(length));
    const int64_t first = static_cast<int64_t>(record) * n;
    const int64_t oldest = std::max<int64_t>(1, static_cast<int64_t>(b->record_count()) - b->max_records() + 1);
    const int64_t lo = std::max(first, oldest);
    const int64_t hi = std::min<int64_t>(first + n - 1, b->record_count());
    if (lo > hi || hi > INT32_MAX) return 1;
    unsigned char* at = out + static_cast<size_t>(lo - first) * static_cast<size_t>(length);
    if (b->read_run(static_cast<int32_t>(lo), static_cast<int32_t>(hi - lo + 1), at))
      return static_cast<LONG>(hi - lo + 1) + 1;
    // A failed read falls back to one record at a time.
    int read = 0;
    for (int64_t number = lo; number <= hi; ++number) {
      unsigned char* slot = out + static_cast<size_t>(number - first) * static_cast<size_t>(length);
      if (b->read(static_cast<int32_t>(number), slot) > 0)
        ++read;
      else
        std::memset(slot, 0, static_cast<size_t>(length));
    }
    return read + 1;
  }
  return 0;
}

QV_CAPI LONG VBUF_GETPARAMS(LONG handle, int kind, LONG* result) {
  VirtualBuffer* b = buffer_of(handle);
  if (b == nullptr || result == nullptr) return 0;
  switch (kind) {
    case VBUF_PARAM_BLOCKBYTES:
      *result = static_cast<LONG>(b->record_length()) * b->cache_slots();
      return 1;
    case VBUF_PARAM_RECORDSPERBLOCK:
      *result = b->records_per_block();
      return 1;
    case VBUF_PARAM_RECORDLENGTH:
      *result = b->record_length();
      return 1;
    case VBUF_PARAM_USEDSLOTS:
      *result = (b->write_position() - b->data_start()) / b->record_length();
      return 1;
    default:
      return 0;
  }
}

QV_CAPI LONG VBUF_SETPARAMS(LONG handle, int kind, SHORT* value) {
  VirtualBuffer* b = buffer_of(handle);
  if (b == nullptr || value == nullptr) return 0;
  switch (kind) {
    case VBUF_PARAM_RECORDSPERBLOCK:
      return b->set_records_per_block(*value) ? 1 : 0;
    case VBUF_PARAM_RECORDLENGTH:
      return b->set_record_length(*value) ? 1 : 0;
    default:
      return 0;
  }
}

QV_CAPI void VBUF_VERSION(LONG) {}

QV_CAPI LONG ENUMRECORDS(LONG, FARPROC) { return 1; }

QV_CAPI void INITDNBTABLE(void) {
  table().slots.fill(nullptr);
  table().count = 0;
}

QV_CAPI LONG ADDENTRYTOTABLE(LPVBUF_HOLDER holder) {
  int slot = first_free_slot();
  if (slot < 0) return -1;
  table().slots[slot] = holder;
  ++table().count;
  return slot;
}

QV_CAPI LONG DELETEIDFROMTABLE(LONG handle) {
  if (!in_range(handle)) return 0;
  Table& t = table();
  LPVBUF_HOLDER holder = t.slots[handle];
  t.slots[handle] = nullptr;
  if (holder != nullptr) {
    bool shared = false;
    for (LPVBUF_HOLDER other : t.slots) shared = shared || other == holder;
    // A holder entered in two slots is released with the last of them.
    if (!shared) {
      destroy_buffer(static_cast<VirtualBuffer*>(holder->buffer));
      QV_FREE(holder);
    }
  }
  if (t.count > 0) --t.count;
  return 1;
}

QV_CAPI LPVBUF_HOLDER FINDENTRYINDLLTABLE_ID(LONG handle) {
  if (!in_range(handle)) return nullptr;
  return table().slots[handle];
}
