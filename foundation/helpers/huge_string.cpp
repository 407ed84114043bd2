// String and memory routines with 32-bit counts. Blocks are flat in this address space, so a
// pointer that walks past 64 KB simply goes on; what these routines add to the C library's is
// their tolerance of null pointers and non-positive counts, and their exact results.
//
// The header gives callers _HSTRLEN's and _HMEMCPY's checks in place; this file holds the
// exported functions themselves (for callers that take their address or are built without
// those inline roads), which make the same checks and then jump straight into the C library.
#define QV_HELPERS_NO_INLINE_ROADS 1
#include "qvhelpers.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

inline int signed_byte(char c) { return static_cast<signed char>(c); }

}  // namespace

// The C library's strlen under a name whose result is the 32-bit count itself: on this
// platform's calling convention a 32-bit result is the low half of the 64-bit one, so the
// exported function can end in a jump to it rather than a call that returns here to narrow it.
extern "C" LONG qv_libc_strlen32(const char* s) __asm__("strlen");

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
  if (__builtin_expect(s == nullptr, 0)) return 0;
  return qv_libc_strlen32(s);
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
// byte down, which was right only for a destination above the source): memmove, which on this
// C library is the very routine memcpy names.
QV_CAPI LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count) {
  if (__builtin_expect(count <= 0, 0)) return nullptr;
  // Both pointers in one test, as the header's inline road does: the lower is null when either is.
  if (__builtin_expect(std::min(reinterpret_cast<uintptr_t>(dst), reinterpret_cast<uintptr_t>(src)) == 0, 0))
    return nullptr;
  return std::memmove(dst, src, static_cast<size_t>(count));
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
