// Global and local memory blocks behind validated handles.
//
// A handle encodes a table index and a generation; freeing a block bumps the generation of
// its slot, so a stale or made-up handle is recognised and refused instead of touching memory.
// Blocks never move while locked; an unlocked moveable block may move on GlobalReAlloc.
#include <win/kernel.h>

#include <platform/global_memory.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr uintptr_t kGlobalTag = 0x6;
constexpr uintptr_t kLocalTag = 0xA;
constexpr DWORD kMaxBlock = 0x7FFFFFF0u;  // keep sizes within a signed 32-bit count

struct Block {
  uint32_t generation = 1;
  bool live = false;
  bool moveable = false;
  bool discardable = false;
  bool discarded = false;
  bool share = false;
  UINT lock_count = 0;
  char* data = nullptr;
  size_t size = 0;      // what the caller asked for
  size_t capacity = 0;  // what was allocated
};

struct Heap {
  uintptr_t tag;
  std::mutex m;
  std::vector<Block> blocks;
  std::vector<uint32_t> free_slots;
  std::map<uintptr_t, uint32_t> by_address;  // data start -> slot, for GlobalHandle

  explicit Heap(uintptr_t t) : tag(t) {}

  HANDLE make_handle(uint32_t index) const {
    uintptr_t v = (static_cast<uintptr_t>(blocks[index].generation & 0xFFFFu) << 32) |
                  (static_cast<uintptr_t>(index + 1) << 4) | tag;
    return reinterpret_cast<HANDLE>(v);
  }

