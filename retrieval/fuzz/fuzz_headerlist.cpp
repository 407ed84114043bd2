// CHeaderList on outside text: parsed with the separators the input picks, then searched,
// changed, walked and written back; the reply header of the HTTP client on the same text.
#include <retrieval/headerlist.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {
const char* const kLineSeparators[] = {"\r\n", "\n", "\r", ";", "\r\n\r\n"};
const char* const kNameSeparators[] = {":", "=", ": ", " "};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t control = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  text = text.substr(0, text.find('\0'));
  const char* line = kLineSeparators[control % 5];
  const char* name = kNameSeparators[(control >> 3) % 4];
  int case_flag = (control >> 5) & 1;

  CHeaderList list(text.c_str(), line, case_flag, name);
  list.Find("content-type", case_flag);
  list.Find("", 0);
  list.FindEntry("X", 1);
  list.FindExact("content-length");
  list.SetExact("Content-Length", "12");
  list.SetValue("x-new", text.substr(0, 40).c_str(), case_flag);
  CQVSTRING n, v;
  for (BOOL more = list.GetFirst(n, v); more; more = list.GetNext(n, v)) {
  }
  CQVSTRING out = list.ToString();
  // What was written must read back.
  CHeaderList again(out, line, case_flag, name);
  again.ToString();
  if (control & 0x40) list.Parse(text.c_str(), line, case_flag, name);
  list.RemoveAll();
  GetTypeFromName(text.substr(0, 64).c_str());
  return 0;
}
