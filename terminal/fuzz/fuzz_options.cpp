// The transfer option parser: any text, send or receive, into a zeroed structure; the bytes
// outside the protocol word and the option fields stay 0.
#include "asyncterm.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool receive = data[0] & 1;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> s(ATAPI_AFT_STRUCT_SIZE, 0);
  std::string trace;
  const std::string before = text;
  LONG rc = asyncterm::parse_transfer_options(text.c_str(), receive, s.data(), &trace);
  if (rc != 0 && rc != ATAPI_ERR_BADMODE && rc != ATAPI_ERR_BADOPTION) std::abort();
  if (text != before) std::abort();
  for (size_t i = 0; i < 586; ++i)
    if (s[i]) std::abort();  // the texts are never written
  return 0;
}
