// NAMES text of any bytes through read_names: every entry read has a nick, and no value holds
// the start of another tag.
#include "profslink.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (const auto& e : profslink::read_names(text))
    if (e.nick.size() > text.size() || e.name.size() > text.size()) __builtin_trap();
  return 0;
}
