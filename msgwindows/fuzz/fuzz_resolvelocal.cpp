// A picture reference of any bytes resolved against a base file URL of any bytes (split at the
// first NUL): the resolution never reads or writes out of bounds, and without a base a found
// path is part of the text.
#include <retrieval/url.h>

#include <cstdint>
#include <string>

#include "msgwindows/embedded_parts.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string all(reinterpret_cast<const char*>(data), size);
  size_t nul = all.find('\0');
  std::string text = all.substr(0, nul);
  std::string base_text = nul == std::string::npos ? std::string() : all.substr(nul + 1);
  base_text = "file://localhost/" + base_text.substr(0, base_text.find('\0'));
  CQVURL base;
  bool has_base = base.Parse(nullptr, CQVSTRING(base_text.c_str())) != FALSE;
  CString path;
  // An absolute path found in the text is the rest of the text itself.
  if (ResolveLocalFile(text.c_str(), path, nullptr) && text.find(static_cast<const char*>(path)) == std::string::npos)
    __builtin_trap();
  ResolveLocalFile(text.c_str(), path, has_base ? &base : nullptr);
  return 0;
}
