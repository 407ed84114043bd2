// Reducing an outside file name to a plain one.
#include "msgwindows/plain_file_name.h"

#include <platform/ascii.h>

#include <cstring>

namespace {

bool is_device(const std::string& name) {
  std::string base = name.substr(0, name.find('.'));
  base = platform::ascii::upper(base);
  while (!base.empty() && base.back() == ' ') base.pop_back();
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  for (const char* d : kDevices)
    if (base == d) return true;
  return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) && base[3] >= '1' &&
         base[3] <= '9';
}

}  // namespace

std::string PlainFileName(const char* name) {
  if (!name) return {};
  const char* start = name;
  for (const char* p = name; *p; ++p)
    if (*p == '\\' || *p == '/' || *p == ':') start = p + 1;
  std::string out;
  for (const char* p = start; *p; ++p) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c != 0x7F) out += static_cast<char>(c);
  }
  while (!out.empty() && (out.back() == ' ' || out.back() == '.')) out.pop_back();
  while (!out.empty() && out.front() == ' ') out.erase(0, 1);
  if (out.empty() || out == "." || out == ".." || is_device(out)) return {};
  return out;
}
