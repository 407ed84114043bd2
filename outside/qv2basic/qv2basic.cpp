// The old-dialect converter: it recognises no script, refuses conversion at the first line and
// releases unit containers of the script engine's layout.
#include "qv2basic.h"

#include <qvexecuter.h>

#include <platform/module.h>

QV_CAPI BOOL QV2BASIC_IsOldScript(CStringArray*) { return FALSE; }

QV_CAPI int QV2BASIC_ConvertScript(CStringArray*, LPCSTR, CObArray**, WORD*, DWORD* error_position, DWORD, WORD) {
  if (error_position) *error_position = static_cast<DWORD>(MAKELONG(1, 1));
  return QV2BASIC_FAILED;
}

QV_CAPI void QV2BASIC_FreeObArray(CObArray* container) { CQVSCRIPTUNIT::release_container(container); }

namespace {
const platform::ExportEntry kExports[] = {
    {1, "QV2BASIC_IsOldScript", reinterpret_cast<void*>(&QV2BASIC_IsOldScript)},
    {2, "QV2BASIC_ConvertScript", reinterpret_cast<void*>(&QV2BASIC_ConvertScript)},
    {3, "QV2BASIC_FreeObArray", reinterpret_cast<void*>(&QV2BASIC_FreeObArray)},
};
const platform::ModuleInfo kModule = {"QV2BASIC", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
