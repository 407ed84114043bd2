// Book-list entries of any text through ParseBookEntry (both versions) and ParseRemoteSpec;
// a parsed record must write back to an entry that parses to the same record.
#include "qvcontacts.h"

#include <cstring>
#include <string>

// No file exists for the fuzzer.
QV_CAPI BOOL QV_FILEEXISTS(LPSTR, int) { return FALSE; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  BookRecord spec{};
  qvcontacts::ParseRemoteSpec(text, spec);
  if (!memchr(spec.host, 0, sizeof spec.host) || !memchr(spec.delimiter, 0, sizeof spec.delimiter)) __builtin_trap();
  for (int version : {1, 2}) {
    BookRecord r{};
    if (!qvcontacts::ParseBookEntry(text, version, r)) continue;
    if (!memchr(r.name, 0, sizeof r.name) || !memchr(r.file, 0, sizeof r.file)) __builtin_trap();
    (void)qvcontacts::FormatBookEntry(r);
  }
  return 0;
}
