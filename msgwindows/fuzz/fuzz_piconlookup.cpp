// The picon lookup address of any From and Sender texts (split at the first NUL byte), parsed
// with and without a default host: the result is empty or mailbox "@" host of one of them.
#include <qvheaders.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "msgwindows/picon_lookup.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t cut = input.find('\0');
  std::string from_text = input.substr(0, cut);
  std::string sender_text = cut == std::string::npos ? std::string() : input.substr(cut + 1);
  for (const char* host : {static_cast<const char*>(nullptr), "default.example"}) {
    AddressNode* from = QVParseAddressList(nullptr, from_text.c_str(), host, 0);
    AddressNode* sender = QVParseAddressList(nullptr, sender_text.c_str(), host, 0);
    std::string out = PiconLookupAddress(from, sender);
    if (!out.empty()) {
      const AddressNode* used = from && from->host && *from->host ? from : sender;
      if (!used || !used->host || out.size() < std::strlen(used->host) + 2) __builtin_trap();
      if (out.compare(out.size() - std::strlen(used->host), std::string::npos, used->host) != 0) __builtin_trap();
    }
    QVFreeAddress(from);
    QVFreeAddress(sender);
  }
  return 0;
}
