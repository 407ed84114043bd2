// Transport and support names: equality (case-blind, the empty name standing for "Internet")
// and the rules a name must keep to be registered.
#include "manager_internal.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace carriermgr {

namespace {

// Names become keys in profile sections, so characters that shape such a file are refused, as are
// blanks at either end.
bool valid_name(const char* name, bool allow_empty) {
  if (!name) return false;
  size_t n = std::strlen(name);
  if (n == 0) return allow_empty;
  if (n > CARRIERMGR_MAX_NAME) return false;
  if (name[0] == ' ' || name[0] == '\t' || name[n - 1] == ' ' || name[n - 1] == '\t') return false;
  for (size_t i = 0; i < n; ++i) {
    // Without the cast, bytes above 0x7F could be negative and be refused as control characters.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F || c == '=' || c == '[' || c == ']' || c == ';') return false;
  }
  return true;
}

}  // namespace

bool iequal(const char* a, const char* b) {
  // Two nulls are equal, but null and "" are not.
  if (!a || !b) return a == b;
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) != std::tolower(static_cast<unsigned char>(*b))) return false;
  // True only when both strings ended together, so "Fax" and "Faxes" differ.
  return *a == *b;
}

void copy_cut(LPSTR buffer, int size, const std::string& text) {
  if (!buffer || size <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

bool valid_transport_name(const char* name) { return valid_name(name, false); }
bool valid_support_name(const char* name) { return valid_name(name, false); }

}  // namespace carriermgr

// Null counts as empty. An empty name matches "Internet" only in that exact case, while two
// non-empty names compare case-blind.
QV_CAPI WORD EQUALTRANSPORTNAMES(LPCSTR a, LPCSTR b) {
  const char* x = a ? a : "";
  const char* y = b ? b : "";
  if (!*x && !*y) return 1;
  if (!*x) return std::strcmp(y, CARRIERMGR_DEFAULT_TRANSPORT) == 0 ? 1 : 0;
  if (!*y) return std::strcmp(x, CARRIERMGR_DEFAULT_TRANSPORT) == 0 ? 1 : 0;
  return carriermgr::iequal(x, y) ? 1 : 0;
}
