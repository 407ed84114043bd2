// The OLE clipboard over the layer's clipboard: the object a program hands over has every format
// rendered into the clipboard at once, and the object handed out reads the clipboard when it is
// asked. Only global-memory media exist here.
#include "ole2.h"

#include <platform/module.h>
#include <win/clipboard.h>
#include <win/kernel.h>

#include <cstring>
#include <new>
#include <vector>

namespace {

// Carries data both ways between data objects and the layer's clipboard. On the way in,
// OleSetClipboard walks the object's format enumerator, asks for each usable format and stores a
// copy of its block. On the way out, a ClipboardObject opens the clipboard for each request and
// returns a copy that the caller frees with ReleaseStgMedium. g_current serves for identity and
// lifetime: reads go to the clipboard, not to it. let_current_go drops it on the next set, on a
// flush and in wep.
IDataObject* g_current = nullptr;  // the object of the last OleSetClipboard, one reference held

class FormatEnumerator : public ole2::SelfCounted<IEnumFORMATETC> {
 public:
  explicit FormatEnumerator(std::vector<FORMATETC> formats) : formats_(std::move(formats)) {}
  virtual ~FormatEnumerator() = default;
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return ole2::query_one(this, IID_IEnumFORMATETC, iid, out); }
  // With three formats, Next(2) gives two and S_OK; a second Next(2) gives one and S_FALSE.
  // fetched may be null.
  STDMETHODIMP Next(ULONG count, FORMATETC* out, ULONG* fetched) override {
    ULONG n = 0;
    while (n < count && next_ < formats_.size()) out[n++] = formats_[next_++];
    if (fetched) *fetched = n;
    return n == count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG count) override {
    next_ += count;
    // The position is clamped to the end, so a later Next gives nothing instead of reading past
    // the list.
    if (next_ > formats_.size()) {
      next_ = formats_.size();
      return S_FALSE;
    }
    return S_OK;
  }
  STDMETHODIMP Reset() override {
    next_ = 0;
    return S_OK;
  }
  STDMETHODIMP Clone(IEnumFORMATETC** copy) override {
    if (!copy) return E_POINTER;
    auto* c = new (std::nothrow) FormatEnumerator(formats_);
    if (!c) return E_OUTOFMEMORY;
    // The clone has its own list and continues from the same position; the two then move
    // independently.
    c->next_ = next_;
    *copy = c;
    return S_OK;
  }

 private:
  std::vector<FORMATETC> formats_;
  size_t next_ = 0;
};

// tymed is a bit mask, so a request that lists other media as well still passes. An aspect of 0
// counts as content.
bool usable(const FORMATETC* f) {
  return f && (f->tymed & TYMED_HGLOBAL) && (f->dwAspect == 0 || f->dwAspect == DVASPECT_CONTENT);
}

// Reads the layer's clipboard at each request.
class ClipboardObject : public ole2::SelfCounted<ole2::GetOnlyDataObject> {
 public:
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    // Cleared before any failure return, so ReleaseStgMedium on the medium of a failed call frees
    // nothing.
    std::memset(medium, 0, sizeof *medium);
    if (!usable(format)) return DV_E_TYMED;
    if (!::OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
    // The handle belongs to the clipboard, so it is copied while the clipboard is still open.
    HGLOBAL copy = ole2::copy_global(static_cast<HGLOBAL>(::GetClipboardData(format->cfFormat)));
    ::CloseClipboard();
    if (!copy) return DV_E_FORMATETC;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return S_OK;
  }
  STDMETHODIMP QueryGetData(FORMATETC* format) override {
    if (!usable(format)) return DV_E_TYMED;
    return ::IsClipboardFormatAvailable(format->cfFormat) ? S_OK : DV_E_FORMATETC;
  }
  std::vector<FORMATETC> Formats() override {
    std::vector<FORMATETC> list;
    if (::OpenClipboard(nullptr)) {
      // 0 starts the enumeration and also ends it. If the clipboard cannot be opened, the list
      // stays empty.
      for (UINT f = ::EnumClipboardFormats(0); f; f = ::EnumClipboardFormats(f))
        list.push_back(ole2::global_format(static_cast<CLIPFORMAT>(f)));
      ::CloseClipboard();
    }
    return list;
  }
};

