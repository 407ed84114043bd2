// The splitting of typed address text into single addresses, as the recipient list does it.
#include <cstddef>
#include <cstdint>
#include <string>

#include <qvhelpers.h>

#include "msgcontent/msgcontent.h"
#include "msgcontent/recipient_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  const char* rest = text.c_str();
  for (int i = 0; rest && *rest && i < 64; ++i) {
    const char* cut = nullptr;
    AddressNode* a = SplitOneAddress(rest, &cut);
    if (!a) break;
    QVFreeAddress(a);
    rest = *cut ? cut + 1 : cut;
  }
  IsValidAddressText(text.c_str());
  QV_FREE(FormatAddressList(text.c_str()));
  return 0;
}
