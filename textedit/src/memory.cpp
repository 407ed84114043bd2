// The control's memory: locked global blocks for the record and tables, heap blocks for line
// texts, the failure boxes of each, and FatalError, which abandons the operation under way by
// unwinding to the window procedure instead of asking the host to quit.
#include "editor.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace qvtextedit {
namespace {
int g_fail_at = 0;  // the allocation (counted from 1) that fails; 0 for none
int g_allocations = 0;
}  // namespace

bool allocation_fails() {
  ++g_allocations;
  if (g_fail_at <= 0) return false;
  if (--g_fail_at == 0) return true;
  return false;
}

HWND TopLevel(HWND hwnd) {
  HWND top = hwnd;
  while (top) {
    HWND parent = GetParent(top);
    if (!parent) break;
    top = parent;
  }
  return top;
}

int Box(EditorRecord* r, const char* text, const char* caption, UINT style) {
  return MessageBox(r ? TopLevel(r->window) : nullptr, text, caption, style);
}

void* OurAlloc(EditorRecord* r, uint32_t size, HGLOBAL* handle) {
  *handle = nullptr;
  HGLOBAL h = allocation_fails() ? nullptr : GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size + 1);
  void* p = h ? GlobalLock(h) : nullptr;
  if (!p) {
    if (h) GlobalFree(h);
    MessageBox(r ? TopLevel(r->window) : nullptr, "Ran out of Memory!", "OurAlloc", MB_OK | MB_TASKMODAL);
    return nullptr;
  }
  *handle = h;
  return p;
}

void OurFree(HGLOBAL handle) {
  if (!handle) return;
  GlobalUnlock(handle);
  GlobalFree(handle);
}

char* sAlloc(uint32_t size) {
  char* p = allocation_fails() ? nullptr : static_cast<char*>(std::malloc(size + 1));
  if (!p) MessageBox(nullptr, "Memory Allocation Error (sAlloc)", nullptr, MB_OK);
  return p;
}

char* sReAlloc(char* block, uint32_t size) {
  char* p = allocation_fails() ? nullptr : static_cast<char*>(std::realloc(block, size + 1));
  if (!p) MessageBox(nullptr, "Memory Allocation Error (sReAlloc)", nullptr, MB_OK | MB_TASKMODAL);
  return p;
}

void sFree(char* block) { std::free(block); }

void FatalError(EditorRecord* r, const char* message, int exit_code) {
  if (message && *message) Box(r, message, "Fatal Error", MB_OK | MB_TASKMODAL);
  // The host keeps running: the operation is abandoned and the window procedure returns.
  throw FatalUnwind{exit_code};
}

namespace {
template <typename T>
T* table_alloc(HGLOBAL* handle, size_t count) {
  *handle = nullptr;
  if (allocation_fails()) return nullptr;
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(count * sizeof(T)));
  if (!h) return nullptr;
  T* p = static_cast<T*>(GlobalLock(h));
  if (!p) {
    GlobalFree(h);
    return nullptr;
  }
  *handle = h;
  return p;
}
}  // namespace

void AllocArrayMem(EditorRecord* r) {
  size_t slots = static_cast<size_t>(r->line_capacity) + 1;
  r->line_text = table_alloc<char*>(&r->line_text_handle, slots);
  r->line_length = r->line_text ? table_alloc<uint16_t>(&r->line_length_handle, slots) : nullptr;
  r->line_end = r->line_length ? table_alloc<uint8_t>(&r->line_end_handle, slots) : nullptr;
  if (!r->line_text || !r->line_length || !r->line_end) {
    OurFree(r->line_text_handle);
    OurFree(r->line_length_handle);
    OurFree(r->line_end_handle);
    r->line_text = nullptr;
    r->line_length = nullptr;
    r->line_end = nullptr;
    r->line_text_handle = r->line_length_handle = r->line_end_handle = nullptr;
    FatalError(r, "Ran Out of Memory (AllocArrayMem)", 1);
  }
  ClearLineSlot(r, 0);
}

void AllocWrapBuf(EditorRecord* r, uint32_t need) {
  uint32_t size = r->wrap_buffer_size;
  if (!r->wrap_buffer) {
    int rows = GetDeviceCaps(r->dc, VERTRES) / (r->line_height > 0 ? r->line_height : 1);
    int cols = GetDeviceCaps(r->dc, HORZRES) / (r->avg_char_width > 0 ? r->avg_char_width : 1);
    size = static_cast<uint32_t>(cols + 2) * static_cast<uint32_t>(rows + 2);
  }
  // Room for the longest line of the text and a full row beyond it, so a gather always
  // takes at least its first line.
  uint32_t longest = 0;
  for (int32_t i = 0; i < r->line_count; ++i) longest = std::max<uint32_t>(longest, r->line_length[i] + 1u);
  uint32_t floor = std::max(longest, need) + 2 * kMaxColumns + 2;
  if (size < floor) size = floor;
  if (r->wrap_buffer && size <= r->wrap_buffer_size) return;
  HGLOBAL h = nullptr;
  char* p = table_alloc<char>(&h, size);
  if (!p) FatalError(r, "Ran Out of Memory (AllocWrapBuf)", 2);
  OurFree(r->wrap_handle);
  r->wrap_buffer = p;
  r->wrap_handle = h;
  r->wrap_buffer_size = size;
  r->gather_room = static_cast<int32_t>(size) - r->max_columns;
}

}  // namespace qvtextedit

namespace qvtextedit::testing {
void fail_allocation(int n) { g_fail_at = n; }
int allocation_count(bool reset) {
  int n = g_allocations;
  if (reset) g_allocations = 0;
  return n;
}
}  // namespace qvtextedit::testing
