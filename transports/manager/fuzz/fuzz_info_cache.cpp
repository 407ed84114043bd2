// Information-cache lines: parse any text; a line that parses whole, written back, parses to
// the same pairs.
#include "manager_internal.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  std::map<std::string, std::string> pairs;
  bool whole = carriermgr::parse_info_cache_line(line, pairs);
  if (whole) {
    std::map<std::string, std::string> again;
    if (!carriermgr::parse_info_cache_line(carriermgr::format_info_cache_line(pairs), again)) abort();
    if (again != pairs) abort();
  }
  return 0;
}
