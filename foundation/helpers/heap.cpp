// The shared heap: one pool for every task and library of the desktop. Each block carries an
// 8-byte header (requested size, kind) directly in front of the caller's pointer, so freeing,
// resizing and measuring need nothing but the pointer.
//
// What stands behind the pool (measured by bench_helpers on the suite's mix of small
// zero-filled blocks):
// - mimalloc in optimised builds: about twice as fast as the C library on that mix, shared by
//   every thread (tasks run on threads of their own and free each other's blocks); blocks
//   past the pool's limit come from the C library, which frees by the block's kind. Its own
//   malloc replacement stays out of the way: only its mi_ entries are called here, and the C
//   library's malloc comes first in every program's symbol order.
// - the C library in sanitizer builds (and where mimalloc is missing), so the address
//   sanitizer and leak checker see every block of the suite, and a pointer kept only inside a
//   block is still seen by the leak checker. Small blocks are taken with malloc and cleared
//   (glibc's calloc bypasses its per-thread cache), huge ones with calloc (fresh pages are
//   already zero).
#include "qvhelpers.h"

#include <malloc.h>
#include <sys/mman.h>
#if QV_HEAP_MIMALLOC
#include <mimalloc.h>
#endif

#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// The allocation holds 8 bytes of padding, then the header, then the data, so the caller's
// pointer keeps the allocator's 16-byte alignment while the header stays directly in front.
constexpr size_t kPrefix = 16;
constexpr size_t kHeader = sizeof(QV_BLOCKHEADER);
static_assert(kHeader == 8, "the block header is 8 bytes");

// Set by the first pool allocation of any task; QV_GARBAGECOLLECT compacts only an existing
// pool.
bool g_pool_created = false;

#if QV_HEAP_MIMALLOC
// Huge blocks (texts of megabytes) come from the C library: it keeps a freed one's pages for the
// next of that size, where mimalloc hands back memory that faults in again.
void* pool_alloc(size_t bytes) { return mi_zalloc(bytes); }
void* huge_alloc(size_t bytes) { return std::calloc(1, bytes); }
void* raw_alloc(size_t bytes, bool pool) { return pool ? mi_malloc(bytes) : std::malloc(bytes); }
void* pool_realloc(void* base, size_t bytes) { return mi_realloc(base, bytes); }
void block_free(void* base, bool pool) {
  if (pool) mi_free(base);
  else std::free(base);
}
void pool_compact() { mi_collect(false); }
#else
void* pool_alloc(size_t bytes) {
  void* p = std::malloc(bytes);
  if (p != nullptr) std::memset(p, 0, bytes);
  return p;
}
void* huge_alloc(size_t bytes) { return std::calloc(1, bytes); }
void* raw_alloc(size_t bytes, bool) { return std::malloc(bytes); }
void* pool_realloc(void* base, size_t bytes) { return std::realloc(base, bytes); }
void block_free(void* base, bool) { std::free(base); }
void pool_compact() { malloc_trim(0); }
#endif

unsigned char* base_of(void* block) { return static_cast<unsigned char*>(block) - kPrefix; }

void write_header(unsigned char* base, int32_t size, int32_t kind) {
  unsigned char* h = base + kPrefix - kHeader;
  // Little-endian, field by field.
  for (int i = 0; i < 4; ++i) h[i] = static_cast<unsigned char>(static_cast<uint32_t>(size) >> (8 * i));
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<unsigned char>(static_cast<uint32_t>(kind) >> (8 * i));
}

int32_t read_field(const void* block, size_t offset_from_header) {
  const unsigned char* h = static_cast<const unsigned char*>(block) - kHeader + offset_from_header;
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(h[i]) << (8 * i);
  return static_cast<int32_t>(v);
}

int32_t block_size(const void* block) { return read_field(block, 0); }
int32_t block_kind(const void* block) { return read_field(block, 4); }

// Sizes the pool can serve: not negative, and header plus data within a 32-bit signed size.
bool size_ok(LONG size) { return size >= 0 && size <= INT32_MAX - static_cast<LONG>(kPrefix); }

// Blocks from this size on (texts of tens of megabytes: a whole reply, a message read in) ask
// for the processor's 2 MB pages where the system gives them on request: the C library maps
// each such block afresh (32 MB is the most its reuse threshold grows to), and faulting it in
// 4 KB at a time cost more than the copy that fills it. Smaller blocks come back from the C
// library's free memory already faulted in, where the advice only sets the kernel collapsing
// pages behind the program's back.
constexpr size_t kLargePagesFrom = size_t{32} << 20;
constexpr uintptr_t kLargePage = uintptr_t{2} << 20;

void ask_for_large_pages(void* base, size_t bytes) {
#ifdef MADV_HUGEPAGE
  if (bytes < kLargePagesFrom) return;
  const uintptr_t from = (reinterpret_cast<uintptr_t>(base) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t to = (reinterpret_cast<uintptr_t>(base) + bytes) & ~(kLargePage - 1);
  // Only advice: where the system has no such pages, the block is served as before.
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)base;
  (void)bytes;
#endif
}

// A block with its header; cleared unless raw.
LPVOID allocate(LONG size, bool raw) {
  if (!size_ok(size)) return nullptr;
  const bool pool = size <= QV_POOL_LIMIT;
  const size_t bytes = static_cast<size_t>(size) + kPrefix;
  void* base = raw ? raw_alloc(bytes, pool) : pool ? pool_alloc(bytes) : huge_alloc(bytes);
  if (base == nullptr) return nullptr;
  if (!pool) ask_for_large_pages(base, bytes);
  if (pool) g_pool_created = true;
  write_header(static_cast<unsigned char*>(base), size, pool ? QV_BLOCK_POOL : QV_BLOCK_HUGE);
  return static_cast<unsigned char*>(base) + kPrefix;
}

}  // namespace

QV_CAPI LPVOID QV_MALLOC(LONG size) { return allocate(size, false); }

QV_CAPI void QV_FREE(LPVOID block) {
  if (block == nullptr) return;
  block_free(base_of(block), block_kind(block) == QV_BLOCK_POOL);
}

QV_CAPI LPVOID QV_REALLOC(LPVOID block, LONG size) {
  if (block == nullptr) return QV_MALLOC(size);
  if (!size_ok(size)) return nullptr;
  const int32_t old_size = block_size(block);
  if (block_kind(block) == QV_BLOCK_POOL && size <= QV_REALLOC_INPLACE_LIMIT) {
    void* base = pool_realloc(base_of(block), static_cast<size_t>(size) + kPrefix);
    if (base == nullptr) return nullptr;
    unsigned char* data = static_cast<unsigned char*>(base) + kPrefix;
    // Bytes gained are zero, as on every other path.
    if (size > old_size) std::memset(data + old_size, 0, static_cast<size_t>(size - old_size));
    write_header(static_cast<unsigned char*>(base), size, QV_BLOCK_POOL);
    return data;
  }
  void* moved = QV_MALLOC(size);
  if (moved == nullptr) return nullptr;
  const int32_t keep = old_size < size ? old_size : size;
  if (keep > 0) std::memcpy(moved, block, static_cast<size_t>(keep));
  QV_FREE(block);
  return moved;
}

QV_CAPI LONG QV_SIZEOFMEMORY(LPVOID block) {
  if (block == nullptr) return 0;
  return block_size(block);
}

QV_CAPI SHORT QV_GARBAGECOLLECT(void) {
  if (g_pool_created) pool_compact();
  return 0;
}

QV_CAPI LPVOID QV_MALLOCRAW(LONG size) { return allocate(size, true); }
