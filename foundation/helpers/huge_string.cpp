// String and memory routines with 32-bit counts. Blocks are flat in this address space, so a
// pointer that walks past 64 KB simply goes on; what these routines add to the C library's is
// their tolerance of null pointers and non-positive counts, and their exact results.
#include "qvhelpers.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && defined(__ELF__)
#include <immintrin.h>
// _HSTRLEN and _HMEMCPY are chosen once, when the library is loaded, by the processor's
// instruction set: 32-byte loads halve the steps for the short blocks most callers hand them.
#define QV_HELPERS_AVX2_CHOICE 1
#endif

namespace {

inline int signed_byte(char c) { return static_cast<signed char>(c); }

// Blocks up to 64 bytes are moved here rather than through a second call into the C library:
// both ends are loaded before anything is stored, so overlapping blocks come out right.
template <typename T>
inline T load(const char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void store(char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline void move_small(char* d, const char* s, size_t n) {
#if defined(__SSE2__)
  if (n >= 16) {
    if (n >= 32) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
      __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 32));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 32), c);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), e);
    } else {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), e);
    }
    return;
  }
#else
  if (n >= 16) {
    std::memmove(d, s, n);
    return;
  }
#endif
  if (n >= 8) {
    uint64_t a = load<uint64_t>(s), e = load<uint64_t>(s + n - 8);
    store(d, a);
    store(d + n - 8, e);
  } else if (n >= 4) {
    uint32_t a = load<uint32_t>(s), e = load<uint32_t>(s + n - 4);
    store(d, a);
    store(d + n - 4, e);
  } else {
    // 1 to 3 bytes: first, middle and last, all loaded first.
    char a = s[0], b = s[n / 2], c = s[n - 1];
    d[0] = a;
    d[n / 2] = b;
    d[n - 1] = c;
  }
}

#if defined(__SSE2__)
// strlen over aligned 16-byte loads: an aligned load never crosses into the next page, so
// reading the bytes around the string's end is safe, though outside the string's own bytes
// (hence no address checking here).
__attribute__((no_sanitize("address"))) inline unsigned zero_bytes(const char* block) {
  return static_cast<unsigned>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), _mm_setzero_si128())));
}

// Longer texts go on in the C library; kept out of line so the short path saves no registers.
__attribute__((noinline)) size_t long_strlen(const char* s, const char* from) {
  return static_cast<size_t>(from - s) + std::strlen(from);
}

__attribute__((no_sanitize("address"))) inline size_t aligned_strlen(const char* s) {
  const uintptr_t a = reinterpret_cast<uintptr_t>(s);
  const char* block = reinterpret_cast<const char*>(a & ~uintptr_t(15));
  unsigned mask = zero_bytes(block) >> (a & 15);
  if (mask) return static_cast<size_t>(__builtin_ctz(mask));
  block += 16;
  if ((mask = zero_bytes(block))) return static_cast<size_t>(block - s) + static_cast<size_t>(__builtin_ctz(mask));
  block += 16;
  if ((mask = zero_bytes(block))) return static_cast<size_t>(block - s) + static_cast<size_t>(__builtin_ctz(mask));
  return long_strlen(s, block + 16);
}
#else
inline size_t aligned_strlen(const char* s) { return std::strlen(s); }
#endif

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

namespace {

LONG hstrlen_sse2(LPCSTR s) {
  if (s == nullptr) return 0;
  return static_cast<LONG>(aligned_strlen(s));
}

#if defined(QV_HELPERS_AVX2_CHOICE)
__attribute__((target("avx2"), always_inline)) inline unsigned zero_mask32(__m256i v) {
  return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_setzero_si256())));
}
__attribute__((target("avx2"), always_inline, no_sanitize("address"))) inline __m256i block32(const char* p) {
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(p));
}

