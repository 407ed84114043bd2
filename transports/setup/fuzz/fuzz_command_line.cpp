// The setup program's command line: any text splits into switches without overrunning, and a
// successful parse keeps every value within its buffer.
#include "command_line.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  text.erase(std::find(text.begin(), text.end(), '\0'), text.end());
  carrierconf::CommandLine line;
  if (carrierconf::parse_command_line(text.c_str(), line)) {
    if (line.application.size() >= 32 || line.user.size() >= 64 || line.file.size() >= 260) abort();
    if (!line.has_file && !line.file.empty()) abort();
  }
  return 0;
}