  Block* lookup(HANDLE h, uint32_t* index_out = nullptr) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (!v || (v & 0xF) != tag) return nullptr;
    uint64_t index1 = (v >> 4) & 0x0FFFFFFFu;
    uint32_t gen = static_cast<uint32_t>((v >> 32) & 0xFFFFu);
    if (v >> 48) return nullptr;
    if (index1 == 0 || index1 > blocks.size()) return nullptr;
    Block& b = blocks[index1 - 1];
    if (!b.live || (b.generation & 0xFFFFu) != gen) return nullptr;
    if (index_out) *index_out = static_cast<uint32_t>(index1 - 1);
    return &b;
  }

  static char* allocate(size_t capacity, bool zero) {
    // At least one byte, so a zero-length fixed block still has an address of its own.
    size_t n = capacity ? capacity : 1;
    return static_cast<char*>(zero ? calloc(1, n) : malloc(n));
  }

  void set_address(uint32_t index, char* old_data, char* new_data) {
    if (old_data) by_address.erase(reinterpret_cast<uintptr_t>(old_data));
    if (new_data) by_address[reinterpret_cast<uintptr_t>(new_data)] = index;
  }

  HANDLE alloc(UINT flags, size_t bytes) {
    if (bytes > kMaxBlock) return nullptr;
    char* data = nullptr;
    // A zero-size moveable block is born discarded, as in Windows.
    const bool discarded = bytes == 0 && (flags & GMEM_MOVEABLE) != 0;
    if (!discarded) {
      data = allocate(bytes, true);  // always zeroed: no stale data leaks between callers
      if (!data) return nullptr;
    }
    return adopt(flags, data, bytes, discarded);
  }

  // A block whose first bytes fill writes: only the rest is zeroed, so no stale byte shows
  // either way. fill runs outside the heap's lock (it may use blocks of its own).
  HANDLE alloc_filled(UINT flags, size_t bytes, const std::function<size_t(char*, size_t)>& fill) {
    if (bytes == 0 || bytes > kMaxBlock) return alloc(flags, bytes);
    char* data = allocate(bytes, false);
    if (!data) return nullptr;
    size_t written = 0;
    try {
      written = std::min(fill(data, bytes), bytes);
    } catch (...) {
      free(data);
      throw;
    }
    memset(data + written, 0, bytes - written);
    return adopt(flags, data, bytes, false);
  }

  // Gives data (or a discarded block) a slot and a handle; data is freed when none is left.
  HANDLE adopt(UINT flags, char* data, size_t bytes, bool discarded) {
    std::lock_guard<std::mutex> g(m);
    bool moveable = (flags & GMEM_MOVEABLE) != 0;
    bool discardable = (flags & GMEM_DISCARDABLE) != 0 || (tag == kLocalTag && (flags & LMEM_DISCARDABLE) != 0);
    uint32_t index;
    if (!free_slots.empty()) {
      index = free_slots.back();
      free_slots.pop_back();
    } else {
      if (blocks.size() >= 0x0FFFFFFEu) {
        free(data);
        return nullptr;
      }
      blocks.emplace_back();
      index = static_cast<uint32_t>(blocks.size() - 1);
    }
    Block& b = blocks[index];
    b.live = true;
    b.moveable = moveable;
    b.discardable = discardable;
    b.discarded = discarded;
    b.share = (flags & GMEM_SHARE) != 0;
    b.lock_count = 0;
    b.data = data;
    b.size = bytes;
    b.capacity = bytes;
    set_address(index, nullptr, data);
    return make_handle(index);
  }

  void* lock(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    Block* b = lookup(h);
    if (!b || b->discarded || !b->data) return nullptr;
    if (b->moveable && b->lock_count < 0xFF) ++b->lock_count;
    return b->data;
  }

  BOOL unlock(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    Block* b = lookup(h);
    if (!b) return FALSE;
    if (b->lock_count > 0) --b->lock_count;
    return b->lock_count > 0 ? TRUE : FALSE;
  }

  HANDLE release(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    uint32_t index;
    Block* b = lookup(h, &index);
    if (!b) return h;  // failure: the handle comes back
    set_address(index, b->data, nullptr);
    free(b->data);
    b->data = nullptr;
    b->live = false;
    b->size = b->capacity = 0;
    b->lock_count = 0;
    ++b->generation;
    if ((b->generation & 0xFFFFu) == 0) ++b->generation;
    free_slots.push_back(index);
    return nullptr;
  }

  HANDLE realloc_block(HANDLE h, size_t bytes, UINT flags) {
    if (bytes > kMaxBlock) return nullptr;
    std::lock_guard<std::mutex> g(m);
    uint32_t index;
    Block* b = lookup(h, &index);
    if (!b) return nullptr;
    if (flags & GMEM_MODIFY) {
      // Only the flags change: moveable blocks may become discardable and back.
      if (b->moveable) {
        if (tag == kLocalTag)
          b->discardable = (flags & LMEM_DISCARDABLE) != 0;
        else
          b->discardable = (flags & GMEM_DISCARDABLE) != 0;
      }
      return h;
    }
    if (bytes == 0) {
      // Size 0 discards an unlocked moveable block; anything else is refused.
      if (!b->moveable || b->lock_count > 0) return nullptr;
      set_address(index, b->data, nullptr);
      free(b->data);
      b->data = nullptr;
      b->size = b->capacity = 0;
      b->discarded = true;
      return h;
    }
    if (b->discarded || !b->data) {
      char* data = allocate(bytes, true);
      if (!data) return nullptr;
      b->data = data;
      b->size = b->capacity = bytes;
      b->discarded = false;
      set_address(index, nullptr, data);
      return h;
    }
    if (bytes <= b->capacity) {
      if (bytes > b->size) {
        // Growing within the block: the new part is zeroed (always, not only with
        // GMEM_ZEROINIT, so a shrink and grow never shows old bytes).
        memset(b->data + b->size, 0, bytes - b->size);
      }
      b->size = bytes;
      return h;
    }
    // The block must move: allowed for an unlocked moveable block, or with GMEM_MOVEABLE.
    bool may_move = (b->moveable && b->lock_count == 0) || (flags & GMEM_MOVEABLE);
    if (!may_move) return nullptr;
    char* data = allocate(bytes, true);  // the grown part always starts zeroed
    if (!data) return nullptr;
    memcpy(data, b->data, b->size);
    set_address(index, b->data, data);
    free(b->data);
    b->data = data;
    b->size = b->capacity = bytes;
    return h;
  }

  DWORD size_of(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    Block* b = lookup(h);
    if (!b || b->discarded) return 0;
    return static_cast<DWORD>(b->size);
  }

  HANDLE handle_of(const void* p) {
    if (!p) return nullptr;
    std::lock_guard<std::mutex> g(m);
    uintptr_t a = reinterpret_cast<uintptr_t>(p);
    auto it = by_address.upper_bound(a);
    if (it == by_address.begin()) return nullptr;
    --it;
    const Block& b = blocks[it->second];
    size_t extent = b.capacity ? b.capacity : 1;
    if (a - it->first >= extent) return nullptr;
    return make_handle(it->second);
  }

  UINT flags_of(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    Block* b = lookup(h);
    if (!b) return GMEM_INVALID_HANDLE;
    UINT f = b->lock_count & GMEM_LOCKCOUNT;
    if (b->discardable) f |= (tag == kLocalTag) ? LMEM_DISCARDABLE : GMEM_DISCARDABLE;
    if (b->discarded) f |= GMEM_DISCARDED;
    if (b->share && tag == kGlobalTag) f |= GMEM_DDESHARE;
    return f;
  }

  HANDLE discard(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    uint32_t index;
    Block* b = lookup(h, &index);
    if (!b || !b->moveable || b->lock_count > 0) return nullptr;
    set_address(index, b->data, nullptr);
    free(b->data);
    b->data = nullptr;
    b->size = b->capacity = 0;
    b->discarded = true;
    return h;
  }

  bool valid(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    return lookup(h) != nullptr;
  }

  // Counting locks that do not hand out the pointer (GlobalFix, GlobalWire).
  void* add_lock(HANDLE h) {
    std::lock_guard<std::mutex> g(m);
    Block* b = lookup(h);
    if (!b || b->discarded) return nullptr;
    if (b->lock_count < 0xFF) ++b->lock_count;
    return b->data;
  }
};

