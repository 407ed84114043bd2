// OLE2: the clipboard part of the OLE 2 libraries (module "OLE2", load name "OLE2.DLL").
//
// A data object offers formats (FORMATETC) and hands their data out in global memory
// (STGMEDIUM, TYMED_HGLOBAL). OleSetClipboard puts every format of a data object on the layer's
// clipboard at once and keeps the object as the clipboard's object until the next call;
// OleGetClipboard answers a data object that reads the layer's clipboard, whoever filled it.
#pragma once

#include <afxole.h>
#include <win/types.h>

#include <vector>

typedef WORD CLIPFORMAT;

#define TYMED_HGLOBAL 1
#define TYMED_NULL 0
#define DVASPECT_CONTENT 1

#define DV_E_FORMATETC ((HRESULT)0x80040064L)
#define DV_E_TYMED ((HRESULT)0x80040069L)
#define OLE_E_ADVISENOTSUPPORTED ((HRESULT)0x80040003L)
#define DATA_S_SAMEFORMATETC ((HRESULT)0x00040130L)
#define CLIPBRD_E_CANT_OPEN ((HRESULT)0x800401D0L)
#define CLIPBRD_E_CANT_SET ((HRESULT)0x800401D2L)

#define DATADIR_GET 1

typedef struct tagFORMATETC {
  CLIPFORMAT cfFormat;
  void* ptd;  // no target devices here
  DWORD dwAspect;
  LONG lindex;
  DWORD tymed;
} FORMATETC, *LPFORMATETC;

typedef struct tagSTGMEDIUM {
  DWORD tymed;
  HGLOBAL hGlobal;
  IUnknown* pUnkForRelease;
} STGMEDIUM, *LPSTGMEDIUM;

DEFINE_OLEGUID(IID_IDataObject, 0x0000010EL, 0, 0);
DEFINE_OLEGUID(IID_IEnumFORMATETC, 0x00000103L, 0, 0);

struct IEnumFORMATETC : public IUnknown {
  STDMETHOD(Next)(ULONG count, FORMATETC* out, ULONG* fetched) PURE;
  STDMETHOD(Skip)(ULONG count) PURE;
  STDMETHOD(Reset)() PURE;
  STDMETHOD(Clone)(IEnumFORMATETC** copy) PURE;
};
typedef IEnumFORMATETC* LPENUMFORMATETC;

struct IDataObject : public IUnknown {
  STDMETHOD(GetData)(FORMATETC* format, STGMEDIUM* medium) PURE;
  STDMETHOD(GetDataHere)(FORMATETC* format, STGMEDIUM* medium) PURE;
  STDMETHOD(QueryGetData)(FORMATETC* format) PURE;
  STDMETHOD(GetCanonicalFormatEtc)(FORMATETC* in, FORMATETC* out) PURE;
  STDMETHOD(SetData)(FORMATETC* format, STGMEDIUM* medium, BOOL release) PURE;
  STDMETHOD(EnumFormatEtc)(DWORD direction, IEnumFORMATETC** formats) PURE;
  STDMETHOD(DAdvise)(FORMATETC* format, DWORD flags, IUnknown* sink, DWORD* connection) PURE;
  STDMETHOD(DUnadvise)(DWORD connection) PURE;
  STDMETHOD(EnumDAdvise)(IUnknown** advisers) PURE;
};
typedef IDataObject* LPDATAOBJECT;

// Empties the clipboard and puts object's formats on it (object may be null: only emptied). The
// clipboard keeps a reference to object until the next OleSetClipboard or OleFlushClipboard.
QV_CAPI HRESULT OleSetClipboard(IDataObject* object);
// A new data object over the clipboard's present contents (one reference for the caller).
QV_CAPI HRESULT OleGetClipboard(IDataObject** object);
// Lets the clipboard's object go; its data stay on the clipboard.
QV_CAPI HRESULT OleFlushClipboard(void);
// S_OK when object is the one the last OleSetClipboard put there, S_FALSE otherwise.
QV_CAPI HRESULT OleIsCurrentClipboard(IDataObject* object);
// Frees the storage of a medium (its global block, or the release object's reference).
QV_CAPI void ReleaseStgMedium(STGMEDIUM* medium);

namespace ole2 {
// QueryInterface of an object with one interface besides IUnknown: self for either id (one
// reference added), E_NOINTERFACE for any other.
template <class Interface>
HRESULT query_one(Interface* self, REFIID own, REFIID asked, void** out) {
  if (!out) return E_POINTER;
  if (asked == IID_IUnknown || asked == own) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}
// The one kind of format rendered here: the content, whole, in global memory.
inline FORMATETC global_format(CLIPFORMAT format) {
  return FORMATETC{format, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
}
// AddRef and Release of an object that counts its own references: it starts with the one its
// maker holds and deletes itself when the last goes.
template <class Interface>
class SelfCounted : public Interface {
 public:
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --refs_;
    if (!left) delete this;
    return left;
  }

 private:
  ULONG refs_ = 1;
};
// An enumerator over a copy of formats, for data objects' EnumFormatEtc.
QV_EXPORT IEnumFORMATETC* make_format_enumerator(const FORMATETC* formats, ULONG count);

// What a data object that only hands its data out shares: the formats it offers enumerated,
// nothing rendered in place, set or advised.
class GetOnlyDataObject : public IDataObject {
 public:
  virtual ~GetOnlyDataObject() = default;
  virtual std::vector<FORMATETC> Formats() = 0;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return query_one(this, IID_IDataObject, iid, out); }
  STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
  STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC* out) override {
    if (out) out->ptd = nullptr;
    return DATA_S_SAMEFORMATETC;
  }
  STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
  STDMETHODIMP EnumFormatEtc(DWORD direction, IEnumFORMATETC** formats) override {
    if (!formats) return E_POINTER;
    *formats = nullptr;
    if (direction != DATADIR_GET) return E_NOTIMPL;
    std::vector<FORMATETC> list = Formats();
    *formats = make_format_enumerator(list.data(), static_cast<ULONG>(list.size()));
    return *formats ? S_OK : E_OUTOFMEMORY;
  }
  STDMETHODIMP DAdvise(FORMATETC*, DWORD, IUnknown*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
  STDMETHODIMP EnumDAdvise(IUnknown**) override { return OLE_E_ADVISENOTSUPPORTED; }
};
// A copy of a global block (null when block is null or memory runs out).
QV_EXPORT HGLOBAL copy_global(HGLOBAL block);
}  // namespace ole2

// The framework's data sources and data objects stand on the interfaces above.
#include <afxoledata.h>
