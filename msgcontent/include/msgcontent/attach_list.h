// The attachment pane: an owner-drawn list window of class "QVSizeList" whose rows show the
// attachment tree, with the operations that fill it from a message, attach and edit files,
// store the tree back into a message, open and save attachments.
//
// The rows are kept in order here and mirrored into the window once it exists (Create), so
// the row operations also work on a pane without a window (the builders' tests use that).
// A row's item data is its CAttachItem; the pane owns the top-level nodes.
#pragma once

#include <afxwin.h>

#include <vector>

#include "msgcontent/attach_item.h"
#include "msgcontent/msgcontent.h"
#include "msgcontent/recipient_list.h"

class QV_EXPORT CAttachList : public CListBox {
 public:
  CAttachList() = default;
  // The pane keeps the window's flags object (view or compose window, message modified).
  explicit CAttachList(IEDITVIEWFLAGS* flags) { SetFlags(flags); }
  CAttachList(const CAttachList&) = delete;
  CAttachList& operator=(const CAttachList&) = delete;
  ~CAttachList() override;

  // ---- window ----
  // Creates the "QVSizeList" child of the parent (title string 70), takes it over and sets
  // the columns. The id is not used.
  BOOL Create(CWnd* parent, UINT id, CAttachList* pane);
  void SetColumns();
  // The window side that receives the pane's commands (delete, open) and temporary files.
  void SetEnvelope(CEnvelopeHost* envelope) { m_envelope = envelope; }
  CEnvelopeHost* GetEnvelope() const { return m_envelope; }

  // ---- rows ----
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  CAttachItem* GetRow(int row) const;
  int FindRow(const CAttachItem* node) const;
  int FindItemIndex(const CAttachItem* node) const { return node ? FindRow(node) : -1; }
  // Appends the row (the pane owns a top-level node from now on); answers its row.
  int AppendRow(CAttachItem* node);
  int InsertRow(int row, CAttachItem* node);
  void DeleteRow(int row);
  // The row directly after the rows of the node's listed subtree.
  int RowAfterSubtree(const CAttachItem* node) const;
  // Deletes the node's row and the rows of its listed descendants right after it.
  void RemoveSubtreeRows(const CAttachItem* node);
  // Deletes the rows of the node and of its listed descendants; every group met gets icon 105.
  void CollapseRows(CAttachItem* node);
  // Lists the group's direct children after it and marks it expanded (icon 106).
  void ExpandGroup(CAttachItem* group);
  // Takes the rows of the group's subtree out and marks it collapsed (icon 105).
  void CollapseGroup(CAttachItem* group);
  // Destroys every top-level node and empties the rows.
  void DeleteAll();
  // Selected rows in order (none without a window), the current row (-1 for none).
  std::vector<int> GetSelectedRows() const;
  int GetCurrentRow() const;
  void SelectRow(int row, BOOL select = TRUE);
  void RedrawRow(int row);
  IEDITVIEWFLAGS* GetFlags() const { return m_flags; }
  void SetFlags(IEDITVIEWFLAGS* flags);
  // The frame window that holds the pane: the one set, else the window's top-level parent.
  HWND GetFrame() const;
  void SetFrame(HWND frame) { m_frame = frame; }

  // ---- drawing and window messages ----
  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  void OnLButtonDblClk(UINT flags, POINT point);
  void OnRButtonDown(UINT flags, POINT point);
  void OnSize(UINT type, int cx, int cy);
  void OnDestroy();
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  UINT OnGetDlgCode();
  void OnSysKeyDown(UINT key, UINT repeat, UINT flags);

  // ---- listing a message ----
  static BOOL LoadFromMessage(const MessageRecord* msg, CAttachList* pane);
  static BOOL Reload(BOOL reload, const MessageRecord* msg, IEDITVIEWFLAGS* flags, CAttachList* pane);
  static BOOL AddPartTree(const MessageRecord* msg, const BodyPart* part, CAttachItem* parent, CAttachList* pane);
  static BOOL AddPartItem(const MessageRecord* msg, const BodyPart* part, CAttachItem* parent, CAttachList* pane);
  static BOOL AddChildPartItem(CAttachItem* parent, const MessageRecord* msg, const BodyPart* part,
                               CAttachList* pane);
  static CAttachItem* MakeItemFromPart(const MessageRecord* msg, const BodyPart* part, int16_t level,
                                       CAttachList* pane);
  static BOOL BuildExternalBodyUrl(CString& out, const BodyPart* part);

  // ---- attaching and editing ----
  static BOOL OnAttachFile(CAttachList* pane);
  static BOOL AttachFileWithDialog(LPCSTR path, CAttachList* pane);
  static CAttachItem* AddMultipartGroup(CAttachList* pane);
  static CAttachItem* AddFile(CAttachItem* group, LPCSTR path, CAttachList* pane);
  static void EditSelected(CAttachList* pane);
  static BOOL EditItemAt(int row, CAttachList* pane);
  static BOOL DeleteSelected(CAttachList* pane);
  static BOOL DeleteItemAt(int row, CAttachList* pane);
  static BOOL UuencodeAndAttach(CAttachList* pane);
  static BOOL RemoveHtmlItems(CAttachList* pane);

  // ---- storing into a message ----
  // Adds every attachment of the pane to the message. A top-level file that cannot be read or
  // a part that cannot be built is shown in a box naming it and answers FALSE (the send stops);
  // the parts added before it remain in the message.
  static BOOL StoreToMessage(MessageRecord* msg, CAttachList* pane);
  static BOOL StoreGroup(CAttachList* pane, BodyPart* multipart, const CAttachItem* group);

  // ---- opening ----
  static void OpenSelected(CAttachList* pane);
  static void OpenItem(int row, CAttachList* pane);
  static void LaunchFile(HWND owner, LPCSTR path, CAttachList* pane);

  // ---- saving ----
  static void SaveSelected(CAttachList* pane);
  static BOOL SaveItem(CAttachItem* node, LPCSTR directory, CAttachList* pane);
  // 1 saved or skipped, 2 cancel the whole save, 7 not handled here (save it plainly).
  static int SaveEnhancedItem(HWND owner, CAttachItem* node, WORD* asked, WORD* answer, LPCSTR directory);
  static BOOL UudecodeAndSave(CAttachList* pane);

  static WORD IconForType(int type_code) { return AttachIconForType(type_code); }

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  void MarkModified();
  void EraseRows(int first, int end);

  HWND m_frame = nullptr;
  IEDITVIEWFLAGS* m_flags = nullptr;
  CEnvelopeHost* m_envelope = nullptr;
  std::vector<CAttachItem*> m_rows;
};

// ---- choosing the files to attach ----
// Splits the text an open-file dialog with multiple selection leaves in its buffer: the
// directory, then the names (new shell: NUL-separated, ended by two NULs; old shell: blanks).
// Answers 0 with the full paths (one path when the buffer holds a single full name), or -1
// when a name starts beyond position 200 (too many files at a time).
int ParseMultiSelectResult(const char* buffer, size_t size, bool old_shell, std::vector<CString>& paths);

// ---- enhanced attachments: the attachment module's inspection and extraction ----
BOOL RunModuleProcessFile(LPCSTR path, LPSTR* result1, LPSTR* result2, HWND owner);
CString ExtractEnhanced(LPCSTR path, LPSTR* result1, LPCSTR output_name, LPSTR* result2, HWND owner,
                        BOOL delete_source);
void FreeModuleResults(LPSTR* result1, LPSTR* result2);
BOOL MakeCrypTempName(CString& out, LPCSTR extension);
CString GetNameExtension(LPCSTR file_name);
