// Double-byte line breaking: characters that must not end a line and characters that must not
// begin one, in Shift_JIS.
#include <htmlview/layout.h>

#include <cstring>

namespace {

const char kLineEndProhibited[] =
    "\x24\x28\x5B\x7B\xA2"
    "\x81\x67\x81\x65\x81\x69\x81\x6B\x81\x6D\x81\x6F\x81\x71\x81\x73\x81\x75\x81\x77\x81\x79"
    "\x81\x83\x81\x8F\x81\x90\x81\x92"
    "\x5C";
const char kLineStartProhibited[] =
    "\x21\x25\x29\x2C\x2E\x3A\x3B\x3F\x5D\x7D"
    "\xA1\xA3\xA4\xA5\xDE\xDF"
    "\x81\x42\x81\x41\x81\x44\x81\x45\x81\x46\x81\x47\x81\x48\x81\x49"
    "\x81\x4A\x81\x4B"
    "\x81\x52\x81\x53\x81\x54\x81\x55\x81\x58"
    "\x81\x66\x81\x68"
    "\x81\x6A\x81\x6C\x81\x6E\x81\x70\x81\x72\x81\x74\x81\x76\x81\x78\x81\x7A"
    "\x81\x8C\x81\x8D";

BOOL starts_with_one_of(const char* table, const char* text) {
  if (!text) return 0;
  for (const char* p = table; *p;) {
    size_t n = IsShiftJisLeadByte(static_cast<BYTE>(*p)) && p[1] ? 2 : 1;
    if (strncmp(p, text, n) == 0) return 1;
    p += n;
  }
  return 0;
}

}  // namespace

BOOL IsShiftJisLeadByte(BYTE b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
const char* GetLineEndProhibitedTable() { return kLineEndProhibited; }
const char* GetLineStartProhibitedTable() { return kLineStartProhibited; }
BOOL IsLineEndProhibited(const char* text) { return starts_with_one_of(kLineEndProhibited, text); }
BOOL IsLineStartProhibited(const char* text) { return starts_with_one_of(kLineStartProhibited, text); }
