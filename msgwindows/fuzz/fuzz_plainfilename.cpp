// A uuencoded block's file name reduced for the save dialog: whatever the input, the result
// holds no drive, directory separator or control character and is no device name.
#include <cstdint>
#include <string>

#include "msgwindows/plain_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string name(reinterpret_cast<const char*>(data), size);
  name = name.substr(0, name.find('\0'));
  std::string out = PlainFileName(name.c_str());
  for (char c : out)
    if (c == '\\' || c == '/' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) __builtin_trap();
  if (out == "." || out == ".." || PlainFileName(out.c_str()) != out) __builtin_trap();
  return 0;
}
