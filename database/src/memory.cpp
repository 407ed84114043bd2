// Labelled global memory: every block the engine and its client hand between each other, with
// the source label and line of the place that took or gave it back; and the trace entries,
// which do nothing in this engine.
#include <win/kernel.h>

#include "qvdbserver.h"

QV_CAPI void* QVDB_GLOBALALLOC(uint16_t flags, uint32_t size, const char* label, uint16_t line) {
  if (!label || size == 0 || line == 0) return nullptr;
  HGLOBAL block = GlobalAlloc(flags, size);
  if (!block) return nullptr;
  void* p = GlobalLock(block);
  if (!p) {
    GlobalFree(block);
    return nullptr;
  }
  if (IsBadReadPtr(p, size & 0xFFFFu)) return nullptr;
  return p;
}

QV_CAPI void* QVDB_GLOBALFREE(void* block, const char* label, uint16_t line) {
  if (!label || !block || line == 0) return block;
  HGLOBAL handle = GlobalHandle(block);
  if (!handle) return block;
  GlobalUnlock(handle);
  return GlobalFree(handle) == nullptr ? nullptr : block;
}

QV_CAPI int32_t QVDB_OPENTRACEFILE(const void*, const void*, uint16_t) { return 0; }

QV_CAPI int32_t QVDB_CLOSETRACEFILE(const void*, uint16_t) { return 1; }
