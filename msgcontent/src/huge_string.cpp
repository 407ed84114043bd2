// The huge-memory string. Buffers are uncleared: every operation writes the bytes it gives
// the string, and clearing megabytes first would double the cost of each copy. Byte moves use
// the 32-bit copy routines so texts above 64 KB are handled like any other. Each string knows
// whether a NUL may stand inside its text: without one, the searches run over the known
// length; with one, they stop at the first NUL in the same pass instead of measuring the text.
//
// Where the buffers come from:
// - texts under 2 MB: the shared heap (QV_MALLOCRAW), whose blocks come back from the C
//   library's free memory already faulted in;
// - texts of 2 MB and more: mappings of their own, aligned on 2 MB and asked for in the
//   processor's 2 MB pages, and kept when freed for the next text of about that size. In 4 KB
//   pages such a text is thousands of pages the TLB cannot hold, scattered over physical memory
//   so that two texts of 8 MB meet in the same cache sets more or less by chance: copies of
//   8 MB ran 10-20% slower in 4 KB pages, by an amount that changed from one run of a program
//   to the next. The C library's own blocks of that size are mapped afresh each time (from
//   32 MB) or come from its heap in 4 KB pages. Kept blocks spare each new text faulting its
//   pages in (a fresh 2 MB page is cleared by the kernel, as costly as the copy that fills it).
#include "msgcontent/huge_string.h"

#include <qvhelpers.h>
#include <sys/mman.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QV_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QV_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QV_POISON(p, n) ((void)(p), (void)(n))
#define QV_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {
char g_empty_text[1] = {'\0'};  // the one shared empty text; only its NUL is ever written

constexpr size_t kLargePage = size_t{2} << 20;
constexpr size_t kPage = 4096;
// A mapped block starts with its own length; the text follows on a cache line of its own.
constexpr size_t kMappedHeader = 64;
// Texts whose block (text, NUL and header) is at least this long are mapped.
constexpr size_t kMappedFrom = kLargePage;
// The largest block either road gives: what the shared heap gives, so both refuse alike.
constexpr size_t kLargestBlock = static_cast<size_t>(INT32_MAX) - 16;
// Freed mapped blocks kept for reuse: at most this many, and this many bytes in all (memory
// the process holds while no text needs it; a larger block goes back to the system at once).
constexpr size_t kKeptBlocks = 4;
constexpr size_t kKeptBytes = size_t{32} << 20;

size_t round_up(size_t n, size_t unit) { return (n + unit - 1) / unit * unit; }