// The whole count here, with no call into the C library and so no second call's cost: the
// first 32 bytes in one load from the string itself when they lie in one page (a load that
// stays in a page holding the string is safe to make; the bytes after the terminator are read
// but not used, hence no address checking), then aligned 32-byte blocks, then aligned 128-byte
// runs, which never cross into a page the string does not reach.
__attribute__((target("avx2"), no_sanitize("address"), aligned(64))) LONG hstrlen_avx2(LPCSTR s) {
  if (s == nullptr) return 0;
  const uintptr_t a = reinterpret_cast<uintptr_t>(s);
  unsigned mask;
  if (__builtin_expect((a & 4095) <= 4096 - 32, 1)) {
    mask = zero_mask32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)));
  } else {
    mask = zero_mask32(block32(reinterpret_cast<const char*>(a & ~uintptr_t(31)))) >> (a & 31);
  }
  if (__builtin_expect(mask != 0, 1)) return static_cast<LONG>(__builtin_ctz(mask));
  const char* block = reinterpret_cast<const char*>((a + 32) & ~uintptr_t(31));
  for (int i = 0; i < 4; ++i, block += 32) {
    if ((mask = zero_mask32(block32(block)))) return static_cast<LONG>(block - s + __builtin_ctz(mask));
  }
  block = reinterpret_cast<const char*>(reinterpret_cast<uintptr_t>(block) & ~uintptr_t(127));
  // The loop only finds the run holding the terminator; the terminator's place is worked out
  // once, after it, from the run again.
  {
    // Written out, so that each step is nine instructions with the loads folded into the
    // minimum (the compiler keeps the four vectors in registers instead, three more).
    const __m256i zero = _mm256_setzero_si256();
    unsigned found;
    asm("1:\n\t"
        "vmovdqa (%[p]), %%ymm1\n\t"
        "vpminub 32(%[p]), %%ymm1, %%ymm1\n\t"
        "vmovdqa 64(%[p]), %%ymm2\n\t"
        "vpminub 96(%[p]), %%ymm2, %%ymm2\n\t"
        "vpminub %%ymm1, %%ymm2, %%ymm2\n\t"
        "vpcmpeqb %t[zero], %%ymm2, %%ymm2\n\t"
        "vpmovmskb %%ymm2, %[found]\n\t"
        "subq $-128, %[p]\n\t"
        "testl %[found], %[found]\n\t"
        "jz 1b"
        : [p] "+r"(block), [found] "=r"(found)
        : [zero] "x"(zero)
        : "xmm1", "xmm2", "cc", "memory");
    block -= 128;
  }
  const uint64_t low = zero_mask32(block32(block)) | static_cast<uint64_t>(zero_mask32(block32(block + 32))) << 32;
  if (low) return static_cast<LONG>(block - s + __builtin_ctzll(low));
  const uint64_t high =
      zero_mask32(block32(block + 64)) | static_cast<uint64_t>(zero_mask32(block32(block + 96))) << 32;
  return static_cast<LONG>(block + 64 - s + __builtin_ctzll(high));
}
#endif

}  // namespace

#if defined(QV_HELPERS_AVX2_CHOICE)
using HStrLenFn = LONG (*)(LPCSTR);
extern "C" __attribute__((no_sanitize("address", "undefined"))) HStrLenFn qv_choose_hstrlen() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? &hstrlen_avx2 : &hstrlen_sse2;
}
QV_CAPI LONG _HSTRLEN(LPCSTR s) __attribute__((ifunc("qv_choose_hstrlen")));
#else
QV_CAPI LONG _HSTRLEN(LPCSTR s) { return hstrlen_sse2(s); }
#endif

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
namespace {

// Out of line, so that the wider forms below keep their short path straight.
__attribute__((noinline)) LPVOID hmemcpy_sse2(LPVOID dst, LPCVOID src, LONG count) {
#if defined(__SSE2__)
  // 32 to 64 bytes first, with the fewest tests: the four 16-byte pieces covering both ends.
  if (static_cast<uint32_t>(count) - 32u <= 32u && dst != nullptr && src != nullptr) {
    const char* s = static_cast<const char*>(src);
    char* d = static_cast<char*>(dst);
    const size_t n = static_cast<size_t>(count);
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 32));
    __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 32), c);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), e);
    return dst;
  }
#endif
  if (dst == nullptr || src == nullptr || count <= 0) return nullptr;
  if (__builtin_expect(count <= 64, 1))
    move_small(static_cast<char*>(dst), static_cast<const char*>(src), static_cast<size_t>(count));
  else
    std::memmove(dst, src, static_cast<size_t>(count));
  return dst;
}

