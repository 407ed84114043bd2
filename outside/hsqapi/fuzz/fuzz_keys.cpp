// The key syntax: any text either parses into strokes that a screen turns into bytes, or is
// refused as a whole.
#include "hsqterm/keys.h"
#include "hsqterm/screen.h"
#include "hsqterm/telnet.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<hsqterm::KeyStroke> strokes;
  const std::string keys(reinterpret_cast<const char*>(data), size);
  if (!hsqterm::parse_keys(keys, &strokes)) {
    if (!strokes.empty()) __builtin_trap();
    return 0;
  }
  if (strokes.size() > keys.size()) __builtin_trap();
  static hsqterm::Screen screen(24, 80);
  for (const auto& k : strokes) screen.press(k);
  (void)hsqterm::TelnetDecoder::escape_for_wire(screen.take_outgoing());
  return 0;
}