// Blocks for texts of megabytes, shared by every thread.
class MappedBlocks {
 public:
  // A block of at least `bytes`, its length written at its start; null when none can be had.
  char* Take(size_t bytes) {
    const size_t want = round_up(bytes, kPage);
    char* base = nullptr;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The smallest kept block that fits without wasting more than a quarter of it.
      size_t best = kKeptBlocks;
      for (size_t i = 0; i < count_; ++i) {
        const size_t have = length(kept_[i]);
        if (have >= want && have - want <= have / 4 && (best == kKeptBlocks || have < length(kept_[best]))) best = i;
      }
      if (best != kKeptBlocks) base = Remove(best);
    }
    if (base != nullptr) {
      QV_UNPOISON(base, length(base));
      return base;
    }
    return Map(want);
  }

  // Keeps a freed block for the next text of its size, the oldest one going when there are too
  // many; a block too large to keep is unmapped at once.
  void Give(char* base) {
    const size_t bytes = length(base);
    char* gone[kKeptBlocks + 1] = {};
    size_t gone_count = 0;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (bytes > kKeptBytes) {
        gone[gone_count++] = base;
      } else {
        while (count_ > 0 && (count_ == kKeptBlocks || kept_bytes_ + bytes > kKeptBytes)) gone[gone_count++] = Remove(0);
        kept_[count_++] = base;
        kept_bytes_ += bytes;
        QV_POISON(base + kMappedHeader, bytes - kMappedHeader);
      }
    }
    for (size_t i = 0; i < gone_count; ++i) {
      QV_UNPOISON(gone[i], length(gone[i]));
      munmap(gone[i], length(gone[i]));
    }
  }

 private:
  // Takes kept block i out of the list (the lock held).
  char* Remove(size_t i) {
    char* base = kept_[i];
    kept_bytes_ -= length(base);
    for (size_t j = i + 1; j < count_ && j < kKeptBlocks; ++j) kept_[j - 1] = kept_[j];
    --count_;
    return base;
  }

  static size_t length(const char* base) {
    size_t n;
    std::memcpy(&n, base, sizeof n);
    return n;
  }

  // A fresh mapping of `bytes` (whole 4 KB pages) starting on a 2 MB boundary, its whole 2 MB
  // pages asked for as such (only advice: where the system has none, 4 KB pages come instead).
  static char* Map(size_t bytes) {
    void* raw = mmap(nullptr, bytes + kLargePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = round_up(begin, kLargePage);
    if (aligned > begin) munmap(raw, aligned - begin);
    const size_t tail = begin + bytes + kLargePage - (aligned + bytes);
    if (tail > 0) munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    char* base = reinterpret_cast<char*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(base, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
    std::memcpy(base, &bytes, sizeof bytes);
    return base;
  }

  std::mutex lock_;
  char* kept_[kKeptBlocks] = {};
  size_t count_ = 0;
  size_t kept_bytes_ = 0;
};

constinit MappedBlocks g_mapped;

bool mapped(size_t bytes) { return bytes + kMappedHeader >= kMappedFrom; }

// An uncleared block for n bytes of text and its NUL; null when out of memory.
char* new_block(LONG n) {
  const size_t bytes = static_cast<size_t>(n) + 1;
  if (n < 0 || bytes > kLargestBlock) return nullptr;
  if (!mapped(bytes)) return static_cast<char*>(QV_MALLOCRAW(static_cast<LONG>(bytes)));
  char* base = g_mapped.Take(bytes + kMappedHeader);
  return base ? base + kMappedHeader : nullptr;
}

// Frees a block new_block gave for a text of `capacity` bytes.
void free_block(char* data, LONG capacity) {
  if (mapped(static_cast<size_t>(capacity) + 1))
    g_mapped.Give(data - kMappedHeader);
  else
    QV_FREE(data);
}
}  // namespace

void CHugeString::Init() {
  m_data = g_empty_text;
  m_length = 0;
  m_capacity = 0;
  m_may_hold_nul = false;
}

void CHugeString::FreeData() {
  if (m_data != g_empty_text) free_block(m_data, m_capacity);
}

bool CHugeString::IsSharedEmpty() const { return m_data == g_empty_text; }

LONG CHugeString::SafeStrlen(const char* text) { return text ? _HSTRLEN(text) : 0; }

// n bytes and a NUL; the old buffer is not freed. On failure the string is left empty (the
// caller's old buffer pointer must have been saved) and the shortage is remembered.
bool CHugeString::AllocBuffer(LONG n) {
  if (n <= 0) {
    Init();
    return true;
  }
  char* block = new_block(n);
  if (!block) {
    Init();
    m_out_of_memory = true;
    return false;
  }
  block[n] = '\0';
  m_data = block;
  m_length = n;
  m_capacity = n;
  return true;
}

void CHugeString::AllocCopy(CHugeString& target, LONG count, LONG index, LONG extra) const {
  if (count + extra <= 0) {
    target.Init();
    return;
  }
  if (target.AllocBuffer(count + extra) && count > 0) _HMEMCPY(target.m_data, m_data + index, count);
  if (target.m_data != g_empty_text) {
    if (extra > 0) _HMEMSET(target.m_data + count, 0, extra);
    target.m_length = count;
    target.m_data[count] = '\0';
    target.m_may_hold_nul = m_may_hold_nul;
  }
}

void CHugeString::AssignCopy(LONG n, const char* source) {
  if (n > m_capacity) {
    // The source may be this string's own text: keep it until the copy is made.
    char* old = m_data;
    const LONG old_capacity = m_capacity;
    bool own = old != g_empty_text;
    if (!AllocBuffer(n)) {
      if (own) free_block(old, old_capacity);
      return;
    }
    _HMEMCPY(m_data, source, n);
    if (own) free_block(old, old_capacity);
  } else if (n > 0 && m_data != source) {
    _HMEMCPY(m_data, source, n);
  }
  if (m_data == g_empty_text) return;
  m_length = n;
  m_data[n] = '\0';
}