Heap& global_heap() {
  static Heap* h = new Heap(kGlobalTag);  // never destroyed: blocks may be freed at exit
  return *h;
}
Heap& local_heap() {
  static Heap* h = new Heap(kLocalTag);
  return *h;
}

bool bad_range(const void* p, uint64_t bytes) {
  if (bytes == 0) return false;
  if (!p) return true;
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  return a + bytes < a;  // wraps the address space
}

}  // namespace

QV_CAPI HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) { return global_heap().alloc(flags, bytes); }
HGLOBAL platform::global_alloc_filled(UINT flags, DWORD bytes, const std::function<size_t(char*, size_t)>& fill) {
  return global_heap().alloc_filled(flags, bytes, fill);
}
QV_CAPI HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
  return global_heap().realloc_block(mem, bytes, flags);
}
QV_CAPI void* GlobalLock(HGLOBAL mem) { return global_heap().lock(mem); }
QV_CAPI BOOL GlobalUnlock(HGLOBAL mem) { return global_heap().unlock(mem); }
QV_CAPI HGLOBAL GlobalFree(HGLOBAL mem) { return global_heap().release(mem); }
QV_CAPI DWORD GlobalSize(HGLOBAL mem) { return global_heap().size_of(mem); }
QV_CAPI HGLOBAL GlobalHandle(LPCVOID pointer) { return global_heap().handle_of(pointer); }
QV_CAPI UINT GlobalFlags(HGLOBAL mem) { return global_heap().flags_of(mem); }
QV_CAPI DWORD GlobalCompact(DWORD) { return 0x00F00000u; }
QV_CAPI HGLOBAL GlobalDiscard(HGLOBAL mem) { return global_heap().discard(mem); }
QV_CAPI void* GlobalWire(HGLOBAL mem) { return global_heap().add_lock(mem); }
QV_CAPI BOOL GlobalUnWire(HGLOBAL mem) {
  if (!global_heap().valid(mem)) return FALSE;
  global_heap().unlock(mem);
  return TRUE;
}
QV_CAPI void GlobalFix(HGLOBAL mem) { global_heap().add_lock(mem); }
QV_CAPI void GlobalUnfix(HGLOBAL mem) { global_heap().unlock(mem); }
QV_CAPI HGLOBAL LockSegment(UINT segment) {
  // A token that stands for the data segment; nothing is locked in a flat memory model.
  return reinterpret_cast<HGLOBAL>(static_cast<uintptr_t>(segment == (UINT)-1 ? 0xFFFF : (segment & 0xFFFF) | 0x10000));
}
QV_CAPI void UnlockSegment(UINT) {}
QV_CAPI DWORD GetFreeSpace(UINT) { return 0x00F00000u; }  // 15 MB: enough for any caller's check

QV_CAPI HLOCAL LocalAlloc(UINT flags, UINT bytes) { return local_heap().alloc(flags, bytes); }
QV_CAPI HLOCAL LocalReAlloc(HLOCAL mem, UINT bytes, UINT flags) {
  return local_heap().realloc_block(mem, bytes, flags);
}
QV_CAPI void* LocalLock(HLOCAL mem) { return local_heap().lock(mem); }
QV_CAPI BOOL LocalUnlock(HLOCAL mem) { return local_heap().unlock(mem); }
QV_CAPI HLOCAL LocalFree(HLOCAL mem) { return local_heap().release(mem); }
QV_CAPI UINT LocalSize(HLOCAL mem) { return local_heap().size_of(mem); }
QV_CAPI HLOCAL LocalHandle(LPCVOID pointer) { return local_heap().handle_of(pointer); }
QV_CAPI UINT LocalFlags(HLOCAL mem) {
  UINT f = local_heap().flags_of(mem);
  return f == GMEM_INVALID_HANDLE ? LMEM_INVALID_HANDLE : f;
}
QV_CAPI UINT LocalCompact(UINT) { return 0xFFF0u; }
QV_CAPI UINT LocalShrink(HLOCAL, UINT) { return 0xFFF0u; }
QV_CAPI BOOL LocalInit(UINT, UINT, UINT) { return TRUE; }

QV_CAPI BOOL IsBadReadPtr(const void* pointer, UINT bytes) { return bad_range(pointer, bytes); }
QV_CAPI BOOL IsBadWritePtr(void* pointer, UINT bytes) { return bad_range(pointer, bytes); }
QV_CAPI BOOL IsBadHugeReadPtr(const void* pointer, DWORD bytes) { return bad_range(pointer, bytes); }
QV_CAPI BOOL IsBadHugeWritePtr(void* pointer, DWORD bytes) { return bad_range(pointer, bytes); }
QV_CAPI BOOL IsBadStringPtr(const void* pointer, UINT max_bytes) {
  return max_bytes > 0 && pointer == nullptr;
}
QV_CAPI BOOL IsBadCodePtr(FARPROC proc) { return proc == nullptr; }
QV_CAPI void hmemcpy(void* dest, const void* src, long bytes) {
  if (!dest || !src || bytes <= 0) return;
  memmove(dest, src, static_cast<size_t>(bytes));
}
