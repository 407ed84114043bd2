// One node of the attachment tree: an attachment (a file on disk or the decoded content of a
// MIME body part) or a multipart group, with the texts of the pane's four columns, its icon,
// depth and tree links, and the options the Attachment Description dialog attaches to a file.
//
// Ownership: a node owns its first child and its next sibling; destroying a node destroys the
// rest of its sibling chain, then its subtree, then releases its decoded content (QV_FREE).
// A node that stays in a chain is unlinked (Unlink) before it is destroyed.
#pragma once

#include <qvheaders.h>
#include <win/types.h>

#include <afx.h>

#include <cstdint>

// Icon resource numbers of the attachment nodes.
enum : WORD {
  ATTACH_ICON_FOLDER = 105,
  ATTACH_ICON_OPEN_FOLDER = 106,
  ATTACH_ICON_MESSAGE = 136,
  ATTACH_ICON_TEXT = 138,
  ATTACH_ICON_PROGRAM = 139,
  ATTACH_ICON_IMAGE = 144,
  ATTACH_ICON_AUDIO = 182,
  ATTACH_ICON_VIDEO = 183,
};

class CAttachList;

// The slot that holds the view window opened for an attached RFC 822 message.
struct CAttachViewerSlot {
  HWND window = nullptr;
};

class QV_EXPORT CAttachItem {
 public:
  CAttachItem(LPCSTR description, WORD icon_id, int16_t level);
  // An element embedded in an HTML body: its source URL and the local file that holds it.
  CAttachItem(LPCSTR url, LPCSTR path);
  CAttachItem(const CAttachItem&) = delete;
  CAttachItem& operator=(const CAttachItem&) = delete;
  virtual ~CAttachItem();

  void Reset();

  const CString& GetDescription() const { return m_description; }
  void SetDescription(LPCSTR text) { m_description = text ? text : ""; }
  const CString& GetTypeText() const { return m_type; }
  void SetType(LPCSTR text);
  const CString& GetSubtypeText() const { return m_subtype; }
  void SetSubtype(LPCSTR text);
  const CString& GetContentTypeText() const { return m_contentType; }
  const CString& GetFileName() const { return m_fileName; }
  void SetFileName(LPCSTR text) { m_fileName = text ? text : ""; }
  const CString& GetPath() const { return m_path; }
  void SetPath(LPCSTR text) { m_path = text ? text : ""; }
  const CString& GetSizeText() const { return m_size; }
  WORD GetIconId() const { return m_iconId; }
  void SetIconId(WORD id) { m_iconId = id; }
  int16_t GetLevel() const { return m_level; }
  void SetLevel(int16_t level) { m_level = level; }
  AttachmentData* GetPart() const { return m_content; }
  const CString& GetSourceUrl() const { return m_sourceUrl; }
  void SetSourceUrl(LPCSTR text) { m_sourceUrl = text ? text : ""; }
  const CString& GetExternalBodyUrl() const { return m_externalBodyUrl; }
  void SetExternalBodyUrl(LPCSTR text) { m_externalBodyUrl = text ? text : ""; }
  const CString& GetOptionText() const { return m_optionText; }
  void SetOptionText(LPCSTR text) { m_optionText = text ? text : ""; }
  DWORD GetOptionFlags() const { return m_optionFlags; }
  void SetOptionFlags(DWORD flags) { m_optionFlags = flags; }
  WORD GetExpanded() const { return m_expanded; }
  void SetExpanded(WORD value) { m_expanded = value; }
  BOOL IsExpanded() const { return m_expanded == 1; }
  BOOL HasChildren() const { return m_firstChild != nullptr; }
  CAttachItem* GetParent() const { return m_parent; }
  void SetParent(CAttachItem* node) { m_parent = node; }
  CAttachItem* GetFirstChild() const { return m_firstChild; }
  void SetFirstChild(CAttachItem* node) { m_firstChild = node; }
  CAttachItem* GetNextSibling() const { return m_nextSibling; }
  void SetNextSibling(CAttachItem* node) { m_nextSibling = node; }
  int GetChildCount() const;
  CAttachViewerSlot& GetViewerSlot() { return m_viewer; }

  void SetFromFile(LPCSTR path, LPCSTR size_text);
  // Takes ownership of the content.
  void SetFromPart(LPCSTR name, LPCSTR type_text, LPCSTR subtype_text, AttachmentData* content);

  // Appends the child after the parent's last child; answers the node it was linked after.
  static CAttachItem* AddChild(CAttachItem* child, CAttachItem* parent);
  static BOOL Unlink(CAttachItem* node);
  static BOOL IsDescendantOf(const CAttachItem* node, const CAttachItem* ancestor);

  // 0 description, 1 content type, 2 size, 3 file name; null for any other column.
  LPCSTR GetColumnText(int column) const;
  HICON GetIcon() const;

  // Drawing a row's cells (the pane's item drawing): single line, vertically centred, left
  // aligned, with the context's pen and text colour. The first cell holds the tree lines
  // (20 pixels a level) and the icon.
  static void DrawTreeAndIcon(HDC dc, const RECT& cell, const CAttachList* pane, const CAttachItem* node);
  static void DrawAncestorLines(HDC dc, const RECT& cell, const CAttachList* pane, const CAttachItem* node);
  static void DrawDescription(HDC dc, const RECT& cell, const CAttachItem* node);
  static void DrawType(HDC dc, const RECT& cell, const CAttachItem* node);
  static void DrawSize(HDC dc, const RECT& cell, const CAttachItem* node);
  static void DrawFileName(HDC dc, const RECT& cell, const CAttachItem* node);
  static void DrawPath(HDC dc, const RECT& cell, const CAttachItem* node);

  static void SaveOptions(BodyPart* part, const CAttachItem* node);
  static void LoadOptions(const BodyPart* part, CAttachItem* node);

 private:
  CString m_description;
  CString m_type;
  CString m_subtype;
  CString m_contentType;
  CString m_fileName;
  CString m_path;
  CString m_size;
  WORD m_iconId = 0;
  int16_t m_level = -1;
  AttachmentData* m_content = nullptr;
  CString m_sourceUrl;
  CString m_externalBodyUrl;
  CString m_optionText;
  DWORD m_optionFlags = 0;
  WORD m_expanded = 0;
  CAttachItem* m_parent = nullptr;
  CAttachItem* m_firstChild = nullptr;
  CAttachItem* m_nextSibling = nullptr;
  CAttachViewerSlot m_viewer;
};

// The icon resource for a MIME type code (groups take the folder icons directly).
WORD AttachIconForType(int type_code);
