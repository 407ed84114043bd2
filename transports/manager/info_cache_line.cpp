// The text form of one support's information-cache line in MAIL.CFG: "KEY=value" pairs
// joined with ",". A pair without "=" makes the rest of the line unreadable.
#include "manager_internal.h"

namespace carriermgr {

bool parse_info_cache_line(const std::string& line, std::map<std::string, std::string>& map) {
  size_t pos = 0;
  while (pos < line.size()) {
    size_t eq = line.find('=', pos);
    if (eq == std::string::npos) return false;
    std::string key = line.substr(pos, eq - pos);
    size_t comma = line.find(',', eq + 1);
    if (comma == std::string::npos) {
      map[key] = line.substr(eq + 1);
      return true;
    }
    map[key] = line.substr(eq + 1, comma - eq - 1);
    pos = comma + 1;
  }
  return true;
}

std::string format_info_cache_line(const std::map<std::string, std::string>& map) {
  std::string line;
  for (const auto& [key, value] : map) {
    if (!line.empty()) line += ",";
    line += key + "=" + value;
  }
  return line;
}

}  // namespace carriermgr
