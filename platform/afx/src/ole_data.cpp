// The framework's side of OLE data transfer: COleDataSource offers cached global blocks through
// an IDataObject of its own, COleDataObject reads the formats of any data object, the clipboard's
// among them.
#include <afxole.h>

#include <win/kernel.h>

#include <cstring>

namespace {
// Passes data through OLE as global memory blocks, with a source side and a reading side. A
// COleDataSource and its XDataObject share one lifetime: the count sits in the source, and the
// last Release deletes both. The source owns its cached blocks and gives out copies, while
// COleDataObject holds an interface pointer and a flag saying whether to release it. This pointer
// remembers the source last put on the clipboard, and the source's destructor clears it.
COleDataSource* g_clipboard_source = nullptr;
}

struct COleDataSource::XDataObject : public ole2::GetOnlyDataObject {
  explicit XDataObject(COleDataSource* owner) : owner_(owner) {}
  STDMETHODIMP_(ULONG) AddRef() override { return ++owner_->m_refs; }
  STDMETHODIMP_(ULONG) Release() override {
    ULONG left = --owner_->m_refs;
    // Deleting the owner also deletes this object, so the count is returned from a local and no
    // member may be touched afterwards.
    if (!left) delete owner_;
    return left;
  }
  // Matches on the clipboard format and on the HGLOBAL bit of the media asked for. The other
  // fields of the request, such as the aspect, are not compared.
  const Entry* find(const FORMATETC* f) const {
    if (!f) return nullptr;
    for (const Entry& e : owner_->m_cache)
      if (e.format.cfFormat == f->cfFormat && (f->tymed & TYMED_HGLOBAL)) return &e;
    return nullptr;
  }
  STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override {
    if (!format || !medium) return E_INVALIDARG;
    // Clearing the medium leaves pUnkForRelease null, which tells the receiver that it owns the
    // block.
    std::memset(medium, 0, sizeof *medium);
    const Entry* e = find(format);
    if (!e) return DV_E_FORMATETC;
    // The receiver will free what it gets, so it gets a copy and the cached block can serve
    // further requests.
    HGLOBAL copy = ole2::copy_global(e->block);
    if (!copy) return E_OUTOFMEMORY;
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = copy;
    return S_OK;
  }
  STDMETHODIMP QueryGetData(FORMATETC* format) override { return find(format) ? S_OK : DV_E_FORMATETC; }
  std::vector<FORMATETC> Formats() override {
    std::vector<FORMATETC> list;
    for (const Entry& e : owner_->m_cache) list.push_back(e.format);
    return list;
  }

  // A plain back pointer that is not counted; counting it would keep the pair alive for ever.
  COleDataSource* owner_;
};

COleDataSource::COleDataSource() : m_xDataObject(new XDataObject(this)) {}

COleDataSource::~COleDataSource() {
  if (g_clipboard_source == this) g_clipboard_source = nullptr;
  Empty();
  delete m_xDataObject;
}

// Takes over the block, which Empty or a later replacement frees. A format already cached is
// replaced in place, so each format has one entry.
void COleDataSource::CacheGlobalData(CLIPFORMAT format, HGLOBAL block, LPFORMATETC formatetc) {
  FORMATETC f = formatetc ? *formatetc : ole2::global_format(format);
  // The format argument and global memory override whatever the caller's FORMATETC says.
  f.cfFormat = format;
  f.tymed = TYMED_HGLOBAL;
  for (Entry& e : m_cache)
    if (e.format.cfFormat == format) {
      // Caching the same block again must not free it, since it stays in use.
      if (e.block && e.block != block) ::GlobalFree(e.block);
      e.block = block;
      e.format = f;
      return;
    }
  m_cache.push_back(Entry{f, block});
}

void COleDataSource::Empty() {
  for (Entry& e : m_cache)
    if (e.block) ::GlobalFree(e.block);
  m_cache.clear();
}

IDataObject* COleDataSource::GetDataObject() { return m_xDataObject; }

void COleDataSource::SetClipboard() {
  // The clipboard holds its own reference; the creator's goes with the hand-over.
  if (SUCCEEDED(OleSetClipboard(m_xDataObject))) g_clipboard_source = this;
  // If the hand-over failed, this can drop the last reference and delete the source, so nothing
  // may follow that uses it.
  m_xDataObject->Release();
}

void COleDataSource::FlushClipboard() { OleFlushClipboard(); }

COleDataSource* COleDataSource::GetClipboardOwner() {
  // Another program may have taken the clipboard since, so the remembered pointer counts only
  // while OLE confirms it.
  if (g_clipboard_source && OleIsCurrentClipboard(g_clipboard_source->m_xDataObject) == S_OK) return g_clipboard_source;
  return nullptr;
}

// ---- COleDataObject ----
void COleDataObject::Attach(IDataObject* object, BOOL auto_release) {
  Release();
  m_lpDataObject = object;
  m_bAutoRelease = auto_release;
}

// The caller takes over the reference, so the object is not released here. The enumerator belongs
// to this wrapper and is.
IDataObject* COleDataObject::Detach() {
  IDataObject* object = m_lpDataObject;
  m_lpDataObject = nullptr;
  release_enumerator();
  return object;
}

void COleDataObject::Release() {
  release_enumerator();
  if (m_lpDataObject && m_bAutoRelease) m_lpDataObject->Release();
  m_lpDataObject = nullptr;
}

BOOL COleDataObject::AttachClipboard() {
  IDataObject* object = nullptr;
  if (FAILED(OleGetClipboard(&object)) || !object) return FALSE;
  // OleGetClipboard hands over a reference of its own, hence the automatic release.
  Attach(object, TRUE);
  return TRUE;
}

BOOL COleDataObject::IsDataAvailable(CLIPFORMAT format) const {
  if (!m_lpDataObject) return FALSE;
  FORMATETC f = ole2::global_format(format);
  return m_lpDataObject->QueryGetData(&f) == S_OK;
}

// The returned block is the caller's to free. Null covers a missing object, an unavailable format,
// another kind of medium and a failed copy.
HGLOBAL COleDataObject::GetGlobalData(CLIPFORMAT format) const {
  if (!m_lpDataObject) return nullptr;
  FORMATETC f = ole2::global_format(format);
  STGMEDIUM medium{};
  if (FAILED(m_lpDataObject->GetData(&f, &medium))) return nullptr;
  if (medium.tymed != TYMED_HGLOBAL) {
    ReleaseStgMedium(&medium);
    return nullptr;
  }
  // With no pUnkForRelease the block is already the receiver's. Otherwise the provider frees it in
  // ReleaseStgMedium, so it must be copied before that call.
  if (!medium.pUnkForRelease) return medium.hGlobal;
  HGLOBAL copy = ole2::copy_global(medium.hGlobal);
  ReleaseStgMedium(&medium);
  return copy;
}

// Starts again from the first format, dropping any enumeration in progress.
void COleDataObject::BeginEnumFormats() {
  release_enumerator();
  if (m_lpDataObject) m_lpDataObject->EnumFormatEtc(DATADIR_GET, &m_lpEnumerator);
}

void COleDataObject::release_enumerator() {
  if (m_lpEnumerator) {
    m_lpEnumerator->Release();
    m_lpEnumerator = nullptr;
  }
}

BOOL COleDataObject::GetNextFormat(LPFORMATETC format) {
  // Without a BeginEnumFormats call there is no enumerator, and the result is the same FALSE as at
  // the end of the list.
  if (!m_lpEnumerator || !format) return FALSE;
  ULONG got = 0;
  return m_lpEnumerator->Next(1, format, &got) == S_OK && got == 1;
}
