// Text-to-HTML fuzzing: the first byte picks the link flag, format flags and output block size;
// the second the split step; split input must give the same HTML as whole input.
#include <htmlview/texttohtml.h>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {
class Collector : public CQVDATATARGET {
 public:
  int ONPROCESSDATA(CQVBUFFER& data) override {
    text.append(reinterpret_cast<const char*>(data.GetData()), data.GetLength());
    return 1;
  }
  std::string text;
};

std::string Run(uint8_t mode, const uint8_t* data, size_t size, size_t step) {
  CTEXTTOHTML c;
  if (!c.INIT(static_cast<WORD>(1 + (mode >> 4) * 37))) return {};
  c.SETFORMATING(mode & 1, (mode >> 1) & 7);
  Collector out;
  c.ATTACH(&out);
  c.ONBEGINDATA();
  for (size_t at = 0; at < size; at += step) {
    size_t len = size - at < step ? size - at : step;
    c.ONPROCESSDATA(reinterpret_cast<const char*>(data + at), static_cast<WORD>(len));
  }
  c.ONENDDATA();
  return out.text;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2 || size > 60000) return 0;
  std::string whole = Run(data[0], data + 2, size - 2, size);
  if (Run(data[0], data + 2, size - 2, 1 + data[1] % 11) != whole) abort();
  return 0;
}
