// String routines of KERNEL and USER: lstr*, Ansi* case mapping, character classes and the
// double-byte lead bytes of the selected code page.
#include <win/kernel.h>
#include <platform/testing.h>
#include <platform/text.h>

#include <atomic>
#include <cstring>

namespace {

// Compares, copies, case-maps and steps through byte strings under one process-wide code page,
// which is either 1252 or 932. Case mapping goes through ansi_upper and ansi_lower, which choose
// their rules by that setting, and the character class tests are built on the same two functions.
// Buffer mapping and pointer stepping ask lead_byte where a two-byte character starts.
std::atomic<int> g_code_page{1252};

bool dbcs() { return g_code_page.load(std::memory_order_relaxed) == 932; }

// Code page 1252 letters above 0x7F: the accented capitals 0xC0..0xDE (not 0xD7) and small
// letters 0xE0..0xFE (not 0xF7), plus S/Z/OE with caron and Y with diaeresis.
unsigned char upper_1252(unsigned char c) {
  if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - 32);
  // 0xE9 becomes 0xC9. 0xF7 is the division sign and would turn into the multiplication sign; 0xFF
  // has its capital at 0x9F, so the switch handles it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<unsigned char>(c - 32);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

unsigned char lower_1252(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
  // Stops at 0xDE because 0xDF, the sharp s, is already a small letter and has no capital in this
  // page.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 32);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

bool lead_byte(unsigned char c) {
  // Under 932 the gap 0xA0 to 0xDF stays single-byte, as half-width katakana lie there; under 1252
  // no byte leads.
  return dbcs() && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC));
}

// Case mapping over a buffer, stepping over double-byte characters.
UINT map_buffer(LPSTR text, UINT length, bool upper) {
  if (!text) return 0;
  if (length == 0) length = 0x10000;  // Windows took 0 as 64 KB
  for (UINT i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // A trail byte can equal an ASCII letter: in 0x83 0x61 the second byte must not be mapped as
    // 'a'. A lead byte in the last position has no partner and is left unchanged by the mapping
    // below.
    if (lead_byte(c) && i + 1 < length) {
      ++i;
      continue;
    }
    text[i] = static_cast<char>(upper ? platform::ansi_upper(c) : platform::ansi_lower(c));
  }
  return length;
}

}  // namespace

namespace platform {
int code_page() { return g_code_page.load(std::memory_order_relaxed); }
unsigned char ansi_upper(unsigned char c) {
  // Under 932 only ASCII letters change, since higher bytes are parts of two-byte characters or
  // katakana.
  if (dbcs()) return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
  return upper_1252(c);
}
unsigned char ansi_lower(unsigned char c) {
  if (dbcs()) return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
  return lower_1252(c);
}
namespace testing {
// Any value but 932 is stored as 1252, so the rest of the code has just two cases.
void set_code_page(int code_page) { g_code_page.store(code_page == 932 ? 932 : 1252); }
}  // namespace testing
}  // namespace platform

QV_CAPI int lstrcmp(LPCSTR a, LPCSTR b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  while (*x && *x == *y) {
    ++x;
    ++y;
  }
  // Bytes compare unsigned, so 0xE9 sorts after 'z'; the result is -1, 0 or 1.
  return (*x > *y) - (*x < *y);
}

QV_CAPI int lstrcmpi(LPCSTR a, LPCSTR b) {
  const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
  const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
  for (;; ++x, ++y) {
    unsigned char cx = platform::ansi_lower(*x);
    unsigned char cy = platform::ansi_lower(*y);
    // One test covers both ends: a shorter string differs at its terminator, and equal strings
    // stop at the shared zero.
    if (cx != cy || !cx) return (cx > cy) - (cx < cy);
  }
}

QV_CAPI LPSTR lstrcpy(LPSTR dest, LPCSTR src) {
  if (!dest || !src) return nullptr;
  memmove(dest, src, strlen(src) + 1);
  return dest;
}

QV_CAPI LPSTR lstrcpyn(LPSTR dest, LPCSTR src, int size) {
  if (!dest || !src || size <= 0) return nullptr;
  // The size includes the terminator: size 4 with "hello" gives "hel". At most size - 1 bytes of
  // the source are examined.
  size_t n = strnlen(src, static_cast<size_t>(size - 1));
  memmove(dest, src, n);
  dest[n] = '\0';
  return dest;
}

