// COMPOBJ: the component-object module (module "COMPOBJ", load name "COMPOBJ.DLL").
//
// Exported by ordinal and by the Windows names "IsEqualGUID" (18), "IID_IUnknown" (38) and
// "IID_IClassFactory" (39). Linked C symbols carry a "CompObj" prefix so that they can live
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
