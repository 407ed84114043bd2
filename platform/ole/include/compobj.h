// COMPOBJ: the component-object module (module "COMPOBJ", load name "COMPOBJ.DLL").
//
// Exported by ordinal and by the Windows names "IsEqualGUID" (18), "IID_IUnknown" (38) and
// "IID_IClassFactory" (39), and by the names "CoBuildVersion", "CoInitialize", "CoUninitialize"
// and "CoCreateInstance" (in-process servers only). Linked C symbols carry a "CompObj" prefix so that they can live
// beside the inline IsEqualGUID and the constants of afxole.h in one translation unit.
#pragma once

#include <win/types.h>

#include <cstdint>

#define COMPOBJ_ORD_ISEQUALGUID 18
#define COMPOBJ_ORD_IID_IUNKNOWN 38
#define COMPOBJ_ORD_IID_ICLASSFACTORY 39

// The 16 bytes of an interface or class id (the layout of afxole.h's GUID).
struct CompObjGuid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};

// 18: TRUE when both ids hold the same 16 bytes; FALSE when either pointer is null.
QV_CAPI BOOL CompObjIsEqualGUID(const void* a, const void* b);
// 38 and 39: {00000000-0000-0000-C000-000000000046} and {00000001-0000-0000-C000-000000000046}.
QV_CAPI const CompObjGuid CompObjIID_IUnknown;
QV_CAPI const CompObjGuid CompObjIID_IClassFactory;

// CoBuildVersion: the major version in the high word, the minor in the low word.
#define COMPOBJ_BUILD_MAJOR 23
#define COMPOBJ_BUILD_MINOR 639
#define COMPOBJ_CLSCTX_INPROC_SERVER 0x1
#define COMPOBJ_S_OK 0L
#define COMPOBJ_S_FALSE 1L
#define COMPOBJ_E_NOINTERFACE static_cast<LONG>(0x80000004L)
#define COMPOBJ_E_INVALIDARG static_cast<LONG>(0x80000003L)
#define COMPOBJ_REGDB_E_CLASSNOTREG static_cast<LONG>(0x80040154L)
#define COMPOBJ_CO_E_NOTINITIALIZED static_cast<LONG>(0x800401F0L)
#define COMPOBJ_CO_E_DLLNOTFOUND static_cast<LONG>(0x800401F8L)
#define COMPOBJ_CO_E_ERRORINDLL static_cast<LONG>(0x800401F9L)

QV_CAPI DWORD CoBuildVersion(void);
// Per task: S_OK at the first call, S_FALSE at the next ones; each needs a CoUninitialize.
QV_CAPI LONG CoInitialize(LPVOID malloc);
// The last one frees the server libraries that CoCreateInstance loaded for the task.
QV_CAPI void CoUninitialize(void);
// An object of an in-process server: the file named by HKEY_CLASSES_ROOT\CLSID\{id}\InprocServer
// is loaded by its file name alone (any folder in it is dropped), so only a library of the
// layer's module folders can answer; its DllGetClassObject gives the class object.
QV_CAPI LONG CoCreateInstance(const CompObjGuid* clsid, LPVOID outer, DWORD cls_context, const CompObjGuid* iid,
                              LPVOID* object);

// A class factory as an in-process server's DllGetClassObject hands it out: its slots in order.
struct CompObjClassFactory;
struct CompObjClassFactoryTable {
  LONG (*QueryInterface)(CompObjClassFactory* self, const CompObjGuid* iid, LPVOID* object);
  ULONG (*AddRef)(CompObjClassFactory* self);
  ULONG (*Release)(CompObjClassFactory* self);
  LONG (*CreateInstance)(CompObjClassFactory* self, LPVOID outer, const CompObjGuid* iid, LPVOID* object);
  LONG (*LockServer)(CompObjClassFactory* self, BOOL lock);
};
struct CompObjClassFactory {
  const CompObjClassFactoryTable* table;
};

namespace compobj {
// "{E4839900-7D00-101C-B8F9-FDFDFDFDFDFD}": the registry form of an id.
QV_EXPORT void guid_text(const CompObjGuid& id, char out[39]);
namespace testing {
// What CoBuildVersion answers from now on; 0 puts the real version back.
QV_EXPORT void set_build_version(DWORD version);
}  // namespace testing
}  // namespace compobj