QV_CAPI LPSTR lstrcat(LPSTR dest, LPCSTR src) {
  if (!dest || !src) return nullptr;
  size_t d = strlen(dest);
  memmove(dest + d, src, strlen(src) + 1);
  return dest;
}

QV_CAPI int lstrlen(LPCSTR s) { return s ? static_cast<int>(strlen(s)) : 0; }

QV_CAPI LPSTR AnsiUpper(LPSTR text) {
  uintptr_t v = reinterpret_cast<uintptr_t>(text);
  // Null also takes this branch and comes back as null.
  if (IS_INTRESOURCE(text)) {
    // A single character in the low byte; the result holds it the same way.
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(platform::ansi_upper(static_cast<unsigned char>(v & 0xFF))));
  }
  map_buffer(text, static_cast<UINT>(strlen(text)), true);
  return text;
}

QV_CAPI LPSTR AnsiLower(LPSTR text) {
  uintptr_t v = reinterpret_cast<uintptr_t>(text);
  if (IS_INTRESOURCE(text)) {
    return reinterpret_cast<LPSTR>(static_cast<uintptr_t>(platform::ansi_lower(static_cast<unsigned char>(v & 0xFF))));
  }
  map_buffer(text, static_cast<UINT>(strlen(text)), false);
  return text;
}

QV_CAPI UINT AnsiUpperBuff(LPSTR text, UINT length) { return map_buffer(text, length, true); }
QV_CAPI UINT AnsiLowerBuff(LPSTR text, UINT length) { return map_buffer(text, length, false); }

QV_CAPI LPSTR AnsiNext(LPCSTR current) {
  if (!current) return nullptr;
  // Stays on the terminator, so a stepping loop cannot run past the end.
  if (!*current) return const_cast<LPSTR>(current);
  // A lead byte directly before the terminator counts as one byte, or the step would jump over the
  // terminator.
  if (lead_byte(static_cast<unsigned char>(*current)) && current[1]) return const_cast<LPSTR>(current + 2);
  return const_cast<LPSTR>(current + 1);
}

QV_CAPI LPSTR AnsiPrev(LPCSTR start, LPCSTR current) {
  if (!start || !current || current <= start) return const_cast<LPSTR>(start);
  if (!dbcs()) return const_cast<LPSTR>(current - 1);
  // Walk from the start so a trail byte that looks like a lead byte is not misread.
  const char* p = start;
  const char* prev = start;
  // With bytes 0x83 0x83 0x41 and current at offset 2, the walk steps from 0 to 2 and returns
  // offset 0. A current inside a character yields that character's start.
  while (p < current && *p) {
    prev = p;
    p = AnsiNext(p);
  }
  return const_cast<LPSTR>(prev);
}

QV_CAPI BOOL IsCharUpper(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return platform::ansi_lower(u) != u ? TRUE : FALSE;
}
QV_CAPI BOOL IsCharLower(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  // The sharp s, 0xDF, is lower case but has no capital here, so the mapping test alone would miss
  // it.
  return platform::ansi_upper(u) != u || (!dbcs() && u == 0xDF) ? TRUE : FALSE;
}
QV_CAPI BOOL IsCharAlpha(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  if (IsCharUpper(c) || IsCharLower(c)) return TRUE;
  // The two ordinal indicators and the micro sign are letters that neither mapping changes.
  return !dbcs() && (u == 0xAA || u == 0xB5 || u == 0xBA) ? TRUE : FALSE;
}
QV_CAPI BOOL IsCharAlphaNumeric(char c) {
  return IsCharAlpha(c) || (c >= '0' && c <= '9') ? TRUE : FALSE;
}

QV_CAPI void AnsiToOem(LPCSTR ansi, LPSTR oem) {
  if (!ansi || !oem) return;
  memmove(oem, ansi, strlen(ansi) + 1);
}
QV_CAPI void OemToAnsi(LPCSTR oem, LPSTR ansi) { AnsiToOem(oem, ansi); }
QV_CAPI void AnsiToOemBuff(LPCSTR ansi, LPSTR oem, UINT length) {
  if (!ansi || !oem) return;
  // Copies exactly length bytes: a zero does not stop it and no terminator is added. Both pointers
  // may name the same buffer.
  memmove(oem, ansi, length);
}
QV_CAPI void OemToAnsiBuff(LPCSTR oem, LPSTR ansi, UINT length) { AnsiToOemBuff(oem, ansi, length); }

QV_CAPI BOOL IsDBCSLeadByte(BYTE c) { return lead_byte(c) ? TRUE : FALSE; }
