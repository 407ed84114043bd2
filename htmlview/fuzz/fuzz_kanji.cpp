// Japanese converter fuzzing: any bytes, split anywhere; the output of the pieces joined must
// equal the output of the whole.
#include <htmlview/kanji.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
std::string Run(const uint8_t* data, size_t size, size_t step) {
  CHtmlKanjiConverter k;
  k.KanjiReset();
  std::string out;
  const char* p;
  uint32_t n;
  for (size_t at = 0; at < size; at += step) {
    size_t len = size - at < step ? size - at : step;
    k.KanjiToShiftJis(reinterpret_cast<const char*>(data + at), static_cast<uint32_t>(len), &p, &n);
    out.append(p, n);
  }
  k.KanjiToShiftJis("", 0, &p, &n, TRUE);
  out.append(p, n);
  k.KanjiRelease();
  return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t step = 1 + data[0] % 13;
  std::string whole = Run(data + 1, size - 1, size);
  if (Run(data + 1, size - 1, step) != whole) abort();
  if (whole.size() > 2 * size + 16) abort();
  return 0;
}
