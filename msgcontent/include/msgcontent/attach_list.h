// The attachment pane's rows and the listing of a message's attachments into them.
//
// The pane shows the attachment tree as rows: top-level nodes, and under an expanded group the
// rows of its children. This class keeps the rows in order and does the row operations the
// builders use; the list window ("QVSizeList") that draws them is put over these rows.
#pragma once

#include <vector>

#include "msgcontent/attach_item.h"
#include "msgcontent/msgcontent.h"

class QV_EXPORT CAttachList {
 public:
  explicit CAttachList(HWND frame = nullptr) : m_frame(frame) {}
  CAttachList(const CAttachList&) = delete;
  CAttachList& operator=(const CAttachList&) = delete;
  virtual ~CAttachList();

  // ---- rows ----
  int GetRowCount() const { return static_cast<int>(m_rows.size()); }
  CAttachItem* GetRow(int row) const;
  int FindRow(const CAttachItem* node) const;
  // Appends the row (the pane owns a top-level node from now on); answers its row.
  int AppendRow(CAttachItem* node);
  int InsertRow(int row, CAttachItem* node);
  // The row directly after the rows of the node's listed subtree.
  int RowAfterSubtree(const CAttachItem* node) const;
  // Lists the group's direct children after it and marks it expanded (icon 106).
  void ExpandGroup(CAttachItem* group);
  // Takes the rows of the group's subtree out and marks it collapsed (icon 105).
  void CollapseGroup(CAttachItem* group);
  // Destroys every top-level node and empties the rows.
  void DeleteAll();
  IEDITVIEWFLAGS* GetFlags() const { return m_flags; }
  void SetFlags(IEDITVIEWFLAGS* flags);
  HWND GetFrame() const { return m_frame; }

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
  // ---- storing into a message ----
  // Adds every attachment of the pane to the message. A top-level file that cannot be read or
  // a part that cannot be built is shown in a box naming it and answers FALSE (the send stops);
  // the parts added before it remain in the message.
  static BOOL StoreToMessage(MessageRecord* msg, CAttachList* pane);
  static BOOL StoreGroup(CAttachList* pane, BodyPart* multipart, const CAttachItem* group);

  static WORD IconForType(int type_code) { return AttachIconForType(type_code); }

 private:
  void MarkModified();

  HWND m_frame;
  IEDITVIEWFLAGS* m_flags = nullptr;
  std::vector<CAttachItem*> m_rows;
};
