#include <platform/ascii.h>
#include <retrieval/qvstring.h>

#include <platform/heap_objects.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

// Exported (default visibility) so that every library taking these classes in shares one copy;
// a string made in one library and destroyed in another then recognises it by its address.
extern "C" QV_EXPORT BYTE qv_retrieval_empty_buffer[2];
const char qv_retrieval_empty_text[4] = {0, 0, 0, 0};
BYTE qv_retrieval_empty_buffer[2] = {0, 0};

// Blocks of both classes come from the C library's malloc, so that a growing text or buffer is
// resized with realloc: at the top of the heap it grows where it stands, and a block large
// enough to be a mapping of its own is moved by remapping its pages. Either way the bytes
// already there are neither copied again nor faulted in again in a new block, which is most
// of the cost of building megabytes piece by piece.

namespace {

// Offset of p inside [block, block + size), or SIZE_MAX when p lies elsewhere (an appended
// piece may be a part of the very block that is about to be resized).
size_t OffsetIn(const void* p, const void* block, size_t size) {
  const auto at = reinterpret_cast<uintptr_t>(p), begin = reinterpret_cast<uintptr_t>(block);
  return at >= begin && at - begin < size ? at - begin : SIZE_MAX;
}

}  // namespace

// ---------------------------------------------------------------- CQVSTRING

char* CQVSTRING::AllocData(size_t bytes) { return static_cast<char*>(std::malloc(bytes ? bytes : 1)); }

void CQVSTRING::FreeBlock(char* block) { std::free(block); }

void CQVSTRING::FreeData(char* text) {
  if (text == nullptr || text == EmptyText()) return;
  FreeBlock(text);
}

namespace {

// A block for a text of capacity characters and its NUL.
char* NewBlock(size_t capacity) { return CQVSTRING::AllocData(capacity + 1); }

// Capacity for a text of n characters that grows from old: at least doubling, so that a text
// built piece by piece is copied a bounded number of times per byte.
size_t GrownCapacity(size_t old, size_t n) {
  size_t doubled = old * 2;
  if (doubled < 15) doubled = 15;
  return n > doubled ? n : doubled;
}

}  // namespace

CQVSTRING::CQVSTRING() : m_text(const_cast<char*>(EmptyText())) {}

CQVSTRING::CQVSTRING(const char* text) : m_text(const_cast<char*>(EmptyText())) {
  if (text == nullptr || text == EmptyText()) return;
  size_t length = strlen(text);
  if (length >= UINT32_MAX) return;
  if (char* block = NewBlock(length)) {
    memcpy(block, text, length);
    block[length] = 0;
    m_text = block;
    m_length = m_capacity = (uint32_t)length;
  }
}

CQVSTRING::CQVSTRING(const CQVSTRING& other) : m_text(const_cast<char*>(EmptyText())) {
  if (other.m_text == nullptr || other.IsSharedEmpty()) return;
  if (char* block = NewBlock(other.m_length)) {
    memcpy(block, other.m_text, other.m_length + 1);
    m_text = block;
    m_length = m_capacity = other.m_length;
  }
}

CQVSTRING::CQVSTRING(CQVSTRING&& other) noexcept
    : m_text(other.m_text), m_length(other.m_length), m_capacity(other.m_capacity) {
  other.m_text = const_cast<char*>(EmptyText());
  other.m_length = other.m_capacity = 0;
}

CQVSTRING& CQVSTRING::operator=(CQVSTRING&& other) noexcept {
  if (this != &other) {
    FreeData(m_text);
    m_text = other.m_text;
    m_length = other.m_length;
    m_capacity = other.m_capacity;
    other.m_text = const_cast<char*>(EmptyText());
    other.m_length = other.m_capacity = 0;
  }
  return *this;
}