void CHugeString::ConcatCopy(LONG count1, const char* text1, LONG count2, const char* text2) {
  long long total = static_cast<long long>(count1) + count2;
  if (total > 0x7FFFFFFE) total = 0x7FFFFFFF;  // too long for a 32-bit length: refused below
  if (!AllocBuffer(static_cast<LONG>(total))) return;
  if (count1 > 0) _HMEMCPY(m_data, text1, count1);
  if (count2 > 0) _HMEMCPY(m_data + count1, text2, count2);
}

void CHugeString::ConcatInPlace(LONG n, const char* source) {
  if (n <= 0) return;
  if (static_cast<long long>(m_length) + n <= m_capacity) {
    _HMEMCPY(m_data + m_length, source, n);  // a self-append reads bytes before the old end
    m_length += n;
    m_data[m_length] = '\0';
    return;
  }
  char* old = m_data;
  const LONG old_capacity = m_capacity;
  bool own = old != g_empty_text;
  ConcatCopy(m_length, old, n, source);  // reads the old text (and a self-source) first
  if (own) free_block(old, old_capacity);
}

CHugeString::CHugeString() { Init(); }

CHugeString::CHugeString(const CHugeString& other) {
  Init();
  other.AllocCopy(*this, other.m_length, 0, 0);
}

bool CHugeString::ScanForNul() const { return m_length > 0 && std::memchr(m_data, 0, static_cast<size_t>(m_length)); }

CHugeString::CHugeString(const char* text) {
  Init();
  AssignCopy(SafeStrlen(text), text);
}

CHugeString::CHugeString(char byte, LONG count) {
  Init();
  if (count > 0 && AllocBuffer(count)) {
    _HMEMSET(m_data, static_cast<unsigned char>(byte), count);
    m_may_hold_nul = byte == '\0';
  }
}

CHugeString::CHugeString(const char* text, LONG n) {
  Init();
  if (text && n > 0) AssignCopy(n, text);
  m_may_hold_nul = ScanForNul();
}

CHugeString::~CHugeString() { FreeData(); }

CHugeString& CHugeString::operator=(const CHugeString& other) {
  if (this != &other) {
    AssignCopy(other.m_length, other.m_data);
    m_may_hold_nul = m_length > 0 && other.m_may_hold_nul;
  }
  return *this;
}

CHugeString& CHugeString::operator=(const char* text) {
  AssignCopy(SafeStrlen(text), text);
  m_may_hold_nul = false;
  return *this;
}

CHugeString& CHugeString::operator=(char byte) {
  AssignCopy(1, &byte);
  m_may_hold_nul = m_length > 0 && byte == '\0';
  return *this;
}

CHugeString& CHugeString::operator+=(const char* text) {
  ConcatInPlace(SafeStrlen(text), text);
  return *this;
}

CHugeString& CHugeString::operator+=(char byte) {
  const bool nul = byte == '\0';
  ConcatInPlace(1, &byte);
  if (nul && m_length > 0) m_may_hold_nul = true;
  return *this;
}

CHugeString& CHugeString::operator+=(const CHugeString& other) {
  const bool nul = other.m_may_hold_nul;
  ConcatInPlace(other.m_length, other.m_data);
  if (nul && m_length > 0) m_may_hold_nul = true;
  return *this;
}

CHugeString operator+(const CHugeString& a, const CHugeString& b) {
  CHugeString s;
  s.ConcatCopy(a.m_length, a.m_data, b.m_length, b.m_data);
  s.m_may_hold_nul = s.m_length > 0 && (a.m_may_hold_nul || b.m_may_hold_nul);
  return s;
}

CHugeString operator+(const CHugeString& a, const char* b) {
  CHugeString s;
  s.ConcatCopy(a.m_length, a.m_data, CHugeString::SafeStrlen(b), b);
  s.m_may_hold_nul = s.m_length > 0 && a.m_may_hold_nul;
  return s;
}

CHugeString operator+(const char* a, const CHugeString& b) {
  CHugeString s;
  s.ConcatCopy(CHugeString::SafeStrlen(a), a, b.m_length, b.m_data);
  s.m_may_hold_nul = s.m_length > 0 && b.m_may_hold_nul;
  return s;
}

void CHugeString::Empty() {
  FreeData();
  Init();
  m_out_of_memory = false;
}

