// What the library needs from the layer, for the fuzz programs only: the fuzzers build the
// library's sources on their own (with coverage) so they do not depend on the whole layer.
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/text.h>
#include <qvhelpers.h>

#include <cstdlib>
#include <cstring>

QV_CAPI LPVOID QV_MALLOC(LONG size) {
  if (size < 0) return nullptr;
  return std::calloc(1, static_cast<size_t>(size) + 1);
}
QV_CAPI void QV_FREE(LPVOID block) { std::free(block); }

namespace platform {
int code_page() { return 1252; }
bool is_host_path(const char*) { return true; }
std::string dos_to_host(const char* name) { return name ? name : ""; }
bool write_file_atomically(const std::string&, const std::string&) { return false; }
}  // namespace platform