bool CQVSTRING::Grow(size_t n) {
  if (n <= m_capacity && !IsSharedEmpty()) return true;
  if (n >= UINT32_MAX) return false;
  size_t capacity = IsSharedEmpty() ? n : GrownCapacity(m_capacity, n);
  if (capacity >= UINT32_MAX) capacity = n;
  char* block;
  if (IsSharedEmpty()) {
    block = NewBlock(capacity);
    if (block == nullptr) return false;
    block[0] = 0;
  } else {
    block = static_cast<char*>(std::realloc(m_text, capacity + 1));  // the text and its NUL kept
    if (block == nullptr) return false;
  }
  m_text = block;
  m_capacity = (uint32_t)capacity;
  return true;
}

CQVSTRING& CQVSTRING::Assign(const char* text) {
  if (text == m_text) return *this;
  if (text == nullptr || *text == 0) return Assign(text, 0);
  return Assign(text, strlen(text));
}

CQVSTRING& CQVSTRING::Assign(const char* text, size_t length) {
  if (text == nullptr) length = 0;
  if (length) {
    const void* nul = memchr(text, 0, length);
    if (nul) length = (size_t)((const char*)nul - text);
  }
  if (length == 0) {
    FreeData(m_text);
    m_text = const_cast<char*>(EmptyText());
    m_length = m_capacity = 0;
    return *this;
  }
  if (!IsSharedEmpty() && length <= m_capacity) {
    // The text may lie inside the current block: move, do not copy.
    memmove(m_text, text, length);
    m_text[length] = 0;
    m_length = (uint32_t)length;
    return *this;
  }
  if (length >= UINT32_MAX) return *this;
  char* block = NewBlock(length);
  if (block == nullptr) return *this;
  memcpy(block, text, length);  // text may lie in the old block: it is still alive
  block[length] = 0;
  FreeData(m_text);
  m_text = block;
  m_length = m_capacity = (uint32_t)length;
  return *this;
}

CQVSTRING& CQVSTRING::AppendGrow(const char* text, size_t add) {
  if (text == nullptr || add == 0) {
    if (IsSharedEmpty() && text != nullptr) Grow(0);  // an appended empty text gives an own block
    return *this;
  }
  if ((uint64_t)m_length + add >= UINT32_MAX) return *this;
  size_t need = m_length + add;
  if (IsSharedEmpty() || need > m_capacity) {
    size_t capacity = IsSharedEmpty() ? need : GrownCapacity(m_capacity, need);
    char* block;
    if (IsSharedEmpty()) {
      block = NewBlock(capacity);
      if (block == nullptr) return *this;
      memcpy(block, text, add);
    } else {
      // The appended text may lie in the current block: it is found again by its offset in the
      // resized one, whose first bytes are the old block's.
      const size_t inside = OffsetIn(text, m_text, (size_t)m_capacity + 1);
      block = static_cast<char*>(std::realloc(m_text, capacity + 1));
      if (block == nullptr) return *this;
      memmove(block + m_length, inside == SIZE_MAX ? text : block + inside, add);
    }
    block[need] = 0;
    m_text = block;
    m_capacity = (uint32_t)capacity;
  } else {
    memmove(m_text + m_length, text, add);
    m_text[need] = 0;
  }
  m_length = (uint32_t)need;
  return *this;
}

CQVSTRING& CQVSTRING::operator+=(char c) {
  if (c == 0) {
    if (IsSharedEmpty()) Grow(0);
    return *this;
  }
  return Append(&c, 1);
}

int CQVSTRING::Find(const char* text) const {
  if (m_text == nullptr || text == nullptr) return -1;
  const char* hit = strstr(m_text, text);
  return hit ? (int)(hit - m_text) : -1;
}

int CQVSTRING::Find(char c) const {
  if (m_text == nullptr || c == 0) return -1;
  const void* hit = memchr(m_text, c, m_length);
  return hit ? (int)((const char*)hit - m_text) : -1;
}

int CQVSTRING::ReverseFind(char c) const {
  if (m_text == nullptr || c == 0) return -1;
  const void* hit = memrchr(m_text, c, m_length);
  return hit ? (int)((const char*)hit - m_text) : -1;
}

