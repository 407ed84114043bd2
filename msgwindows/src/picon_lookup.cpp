// The address under which a sender's picon is looked up.
#include "msgwindows/picon_lookup.h"

namespace {
bool has_host(const AddressNode* a) { return a && a->host && *a->host; }
}  // namespace

std::string PiconLookupAddress(const AddressNode* from, const AddressNode* sender) {
  const AddressNode* a = has_host(from) ? from : sender;
  if (!has_host(a)) return {};
  return std::string(a->mailbox && *a->mailbox ? a->mailbox : "unknown") + "@" + a->host;
}
