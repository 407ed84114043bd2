// The component-object module: interface-id comparison and the two basic interface ids, with
// their export table by ordinal and Windows name.
#include "compobj.h"

#include <platform/module.h>

#include <cstring>

// Compares interface ids as raw bytes, with a null pointer equal to nothing, not even another
// null. The two basic ids are defined here and exported as data next to the functions, including
// those for object creation. The table and module record are constant, and the registrar passes
// the record to the platform during static initialisation.
QV_CAPI BOOL CompObjIsEqualGUID(const void* a, const void* b) {
  if (!a || !b) return FALSE;
  return std::memcmp(a, b, sizeof(CompObjGuid)) == 0 ? TRUE : FALSE;
}

QV_CAPI const CompObjGuid CompObjIID_IUnknown = {0x00000000u, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
QV_CAPI const CompObjGuid CompObjIID_IClassFactory = {0x00000001u, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

namespace {

// The two ids export the address of the constant itself, so importers must not write through it.
const platform::ExportEntry kExports[] = {
    {COMPOBJ_ORD_ISEQUALGUID, "IsEqualGUID", reinterpret_cast<void*>(&CompObjIsEqualGUID)},
    {COMPOBJ_ORD_IID_IUNKNOWN, "IID_IUnknown", const_cast<CompObjGuid*>(&CompObjIID_IUnknown)},
    {COMPOBJ_ORD_IID_ICLASSFACTORY, "IID_IClassFactory", const_cast<CompObjGuid*>(&CompObjIID_IClassFactory)},
    {0, "CoBuildVersion", reinterpret_cast<void*>(&CoBuildVersion)},
    {0, "CoInitialize", reinterpret_cast<void*>(&CoInitialize)},
    {0, "CoUninitialize", reinterpret_cast<void*>(&CoUninitialize)},
    {0, "CoCreateInstance", reinterpret_cast<void*>(&CoCreateInstance)},
};

const platform::ModuleInfo kModule = {
    "COMPOBJ", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