CQVSTRING CQVSTRING::Mid(size_t start, size_t count) const {
  CQVSTRING result;
  if (m_text == nullptr) return result;
  size_t length = m_length;
  if (start >= length) return result;
  size_t avail = length - start;
  if (count > avail) count = avail;
  if (count == 0) return result;
  result.Assign(m_text + start, count);
  return result;
}

CQVSTRING operator+(const CQVSTRING& a, const char* b) {
  CQVSTRING result(a);
  if (b) result += b;
  return result;
}

CQVSTRING operator+(const CQVSTRING& a, const CQVSTRING& b) {
  CQVSTRING result(a);
  result.Append(b.GetString(), (size_t)b.GetLength());
  return result;
}

bool operator==(const char* a, const CQVSTRING& b) {
  const char* t = b.GetString();
  if (a == t) return true;
  if (a == nullptr || t == nullptr) return false;
  return strcmp(a, t) == 0;
}

bool operator==(const CQVSTRING& a, const CQVSTRING& b) {
  if (a.GetLength() != b.GetLength()) return false;
  return a.GetString() == b;
}

int StrCompareNoCase(const char* a, const char* b) {
  if (a == b) return 0;
  if (a == nullptr) return -1;
  if (b == nullptr) return 1;
  for (;; ++a, ++b) {
    // Bytes order as signed here, as the old run time's comparison did.
    signed char ca = (signed char)platform::ascii::to_lower(*a);
    signed char cb = (signed char)platform::ascii::to_lower(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

int StrFindLastOf(const char* text, const char* set) {
  if (text == nullptr || set == nullptr) return -1;
  for (int i = (int)strlen(text) - 1; i >= 0; --i) {
    if (strchr(set, text[i]) != nullptr && text[i] != 0) return i;
  }
  return -1;
}

// ---------------------------------------------------------------- CQVBUFFER

BYTE* CQVBUFFER::SharedEmpty() { return qv_retrieval_empty_buffer; }

namespace {

// Size of a block that grows from old to hold at least need bytes: at least doubling (within
// 32 bits), so that a buffer filled in pieces is copied a bounded number of times per byte.
uint64_t GrownSize(uint64_t old, uint64_t need) {
  uint64_t doubled = old * 2;
  if (doubled > UINT32_MAX) doubled = UINT32_MAX;
  return need > doubled ? need : doubled;
}

BYTE* NewBytes(uint64_t size) { return static_cast<BYTE*>(std::malloc(size)); }

// The block resized to size bytes (size lowered to need when that much cannot be had, in which
// case size is set to need); null, with the block untouched, when not even need bytes can.
BYTE* ResizeBytes(BYTE* block, uint64_t& size, uint64_t need) {
  void* grown = std::realloc(block, size);
  if (grown == nullptr && size > need) grown = std::realloc(block, size = need);
  return static_cast<BYTE*>(grown);
}

}  // namespace

CQVBUFFER::CQVBUFFER(BOOL owns) : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {}

CQVBUFFER::CQVBUFFER(uint32_t n, BOOL owns)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {
  if (n == 0 || n == UINT32_MAX) return;
  BYTE* block = NewBytes(n + 1);
  if (block) TakeBlock(block, n + 1);
}

CQVBUFFER::CQVBUFFER(const char* text, BOOL copy)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(FALSE), m_mine(false) {
  if (text == nullptr) return;
  uint32_t n = (uint32_t)strlen(text);
  if (copy) {
    m_owns = TRUE;
    BYTE* block = NewBytes(n + 1);
    if (!block) return;
    memcpy(block, text, n + 1);
    TakeBlock(block, n + 1);
  } else {
    m_data = reinterpret_cast<BYTE*>(const_cast<char*>(text));
    m_size = n + 1;
  }
  m_length = n;
}

CQVBUFFER::CQVBUFFER(const void* bytes, uint32_t n, BOOL copy)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(FALSE), m_mine(false) {
  if (bytes == nullptr || n == UINT32_MAX) return;
  if (copy) {
    m_owns = TRUE;
    BYTE* block = NewBytes(n + 1);
    if (!block) return;
    if (n) memcpy(block, bytes, n);
    block[n] = 0;
    TakeBlock(block, n + 1);
  } else {
    m_data = static_cast<BYTE*>(const_cast<void*>(bytes));
    m_size = n + 1;
  }
  m_length = n;
}

CQVBUFFER::CQVBUFFER(const CQVBUFFER& source, BOOL owns)
    : m_length(0), m_size(1), m_data(SharedEmpty()), m_owns(owns), m_mine(false) {
  if (source.m_data == SharedEmpty() || source.m_data == nullptr) return;
  uint32_t size = source.m_size > source.m_length ? source.m_size : source.m_length + 1;
  BYTE* block = NewBytes(size);
  if (!block) return;
  if (source.m_length) memcpy(block, source.m_data, source.m_length);
  TakeBlock(block, size);
  m_length = source.m_length;
}

CQVBUFFER::CQVBUFFER(CQVBUFFER&& source) noexcept
    : m_length(source.m_length), m_size(source.m_size), m_data(source.m_data), m_owns(source.m_owns),
      m_mine(source.m_mine) {
  source.m_length = 0;
  source.m_size = 1;
  source.m_data = SharedEmpty();
  source.m_mine = false;
}

CQVBUFFER::~CQVBUFFER() { ReleaseBlock(); }

void CQVBUFFER::ReleaseBlock() {
  if (m_data != nullptr && m_data != SharedEmpty() && (m_owns || m_mine)) std::free(m_data);
  m_data = nullptr;
  m_mine = false;
}

void CQVBUFFER::TakeBlock(BYTE* block, uint32_t size) {
  m_data = block;
  m_size = size;
  m_mine = true;
}

char* CQVBUFFER::GetString() {
  if (m_data == nullptr) return nullptr;
  if (m_size > m_length) m_data[m_length] = 0;
  return reinterpret_cast<char*>(m_data);
}

BOOL CQVBUFFER::Append(const void* bytes, uint32_t n) {
  if (n == 0) return TRUE;
  if (bytes == nullptr) return FALSE;
  if (m_data != nullptr && (uint64_t)m_length + n < m_size) {
    memmove(m_data + m_length, bytes, n);
    m_length += n;
    return TRUE;
  }
  uint64_t need = (uint64_t)m_length + n + 1;
  if (need > UINT32_MAX) return FALSE;
  uint64_t new_size = GrownSize(m_data == SharedEmpty() || m_data == nullptr ? 0 : m_size, need);
  if (m_mine) {
    // The bytes may lie in the block being resized: found again by their offset.
    const size_t inside = OffsetIn(bytes, m_data, m_size);
    BYTE* block = ResizeBytes(m_data, new_size, need);
    if (block == nullptr) return FALSE;
    memmove(block + m_length, inside == SIZE_MAX ? bytes : block + inside, n);
    m_data = block;
    m_size = (uint32_t)new_size;
    m_length += n;
    return TRUE;
  }
  BYTE* block = NewBytes(new_size);
  if (block == nullptr && new_size > need) block = NewBytes(new_size = need);
  if (block == nullptr) return FALSE;
  if (m_length && m_data) memcpy(block, m_data, m_length);
  memcpy(block + m_length, bytes, n);  // bytes may lie in the old block: it is still alive
  uint32_t length = m_length + n;
  ReleaseBlock();
  TakeBlock(block, (uint32_t)new_size);
  m_length = length;
  return TRUE;
}

BOOL CQVBUFFER::Append(const CQVBUFFER& other, uint32_t n) {
  if (n > other.m_length) n = other.m_length;
  return Append(other.m_data, n);
}

CQVBUFFER& CQVBUFFER::operator=(const char* text) {
  m_length = 0;
  if (text && *text) Append(text, (uint32_t)strlen(text));
  return *this;
}

CQVBUFFER& CQVBUFFER::operator=(const CQVBUFFER& other) {
  if (this == &other) return *this;
  m_length = 0;
  Append(other.m_data, other.m_length);
  return *this;
}

void CQVBUFFER::SetSize(uint32_t n) {
  if (n == m_size && m_data != nullptr) return;
  uint32_t keep = m_length < n ? m_length : (n ? n - 1 : 0);
  if (n && m_mine) {
    uint64_t size = n;
    if (BYTE* block = ResizeBytes(m_data, size, n)) {
      m_data = block;
      m_size = n;
      m_length = keep;
      return;
    }
  }
  BYTE* block = n ? NewBytes(n) : nullptr;
  if (block && keep && m_data) memcpy(block, m_data, keep);
  ReleaseBlock();
  if (block == nullptr) {
    m_data = nullptr;
    if (m_length) m_size = 0; else m_size = n;
    m_length = 0;
    return;
  }
  TakeBlock(block, n);
  m_length = keep;
}

BOOL CQVBUFFER::Reserve(uint32_t n) {
  if (m_data != nullptr && m_size >= n) return TRUE;
  if (n <= m_length) n = m_length + 1;
  uint64_t size = GrownSize(m_data == SharedEmpty() || m_data == nullptr ? 0 : m_size, n);
  if (m_mine) {
    BYTE* block = ResizeBytes(m_data, size, n);
    if (block == nullptr) return FALSE;
    m_data = block;
    m_size = (uint32_t)size;
    return TRUE;
  }
  BYTE* block = NewBytes(size);
  if (block == nullptr && size > n) block = NewBytes(size = n);
  if (block == nullptr) return FALSE;
  n = (uint32_t)size;
  if (m_length && m_data) memcpy(block, m_data, m_length);
  uint32_t length = m_length;
  ReleaseBlock();
  TakeBlock(block, n);
  m_length = length;
  return TRUE;
}

void CQVBUFFER::RemoveLeft(uint32_t n) {
  if (n > m_length) n = m_length;
  if (n == 0) return;
  m_length -= n;
  if (m_data && m_length) memmove(m_data, m_data + n, m_length);
}

void CQVBUFFER::Swap(CQVBUFFER& other) {
  std::swap(m_length, other.m_length);
  std::swap(m_size, other.m_size);
  std::swap(m_data, other.m_data);
  std::swap(m_owns, other.m_owns);
  std::swap(m_mine, other.m_mine);
}

CQVBUFFER CQVBUFFER::ExtractLeft(uint32_t n) {
  if (n > m_length) n = m_length;
  CQVBUFFER left(m_data, n, TRUE);
  RemoveLeft(n);
  return left;
}

int CQVBUFFER::Find(const char* text) {
  if (m_data == nullptr || m_data == SharedEmpty() || text == nullptr) return -1;
  size_t tl = strlen(text);
  if (tl == 0 || tl > m_length) return -1;
  if (m_size > m_length) m_data[m_length] = 0;
  // Searched within the length only, so bytes after the data never match.
  const BYTE* end = m_data + m_length - tl;
  for (const BYTE* p = m_data; p <= end; ++p) {
    if (*p == (BYTE)text[0] && memcmp(p, text, tl) == 0) return (int)(p - m_data);
  }
  return -1;
}

// ---------------------------------------------------------------- heap strings

namespace {
constexpr char kHeapStringKind[] = "CQVSTRING";
}

void* CQVSTRING::operator new(size_t bytes) {
  void* object = ::operator new(bytes);
  platform::track_heap_object(kHeapStringKind, object);
  return object;
}

void* CQVSTRING::operator new(size_t bytes, const std::nothrow_t&) noexcept {
  void* object = ::operator new(bytes, std::nothrow);
  if (object) platform::track_heap_object(kHeapStringKind, object);
  return object;
}

void CQVSTRING::operator delete(void* object, const std::nothrow_t&) noexcept { CQVSTRING::operator delete(object); }

void CQVSTRING::operator delete(void* object) {
  platform::untrack_heap_object(kHeapStringKind, object);
  ::operator delete(object);
}

BOOL CQVSTRING::IsLiveHeapString(const void* object) {
  return platform::is_tracked_heap_object(kHeapStringKind, object) ? TRUE : FALSE;
}
