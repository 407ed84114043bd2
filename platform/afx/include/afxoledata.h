// The framework's OLE data transfer: data sources offering cached global blocks and data
// objects reading what others offer, the OLE clipboard's among them. Reached through afxole.h.
#pragma once

#include <afx.h>
#include <ole2.h>

#include <vector>

// Data offered to others: formats cached as global blocks, handed over to the OLE clipboard.
// Made with new; after SetClipboard the clipboard owns it and deletes it when it lets it go.
class QV_EXPORT COleDataSource : public CObject {
 public:
  COleDataSource();
  ~COleDataSource() override;
  // Takes block (the source frees it) as the data of format.
  void CacheGlobalData(CLIPFORMAT format, HGLOBAL block, LPFORMATETC formatetc = nullptr);
  void Empty();
  int GetFormatCount() const { return static_cast<int>(m_cache.size()); }
  // The source's IDataObject (no reference added).
  IDataObject* GetDataObject();
  void SetClipboard();
  static void FlushClipboard();
  // The source that is on the clipboard now, null when none of this framework's is.
  static COleDataSource* GetClipboardOwner();

  struct Entry {
    FORMATETC format;
    HGLOBAL block;
  };
  std::vector<Entry> m_cache;
  ULONG m_refs = 1;

 private:
  struct XDataObject;
  XDataObject* m_xDataObject;
};

// Data offered by others: a data object attached from the clipboard or handed in.
class QV_EXPORT COleDataObject {
 public:
  COleDataObject() = default;
  ~COleDataObject() { Release(); }
  COleDataObject(const COleDataObject&) = delete;
  COleDataObject& operator=(const COleDataObject&) = delete;
  void Attach(IDataObject* object, BOOL auto_release = TRUE);
  IDataObject* Detach();
  void Release();
  BOOL AttachClipboard();
  BOOL IsDataAvailable(CLIPFORMAT format) const;
  // A copy of format's data for the caller to free; null when there is none.
  HGLOBAL GetGlobalData(CLIPFORMAT format) const;
  void BeginEnumFormats();
  BOOL GetNextFormat(LPFORMATETC format);

  IDataObject* m_lpDataObject = nullptr;
  IEnumFORMATETC* m_lpEnumerator = nullptr;
  BOOL m_bAutoRelease = TRUE;

 private:
  void release_enumerator();
};
