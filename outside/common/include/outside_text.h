// Small text helpers the outside libraries share (header only).
#pragma once

#include <platform/ascii.h>
#include <win/types.h>

#include <cctype>
#include <cstring>
#include <string>

namespace outside {

// Copies text with its NUL when it fits; otherwise leaves an empty buffer and returns false, so
// a caller never gets a cut name or path that would name something else.
inline bool put_text(LPSTR buffer, size_t size, const std::string& text) {
  if (!buffer || size == 0) return false;
  if (text.size() + 1 > size) {
    buffer[0] = '\0';
    return false;
  }
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

// Names (users, keys, hosts) compare without regard to ASCII case.
inline bool same_name(const std::string& a, const std::string& b) { return platform::ascii::iequals(a, b); }

}  // namespace outside
