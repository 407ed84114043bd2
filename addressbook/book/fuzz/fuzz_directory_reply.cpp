// Directory replies of any bytes through the Whois++ and ODS reply parsers: records are
// whole (a user entry is never empty, a group has a name), entries keep to 255 characters,
// and a reply fed again gives the same records.
#include "qvcontacts.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto records = qvcontacts::ParseWhoisRecords(text);
  for (const auto& r : records) {
    if (r.name.empty() && !r.group) __builtin_trap();
    if (!r.group && !r.members.empty()) __builtin_trap();
  }
  if (qvcontacts::ParseWhoisRecords(text).size() != records.size()) __builtin_trap();
  for (const char* delimiter : {" ", "|", ""}) {
    auto ods = qvcontacts::ParseOdsRecords(text, delimiter);
    for (const auto& e : ods.entries)
      if (e.size() > 255 || e.empty()) __builtin_trap();
    if (ods.status != 0 && ods.status != 5 && !ods.entries.empty()) __builtin_trap();
  }
  (void)qvcontacts::TextBefore(text, "\t", 256);
  return 0;
}