char* CHugeString::GetBuffer(LONG n) {
  if (n > m_capacity) {
    char* old = m_data;
    const LONG old_capacity = m_capacity;
    LONG old_length = m_length;
    bool own = old != g_empty_text;
    if (!AllocBuffer(n)) {
      if (own) free_block(old, old_capacity);
      return nullptr;
    }
    if (old_length > 0) _HMEMCPY(m_data, old, old_length);
    // The room behind the text is clear, as the caller may fill only part of it.
    _HMEMSET(m_data + old_length, 0, n + 1 - old_length);
    m_length = old_length;
    if (own) free_block(old, old_capacity);
  }
  // The caller may write any byte into the buffer.
  if (m_data != g_empty_text) m_may_hold_nul = true;
  return m_data;
}

void CHugeString::ReleaseBuffer(LONG n) {
  if (m_data == g_empty_text) return;  // only its own NUL is ever written
  const bool measured = n == -1;
  if (measured) n = SafeStrlen(m_data);
  if (n < 0) n = 0;
  if (n > m_capacity) n = m_capacity;
  m_length = n;
  m_data[n] = '\0';
  // A length measured to the first NUL leaves none inside.
  m_may_hold_nul = !measured && ScanForNul();
}

char* CHugeString::GetBufferSetLength(LONG n) {
  if (n < 0) n = 0;
  if (!GetBuffer(n)) return nullptr;
  if (m_data == g_empty_text) return m_data;  // n is 0
  m_length = n;
  m_data[n] = '\0';
  return m_data;
}

CHugeString CHugeString::Left(LONG n) const {
  if (n < 0) n = 0;
  if (n > m_length) n = m_length;
  CHugeString s;
  AllocCopy(s, n, 0, 0);
  return s;
}

CHugeString CHugeString::Right(LONG n) const {
  if (n < 0) n = 0;
  if (n > m_length) n = m_length;
  CHugeString s;
  AllocCopy(s, n, m_length - n, 0);
  return s;
}

CHugeString CHugeString::Mid(LONG first) const { return Mid(first, m_length - first); }

CHugeString CHugeString::Mid(LONG first, LONG count) const {
  if (first < 0) first = 0;
  if (count < 0) count = 0;
  if (static_cast<long long>(first) + count > m_length) count = m_length - first;
  if (first > m_length) count = 0;
  CHugeString s;
  AllocCopy(s, count, first, 0);
  return s;
}

// Both searches stop at the first NUL, as the zero-terminated search routines do, but use
// the C library's vectorised scans: a 64 MB body is searched at memory speed. A text known to
// hold no NUL ends at its length; any other is searched to its NUL without being measured.
LONG CHugeString::Find(char byte) const {
  if (byte == '\0') return -1;
  const char* hit = m_may_hold_nul ? std::strchr(m_data, static_cast<unsigned char>(byte))
                                   : static_cast<const char*>(std::memchr(m_data, byte, static_cast<size_t>(m_length)));
  return hit ? static_cast<LONG>(hit - m_data) : -1;
}

LONG CHugeString::Find(const char* text) const {
  if (!text || !*text) return -1;
  const unsigned char first = static_cast<unsigned char>(*text);
  const size_t rest = std::strlen(text + 1);
  const char* const begin = m_data;
  if (m_may_hold_nul) {
    // One pass to the first NUL: strchr stops at the first byte of the word or at the NUL,
    // and strncmp stops at the NUL, so no match reaches past the end of the text. The buffer
    // always ends in a NUL at its capacity, so neither reads beyond it.
    for (const char* p = std::strchr(begin, first); p; p = std::strchr(p + 1, first)) {
      if (std::strncmp(p + 1, text + 1, rest) == 0) return static_cast<LONG>(p - begin);
    }
    return -1;
  }
  // The known length: the first byte by memchr, the rest by memcmp, as std::string::find.
  const size_t length = static_cast<size_t>(m_length);
  if (rest >= length) return -1;
  const char* const last = begin + (length - rest);  // one past the last possible start
  const char* p = begin;
  while (p < last) {
    p = static_cast<const char*>(std::memchr(p, first, static_cast<size_t>(last - p)));
    if (!p) return -1;
    if (std::memcmp(p + 1, text + 1, rest) == 0) return static_cast<LONG>(p - begin);
    ++p;
  }
  return -1;
}