void let_current_go() {
  if (g_current) {
    IDataObject* old = g_current;
    // Cleared before Release, because the object's destructor may call back into this module and
    // must not find a dying pointer.
    g_current = nullptr;
    old->Release();
  }
}

}  // namespace

namespace ole2 {
IEnumFORMATETC* make_format_enumerator(const FORMATETC* formats, ULONG count) {
  std::vector<FORMATETC> list;
  if (formats && count) list.assign(formats, formats + count);
  return new (std::nothrow) FormatEnumerator(std::move(list));
}

HGLOBAL copy_global(HGLOBAL block) {
  if (!block) return nullptr;
  DWORD size = ::GlobalSize(block);
  const void* from = ::GlobalLock(block);
  if (!from) return nullptr;
  // An empty block is copied as one byte, since a null result here means failure.
  HGLOBAL copy = ::GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, size ? size : 1);
  void* to = copy ? ::GlobalLock(copy) : nullptr;
  if (to) {
    if (size) std::memcpy(to, from, size);
    ::GlobalUnlock(copy);
  } else if (copy) {
    ::GlobalFree(copy);
    copy = nullptr;
  }
  ::GlobalUnlock(block);
  return copy;
}
}  // namespace ole2

QV_CAPI HRESULT OleSetClipboard(IDataObject* object) {
  if (!::OpenClipboard(nullptr)) return CLIPBRD_E_CANT_OPEN;
  ::EmptyClipboard();
  // Done only once the clipboard is open, so a failed open leaves the previous object current.
  let_current_go();
  HRESULT result = S_OK;
  if (object) {
    IEnumFORMATETC* formats = nullptr;
    if (SUCCEEDED(object->EnumFormatEtc(DATADIR_GET, &formats)) && formats) {
      FORMATETC f;
      ULONG got = 0;
      while (formats->Next(1, &f, &got) == S_OK && got == 1) {
        if (!usable(&f)) continue;
        STGMEDIUM medium{};
        // A format the object cannot deliver is passed over without changing the result.
        if (FAILED(object->GetData(&f, &medium))) continue;
        // The clipboard takes a block of its own; the medium is freed as its owner says.
        HGLOBAL copy = medium.tymed == TYMED_HGLOBAL ? ole2::copy_global(medium.hGlobal) : nullptr;
        ReleaseStgMedium(&medium);
        // On success the clipboard owns the copy; on failure it is still ours to free. The loop
        // goes on, so one refused format does not stop the others.
        if (!copy || !::SetClipboardData(f.cfFormat, copy)) {
          if (copy) ::GlobalFree(copy);
          result = CLIPBRD_E_CANT_SET;
        }
      }
      formats->Release();
    }
    // The object becomes current even when some or all of its formats were not stored.
    object->AddRef();
    g_current = object;
  }
  ::CloseClipboard();
  return result;
}

QV_CAPI HRESULT OleGetClipboard(IDataObject** object) {
  if (!object) return E_INVALIDARG;
  *object = new (std::nothrow) ClipboardObject;
  return *object ? S_OK : E_OUTOFMEMORY;
}

QV_CAPI HRESULT OleFlushClipboard(void) {
  let_current_go();
  return S_OK;
}

QV_CAPI HRESULT OleIsCurrentClipboard(IDataObject* object) {
  return object && object == g_current ? S_OK : S_FALSE;
}

QV_CAPI void ReleaseStgMedium(STGMEDIUM* medium) {
  if (!medium) return;
  // A release object owns the storage, so the block must not be freed here as well.
  if (medium->pUnkForRelease) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal) {
    ::GlobalFree(medium->hGlobal);
  }
  // Clearing the medium makes a second call on it do nothing.
  std::memset(medium, 0, sizeof *medium);
}

namespace {

int wep(int) {
  let_current_go();
  return 1;
}

const platform::ExportEntry kExports[] = {
    {0, "OleSetClipboard", reinterpret_cast<void*>(&OleSetClipboard)},
    {0, "OleGetClipboard", reinterpret_cast<void*>(&OleGetClipboard)},
    {0, "OleFlushClipboard", reinterpret_cast<void*>(&OleFlushClipboard)},
    {0, "OleIsCurrentClipboard", reinterpret_cast<void*>(&OleIsCurrentClipboard)},
    {0, "ReleaseStgMedium", reinterpret_cast<void*>(&ReleaseStgMedium)},
};

const platform::ModuleInfo kModule = {
    "OLE2", nullptr, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
