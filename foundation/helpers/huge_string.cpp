// String and memory routines with 32-bit counts. Blocks are flat in this address space, so a
// pointer that walks past 64 KB simply goes on; what these routines add to the C library's is
// their tolerance of null pointers and non-positive counts, and their exact results.
#include "qvhelpers.h"

#include <cstring>

namespace {

inline int signed_byte(char c) { return static_cast<signed char>(c); }

}  // namespace

QV_CAPI LPSTR _HSTRCPY(LPSTR dst, LPCSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  std::memmove(dst, src, std::strlen(src) + 1);
  return dst;
}

QV_CAPI LPSTR _HSTRNCPY(LPSTR dst, LPCSTR src, LONG count) {
  if (dst == nullptr || src == nullptr || count <= 0) {
    if (dst != nullptr) dst[0] = 0;
    return nullptr;
  }
  // Copies at most count bytes and stops after the terminator; no padding.
  const size_t n = strnlen(src, static_cast<size_t>(count));
  const size_t copy = n < static_cast<size_t>(count) ? n + 1 : n;
  std::memmove(dst, src, copy);
  return dst;
}

QV_CAPI LONG _HSTRLEN(LPCSTR s) {
  if (s == nullptr) return 0;
  return static_cast<LONG>(std::strlen(s));
}

QV_CAPI SHORT _HSTRCMP(LPCSTR a, LPCSTR b) {
  if (a == nullptr || b == nullptr) return 0;
  while (*a != 0 && *a == *b) {
    ++a;
    ++b;
  }
  return static_cast<SHORT>(signed_byte(*a) - signed_byte(*b));
}

QV_CAPI SHORT _HSTRNCMP(LPCSTR a, LPCSTR b, LONG count) {
  if (a == nullptr || b == nullptr || count <= 0) return 0;
  for (LONG i = 0; i < count; ++i) {
    if (a[i] != b[i]) return static_cast<SHORT>(signed_byte(a[i]) - signed_byte(b[i]));
    if (a[i] == 0) break;
  }
  return 0;
}

QV_CAPI LPSTR _HSTRCAT(LPSTR dst, LPCSTR src) {
  if (dst == nullptr || src == nullptr) return nullptr;
  std::memmove(dst + std::strlen(dst), src, std::strlen(src) + 1);
  return dst;
}

QV_CAPI LPVOID _HMEMSET(LPVOID dst, int value, LONG count) {
  if (dst == nullptr || count <= 0) return nullptr;
  std::memset(dst, value & 0xFF, static_cast<size_t>(count));
  return dst;
}

// Overlapping blocks come out right in both directions (the old routine copied from the last
// byte down, which was right only for a destination above the source).
QV_CAPI LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count) {
  if (dst == nullptr || src == nullptr || count <= 0) return nullptr;
  std::memmove(dst, src, static_cast<size_t>(count));
  return dst;
}

QV_CAPI LPSTR _HSTRCHR(LPCSTR s, int c) {
  const char ch = static_cast<char>(c & 0xFF);
  if (s == nullptr || ch == 0) return nullptr;
  return const_cast<LPSTR>(std::strchr(s, ch));
}

// Knuth-Morris-Pratt search; its failure table comes from the shared heap.
QV_CAPI LPSTR _HSTRSTR(LPCSTR haystack, LPCSTR needle) {
  const LONG n = _HSTRLEN(haystack);
  const LONG m = _HSTRLEN(needle);
  if (m > n || n < 1 || m < 1) return nullptr;
  if (m >= (INT32_MAX / 4) - 1) return nullptr;  // table size would not fit a 32-bit size
  auto* table = static_cast<int32_t*>(QV_MALLOC((m + 1) * 4));
  if (table == nullptr) return nullptr;
  table[0] = -1;
  {
    int32_t k = -1;
    for (int32_t i = 0; i < m;) {
      while (k >= 0 && needle[i] != needle[k]) k = table[k];
      ++i;
      ++k;
      table[i] = k;
    }
  }
  int32_t i = 0;
  int32_t j = 0;
  while (j < m && i < n) {
    if (j == -1 || haystack[i] == needle[j]) {
      ++i;
      ++j;
    } else {
      j = table[j];
    }
  }
  QV_FREE(table);
  return j == m ? const_cast<LPSTR>(haystack + i - m) : nullptr;
}