#if defined(QV_HELPERS_AVX2_CHOICE)
__attribute__((target("avx2"), always_inline)) inline __m256i ymm_at(const char* p) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Blocks of more than 64 bytes, and the counts that are no size; apart from the short road so
// that the compiler does not merge the two roads' pointer tests into one sequence both pay for.
__attribute__((target("avx2"), noinline)) LPVOID hmemcpy_avx2_long(LPVOID dst, LPCVOID src, LONG count) {
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  if (__builtin_expect(count <= 0, 0) || __builtin_expect(d == nullptr, 0) || __builtin_expect(s == nullptr, 0))
    return nullptr;
  const size_t n = static_cast<size_t>(count);
  if (n > 256) return std::memmove(dst, src, n);
  // 65 to 256 bytes: four or eight 32-byte pieces from both ends, stored from the front, then
  // from the back, as the C library does.
  __m256i a0 = ymm_at(s), a1 = ymm_at(s + 32), e0 = ymm_at(s + n - 32), e1 = ymm_at(s + n - 64);
  if (n > 128) {
    __m256i a2 = ymm_at(s + 64), a3 = ymm_at(s + 96), e2 = ymm_at(s + n - 96), e3 = ymm_at(s + n - 128);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), a1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 64), a2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 96), a3);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), e0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 64), e1);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 96), e2);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 128), e3);
    return dst;
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + 32), a1);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), e0);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 64), e1);
  return dst;
}

// Up to 256 bytes here, in pieces covering both ends, every piece loaded before any is stored,
// so overlapping blocks come out right; longer blocks go to the C library's memmove by a jump
// (on this C library memcpy is the same routine, so telling the two apart would only cost).
// The sizes callers hand over most (32 to 64 bytes) are told apart first, then 1 to 31, each
// road testing the pointers itself.
__attribute__((target("avx2"), aligned(64))) LPVOID hmemcpy_avx2(LPVOID dst, LPCVOID src, LONG count) {
  const char* s = static_cast<const char*>(src);
  char* d = static_cast<char*>(dst);
  // 32 to 64 bytes first, with the fewest tests: two 32-byte pieces covering both ends.
  if (__builtin_expect(static_cast<uint32_t>(count) - 32u <= 32u, 1)) {
    if (__builtin_expect(d == nullptr, 0) || __builtin_expect(s == nullptr, 0)) return nullptr;
    const size_t n = static_cast<uint32_t>(count);
    __m256i a = ymm_at(s), e = ymm_at(s + n - 32);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d), a);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + n - 32), e);
    return dst;
  }
  if (__builtin_expect(static_cast<uint32_t>(count) - 1u < 31u, 1)) {
    if (__builtin_expect(d == nullptr, 0) || __builtin_expect(s == nullptr, 0)) return nullptr;
    const size_t n = static_cast<uint32_t>(count);
    if (n >= 16) {
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
      __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d), a);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + n - 16), e);
      return dst;
    }
    move_small(d, s, n);
    return dst;
  }
  return hmemcpy_avx2_long(dst, src, count);
}

// The same with the upper vector registers (16 and 17), which leave no upper state behind, so
// no vzeroupper is needed on the way out.
__attribute__((target("avx512f,avx512vl"))) LPVOID hmemcpy_evex(LPVOID dst, LPCVOID src, LONG count) {
  if (__builtin_expect(static_cast<uint32_t>(count) - 32u <= 32u && dst != nullptr && src != nullptr, 1)) {
    const size_t n = static_cast<size_t>(count);
    asm volatile(
        "vmovdqu64 (%[s]), %%ymm16\n\t"
        "vmovdqu64 -32(%[s],%[n]), %%ymm17\n\t"
        "vmovdqu64 %%ymm16, (%[d])\n\t"
        "vmovdqu64 %%ymm17, -32(%[d],%[n])"
        :
        : [s] "r"(src), [d] "r"(dst), [n] "r"(n)
        : "xmm16", "xmm17", "memory");
    return dst;
  }
  return hmemcpy_sse2(dst, src, count);
}
#endif

}  // namespace

#if defined(QV_HELPERS_AVX2_CHOICE)
using HMemCpyFn = LPVOID (*)(LPVOID, LPCVOID, LONG);
extern "C" __attribute__((no_sanitize("address", "undefined"))) HMemCpyFn qv_choose_hmemcpy() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512vl")) return &hmemcpy_evex;
  return __builtin_cpu_supports("avx2") ? &hmemcpy_avx2 : &hmemcpy_sse2;
}
QV_CAPI LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count) __attribute__((ifunc("qv_choose_hmemcpy")));
#else
QV_CAPI LPVOID _HMEMCPY(LPVOID dst, LPCVOID src, LONG count) { return hmemcpy_sse2(dst, src, count); }
#endif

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
