// ASCII case folding and case-insensitive comparison: one copy for the layer and the
// libraries on it. Only A-Z and a-z fold; every other byte (those of 0x80 and above too)
// compares as it is, whatever the C library's locale would say.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::ascii {

constexpr char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
constexpr char to_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
// The same for a byte value held in an int (as the C library's tolower takes it).
constexpr int to_lower(int c) { return (c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c; }
constexpr int to_upper(int c) { return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c; }

inline std::string lower(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = to_lower(c);
  return r;
}
inline std::string upper(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = to_upper(c);
  return r;
}
// A null text folds to "".
inline std::string lower(const char* s) { return s ? lower(std::string_view(s)) : std::string(); }
inline std::string upper(const char* s) { return s ? upper(std::string_view(s)) : std::string(); }
inline std::string lower(const std::string& s) { return lower(std::string_view(s)); }
inline std::string upper(const std::string& s) { return upper(std::string_view(s)); }

inline bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_lower(a[i]) != to_lower(b[i])) return false;
  return true;
}

// Folded comparison, bytes taken as unsigned: below zero, zero or above zero.
inline int icompare(std::string_view a, std::string_view b) {
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(to_lower(a[i]));
    unsigned char y = static_cast<unsigned char>(to_lower(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

inline bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}
inline bool iends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && iequals(s.substr(s.size() - tail.size()), tail);
}

}  // namespace platform::ascii
