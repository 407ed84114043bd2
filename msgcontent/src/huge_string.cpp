// The huge-memory string. Buffers come from the shared heap uncleared (QV_MALLOCRAW): every
// operation writes the bytes it gives the string, and clearing megabytes first would double
// the cost of each copy. Byte moves use the 32-bit copy routines so texts above 64 KB are
// handled like any other. Each string knows whether a NUL may stand inside its text: without
// one, the searches run over the known length; with one, they stop at the first NUL in the
// same pass instead of measuring the text first.
//
// A block of 32 MB or more is a mapping of its own (the C library maps every request past its
// largest heap threshold separately and unmaps it on release), so each such text would fault in
// its 4 KB pages one by one: 16,384 faults for 64 MB, most of the time of a copy. Those blocks
// ask for transparent huge pages instead (2 MB per fault), which makes a 64 MB copy several
// times faster. Smaller blocks come from the C library's reused heap and are left alone.
#include "msgcontent/huge_string.h"

#include <qvhelpers.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace {
char g_empty_text[1] = {'\0'};  // the one shared empty text; only its NUL is ever written

// The size from which a block is a mapping of its own (the C library's largest threshold).
constexpr LONG kMappedBlock = 32L << 20;
constexpr uintptr_t kHugePage = uintptr_t{2} << 20;

// Marks the whole 2 MB pages inside a fresh block as wanted in huge pages, before any byte of
// them is touched. Only a hint: where the system has none to give, 4 KB pages come as before.
void advise_huge_pages(char* block, LONG bytes) {
  if (bytes < kMappedBlock) return;
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + static_cast<uintptr_t>(bytes)) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}
}  // namespace

void CHugeString::Init() {
  m_data = g_empty_text;
  m_length = 0;
  m_capacity = 0;
  m_may_hold_nul = false;
}

void CHugeString::FreeData() {
  if (m_data != g_empty_text) QV_FREE(m_data);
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
  char* block = n < 0x7FFFFFFF ? static_cast<char*>(QV_MALLOCRAW(n + 1)) : nullptr;
  if (!block) {
    Init();
    m_out_of_memory = true;
    return false;
  }
  advise_huge_pages(block, n + 1);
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
    bool own = old != g_empty_text;
    if (!AllocBuffer(n)) {
      if (own) QV_FREE(old);
      return;
    }
    _HMEMCPY(m_data, source, n);
    if (own) QV_FREE(old);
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
  bool own = old != g_empty_text;
  ConcatCopy(m_length, old, n, source);  // reads the old text (and a self-source) first
  if (own) QV_FREE(old);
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
    LONG old_length = m_length;
    bool own = old != g_empty_text;
    if (!AllocBuffer(n)) {
      if (own) QV_FREE(old);
      return nullptr;
    }
    if (old_length > 0) _HMEMCPY(m_data, old, old_length);
    // The room behind the text is clear, as the caller may fill only part of it.
    _HMEMSET(m_data + old_length, 0, n + 1 - old_length);
    m_length = old_length;
    if (own) QV_FREE(old);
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
