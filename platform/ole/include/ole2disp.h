// OLE2DISP: the Automation module (module "OLE2DISP", load name "OLE2DISP.DLL"): counted
// strings, variants and safe arrays, the types that the BASIC engine's variables share with
// the native statements it calls. Strings are char strings as afxole.h types BSTR: a 32-bit
// byte count before the first character and a NUL after the last, so they may hold NULs.
//
// Safe arrays keep their bounds in dimension order (rgsabound[0] is the first dimension) and
// their elements with the first dimension varying fastest; SafeArrayRedim changes the bound of
// the last dimension, so elements kept by a Redim keep their places.
#pragma once

#include <win/types.h>

#include <cstdint>

#ifndef QV_COM_BASICS_DEFINED
typedef LONG HRESULT;
#endif
typedef char OLECHAR;
typedef OLECHAR* BSTR;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum VARENUM : VARTYPE {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_BSTR = 8,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF,
};

#define OLE2DISP_S_OK ((HRESULT)0x00000000L)
#define OLE2DISP_E_OUTOFMEMORY ((HRESULT)0x80000002L)
#define OLE2DISP_E_INVALIDARG ((HRESULT)0x80000003L)
#define OLE2DISP_E_UNEXPECTED ((HRESULT)0x8000FFFFL)
#define DISP_E_BADVARTYPE ((HRESULT)0x80020008L)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005L)
#define DISP_E_OVERFLOW ((HRESULT)0x8002000AL)
#define DISP_E_BADINDEX ((HRESULT)0x8002000BL)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000DL)

// Features of a safe array (fFeatures).
#define FADF_BSTR 0x0100
#define FADF_VARIANT 0x0800

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];  // cDims entries
};

struct tagVARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int16_t iVal;
    int32_t lVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    BSTR bstrVal;
    SAFEARRAY* parray;
    int16_t* piVal;
    int32_t* plVal;
    double* pdblVal;
    VARIANT_BOOL* pboolVal;
    BSTR* pbstrVal;
    SAFEARRAY** pparray;
    tagVARIANT* pvarVal;
    void* byref;
  };
};
typedef tagVARIANT VARIANT;
typedef tagVARIANT VARIANTARG;

// Strings. A null source gives a null string (SysAllocString) or a zero-filled one of the
// length asked (SysAllocStringLen); null means out of memory otherwise.
QV_CAPI BSTR SysAllocString(const OLECHAR* text);
QV_CAPI BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
QV_CAPI BOOL SysReAllocString(BSTR* string, const OLECHAR* text);
QV_CAPI BOOL SysReAllocStringLen(BSTR* string, const OLECHAR* text, UINT length);
QV_CAPI void SysFreeString(BSTR string);
QV_CAPI UINT SysStringLen(BSTR string);

// Variants. VariantClear frees what the variant owns (a string, an array) unless it is a
// reference; VariantCopy makes a deep copy; VariantChangeType converts among the scalar
// types and strings (DISP_E_OVERFLOW out of range, DISP_E_TYPEMISMATCH for text that is no
// number); the destination may be the source.
QV_CAPI void VariantInit(VARIANTARG* variant);
QV_CAPI HRESULT VariantClear(VARIANTARG* variant);
QV_CAPI HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* source);
QV_CAPI HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* source, uint16_t flags, VARTYPE vt);

// Safe arrays of VT_I2, VT_I4, VT_R4, VT_R8, VT_BOOL, VT_BSTR and VT_VARIANT elements.
// Destroy and Redim of a locked array give DISP_E_ARRAYISLOCKED; indices are one per
// dimension, in dimension order.
QV_CAPI SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, const SAFEARRAYBOUND* bounds);
QV_CAPI HRESULT SafeArrayDestroy(SAFEARRAY* array);
QV_CAPI UINT SafeArrayGetDim(SAFEARRAY* array);
QV_CAPI UINT SafeArrayGetElemsize(SAFEARRAY* array);
QV_CAPI HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
QV_CAPI HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
QV_CAPI HRESULT SafeArrayAccessData(SAFEARRAY* array, void** data);
QV_CAPI HRESULT SafeArrayUnaccessData(SAFEARRAY* array);
QV_CAPI HRESULT SafeArrayLock(SAFEARRAY* array);
QV_CAPI HRESULT SafeArrayUnlock(SAFEARRAY* array);
QV_CAPI HRESULT SafeArrayRedim(SAFEARRAY* array, const SAFEARRAYBOUND* last_bound);
QV_CAPI HRESULT SafeArrayGetElement(SAFEARRAY* array, const LONG* indices, void* value);
QV_CAPI HRESULT SafeArrayPutElement(SAFEARRAY* array, const LONG* indices, const void* value);
QV_CAPI HRESULT SafeArrayCopy(SAFEARRAY* array, SAFEARRAY** copy);
// The element type a safe array was created with (an extension the engine needs to tell an
// Integer array from a Boolean one).
QV_CAPI HRESULT SafeArrayGetVartype(SAFEARRAY* array, VARTYPE* vt);
