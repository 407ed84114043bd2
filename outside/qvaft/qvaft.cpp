// QVAFT: the file-transfer library the terminal emulator and the terminal session API share.
// AFT_Create gives a zeroed transfer structure whose text pointer (+592) points at its first
// text (none while QVAFT_NO_STRUCTURE is set, for tests); AFT_Destroy frees one. The transfers themselves are the emulator's.
#include "asyncterm.h"

#include <platform/module.h>

#include <cstdlib>
#include <cstring>

QV_CAPI LPSTR AFT_Create(HWND) {
  // Tests make the library give no structure, as a library out of memory would.
  if (std::getenv("QVAFT_NO_STRUCTURE")) return nullptr;
  auto* s = static_cast<char*>(std::calloc(1, ATAPI_AFT_STRUCT_SIZE));
  if (!s) return nullptr;
  char* text = s + ATAPI_AFT_TEXT1;
  std::memcpy(s + ATAPI_AFT_TEXTPTR, &text, sizeof text);
  return s;
}

QV_CAPI void AFT_Destroy(LPSTR structure) { std::free(structure); }

namespace {
const platform::ExportEntry kExports[] = {
    {0, "AFT_Create", reinterpret_cast<void*>(&AFT_Create)},
    {0, "AFT_Destroy", reinterpret_cast<void*>(&AFT_Destroy)},
};
const platform::ModuleInfo kModule = {"QVAFT", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
