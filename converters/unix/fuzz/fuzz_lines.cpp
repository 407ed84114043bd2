// The line tests and the option parser over any text: no read outside the line, and a
// separator line always begins with "From " and holds at least 27 characters.
#include "converter_frame.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The exact bytes in a heap block of their own, so a read past the end is caught.
  char* line = static_cast<char*>(std::malloc(size + 1));
  std::memcpy(line, data, size);
  line[size] = '\0';
  if (qvconv::is_mailbox_separator(line)) {
    if (std::strncmp(line, "From ", 5) != 0 || std::strlen(line) < 27) std::abort();
  }
  qvconv::is_blank_line(line);
  qvconv::begins_with(line, "Content-Type:");
  qvconv::OptionParser parser;
  parser.add("-d");
  parser.add("-f");
  parser.parse(line, '-', size % 2 == 0);
  std::string d = parser.value("-d");
  if (!d.empty() && (d.front() == ' ' || d.back() == ' ' || d.find("  ") != std::string::npos)) std::abort();
  std::free(line);
  return 0;
}
