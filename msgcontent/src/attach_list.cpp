// The attachment pane's rows and the listing of a message's attachments: which body parts are
// attachments, groups for multipart parts, decoded content kept in the nodes, and the access
// URL of an external body.
#include "msgcontent/attach_list.h"

#include <win/controls.h>
#include <win/user.h>

#include <algorithm>
#include <string>

#include "internal.h"

using msgcontent::detail::equals_nocase;

CAttachList::~CAttachList() {
  DeleteAll();
  SetFlags(nullptr);
}

void CAttachList::SetFlags(IEDITVIEWFLAGS* flags) {
  if (flags) flags->AddRef();
  if (m_flags) m_flags->Release();
  m_flags = flags;
}

// Every change of the rows marks the message modified (flag group 5, bit 0x1).
void CAttachList::MarkModified() {
  if (m_flags) m_flags->SETEDITVIEWFLAG(5, 0x1);
}

CAttachItem* CAttachList::GetRow(int row) const {
  return row >= 0 && row < GetRowCount() ? m_rows[static_cast<size_t>(row)] : nullptr;
}

int CAttachList::FindRow(const CAttachItem* node) const {
  auto it = std::find(m_rows.begin(), m_rows.end(), node);
  return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

int CAttachList::AppendRow(CAttachItem* node) { return InsertRow(GetRowCount(), node); }

int CAttachList::InsertRow(int row, CAttachItem* node) {
  if (!node) return -1;
  row = std::clamp(row, 0, GetRowCount());
  if (m_hWnd && ::SendMessage(m_hWnd, LB_INSERTSTRING, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(node)) < 0)
    return -1;
  m_rows.insert(m_rows.begin() + row, node);
  MarkModified();
  return row;
}

void CAttachList::EraseRows(int first, int end) {
  first = std::max(first, 0);
  end = std::min(end, GetRowCount());
  if (first >= end) return;
  for (int r = end - 1; r >= first; --r)
    if (m_hWnd) ::SendMessage(m_hWnd, LB_DELETESTRING, static_cast<WPARAM>(r), 0);
  m_rows.erase(m_rows.begin() + first, m_rows.begin() + end);
  MarkModified();
}

void CAttachList::DeleteRow(int row) { EraseRows(row, row + 1); }

int CAttachList::RowAfterSubtree(const CAttachItem* node) const {
  int row = FindRow(node);
  if (row < 0) return GetRowCount();
  int next = row + 1;
  while (next < GetRowCount() && CAttachItem::IsDescendantOf(m_rows[static_cast<size_t>(next)], node)) ++next;
  return next;
}

void CAttachList::RemoveSubtreeRows(const CAttachItem* node) {
  int row = FindRow(node);
  if (!node || row < 0) return;
  EraseRows(row, RowAfterSubtree(node));
}

void CAttachList::CollapseRows(CAttachItem* node) {
  if (!node) return;
  int row = FindRow(node);
  if (row >= 0) DeleteRow(row);
  if (node->HasChildren()) node->SetIconId(ATTACH_ICON_FOLDER);
  for (CAttachItem* c = node->GetFirstChild(); c; c = c->GetNextSibling())
    if (FindRow(c) >= 0) CollapseRows(c);
}

void CAttachList::ExpandGroup(CAttachItem* group) {
  int row = FindRow(group);
  if (!group || row < 0 || group->IsExpanded()) return;
  int at = row + 1;
  for (CAttachItem* c = group->GetFirstChild(); c; c = c->GetNextSibling()) InsertRow(at++, c);
  group->SetExpanded(1);
  group->SetIconId(ATTACH_ICON_OPEN_FOLDER);
}

void CAttachList::CollapseGroup(CAttachItem* group) {
  int row = FindRow(group);
  if (!group || row < 0 || !group->IsExpanded()) return;
  int end = RowAfterSubtree(group);
  for (int r = row + 1; r < end; ++r) m_rows[static_cast<size_t>(r)]->SetExpanded(0);
  EraseRows(row + 1, end);
  group->SetExpanded(0);
  group->SetIconId(ATTACH_ICON_FOLDER);
}

void CAttachList::DeleteAll() {
  std::vector<CAttachItem*> top;
  for (CAttachItem* node : m_rows)
    if (!node->GetParent()) top.push_back(node);
  EraseRows(0, GetRowCount());
  // Only the top-level nodes are the pane's; each takes its subtree with it.
  for (CAttachItem* node : top) delete node;
}

BOOL CAttachList::BuildExternalBodyUrl(CString& out, const BodyPart* part) {
  if (!part || part->type != QVTYPE_MESSAGE || !part->subtype || !equals_nocase(part->subtype, "external-body"))
    return FALSE;
  std::string url;
  const char* pieces[][2] = {{"access-type", "://"}, {"site", "/"}, {"directory", "/"}, {"name", ""}};
  for (const auto& [name, after] : pieces) {
    const ParamNode* node = QVFindParameter(name, part->parameters);
    if (node && node->value) url += std::string(node->value) + after;
  }
  out = url.c_str();
  return url.empty() ? FALSE : TRUE;
}

CAttachItem* CAttachList::MakeItemFromPart(const MessageRecord* msg, const BodyPart* part, int16_t level,
                                           CAttachList* pane) {
  int type = part && part->type <= 7 ? part->type : 7;
  const char* subtype = part && part->subtype ? part->subtype : "";
  const char* description = part && part->description ? part->description : "";
  AttachmentData* content = nullptr;
  if (part) {
    if (type == QVTYPE_MESSAGE && equals_nocase(subtype, "external-body"))
      content = MimeDescribeExternalBody(part);
    else
      content = GetAttachmentData(msg, part);
  }
  if (!content || content->status != 0) {
    if (content) {
      QV_FREE(content->data);
      QV_FREE(content);
    }
    // The text is formatted without a length limit, so a long description is shown whole.
    CString format = LoadLibraryString(97);
    std::string text = static_cast<const char*>(format);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, description);
    MessageBoxText(pane ? pane->GetFrame() : nullptr, text.c_str(), 0x30);
    return nullptr;
  }
  auto* node = new CAttachItem(description, IconForType(type), level);
  CString url;
  if (BuildExternalBodyUrl(url, part)) node->SetExternalBodyUrl(url);
  CString location;
  if (MimeGetContentLocation(location, part)) node->SetSourceUrl(location);
  CString name;
  MimeGetPartName(name, part);
  node->SetFromPart(name, kMimeTypeNames[type], subtype, content);
  CAttachItem::LoadOptions(part, node);
  return node;
}

BOOL CAttachList::AddChildPartItem(CAttachItem* parent, const MessageRecord* msg, const BodyPart* part,
                                   CAttachList* pane) {
  if (!parent || !pane) return FALSE;
  CAttachItem* node = MakeItemFromPart(msg, part, static_cast<int16_t>(parent->GetLevel() + 1), pane);
  if (!node) return FALSE;
  CAttachItem* after = CAttachItem::AddChild(node, parent);
  if (parent->IsExpanded())
    pane->InsertRow(pane->RowAfterSubtree(after == parent ? parent : after), node);
  else
    pane->ExpandGroup(parent);
  return TRUE;
}

BOOL CAttachList::AddPartItem(const MessageRecord* msg, const BodyPart* part, CAttachItem* parent,
                              CAttachList* pane) {
  if (parent) return AddChildPartItem(parent, msg, part, pane);
  if (!pane) return FALSE;
  CAttachItem* node = MakeItemFromPart(msg, part, 0, pane);
  if (!node) return FALSE;
  pane->AppendRow(node);
  return TRUE;
}

BOOL CAttachList::AddPartTree(const MessageRecord* msg, const BodyPart* part, CAttachItem* parent,
                              CAttachList* pane) {
  if (!msg || !part || !pane) return FALSE;
  CString location;
  if (MimeGetContentLocation(location, part)) return FALSE;
  const auto* first = static_cast<const BodyPart*>(part->contents);
  if (part->type == QVTYPE_MULTIPART && first) {
    int16_t level = parent ? static_cast<int16_t>(parent->GetLevel() + 1) : 0;
    auto* group = new CAttachItem("", ATTACH_ICON_OPEN_FOLDER, level);
    group->SetType(kMimeTypeNames[QVTYPE_MULTIPART]);
    group->SetSubtype(part->subtype);
    if (!parent) {
      pane->AppendRow(group);
    } else {
      CAttachItem* after = CAttachItem::AddChild(group, parent);
      if (parent->IsExpanded())
        pane->InsertRow(pane->RowAfterSubtree(after == parent ? parent : after), group);
      else
        pane->ExpandGroup(parent);
    }
    // The new group is listed open: its children are shown as they are added.
    group->SetExpanded(1);
    if (!AddPartTree(msg, first, group, pane)) return FALSE;
    for (const BodyPart* p = first->next; p; p = p->next) AddPartTree(msg, p, group, pane);
    return TRUE;
  }
  return AddPartItem(msg, part, parent, pane);
}

BOOL CAttachList::LoadFromMessage(const MessageRecord* msg, CAttachList* pane) {
  if (!msg || !pane) return FALSE;
  const BodyPart* body = msg->body;
  int body_type = body && body->type <= 7 ? body->type : 7;
  if (body_type == QVTYPE_MULTIPART && body->subtype && equals_nocase(body->subtype, "ALTERNATIVE") &&
      (MsgIsMainType(msg, "TEXT") || IsHtmlBody(msg)))
    return TRUE;
  BOOL listed = FALSE;
  if (body && body_type != QVTYPE_MULTIPART) {
    bool base64 = MimeHasEncoding(body, QVENC_BASE64);
    bool other = !MsgIsMainSubtype(msg, "PLAIN") && !MsgIsMainSubtype(msg, "HTML");
    bool shown_picture = EvFlag(pane->GetFlags(), 0, 0x1) && EvFlag(pane->GetFlags(), 0, 0x10) &&
                         MsgIsMainType(msg, "IMAGE") && !MsgIsMainSubtype(msg, "PLAIN");
    if ((base64 || other) && !shown_picture) {
      DWORD n = 0;
      char* text = MsgGetBodyText(msg, &n, FALSE);
      if (!text) return FALSE;
      CString name;
      MimeGetPartName(name, body);
      const char* subject = msg->envelope && msg->envelope->subject ? msg->envelope->subject : "";
      BodyPart* part = MimeMakePart(subject, name, text, n, body_type, body->subtype);
      if (!part) {
        QV_FREE(text);
        return FALSE;
      }
      part->encoding = body->encoding;
      QV_FREE(text);
      // The built part has no raw text of its own: it is decoded as a message of its own.
      MessageRecord single = {};
      single.body = part;
      listed = AddPartItem(&single, part, nullptr, pane);
      QVFreeBody(part);
    }
  }
  const BodyPart* first = QVFirstAttachment(msg);
  if (!first) return listed;
  const BodyPart* main = MsgGetMainPart(msg);
  bool main_text = main && main->type == QVTYPE_TEXT;
  if (MimeHasEncoding(first, QVENC_BASE64) || (!main_text && !IsHtmlBody(msg)))
    listed = AddPartTree(msg, first, nullptr, pane) || listed;
  for (const BodyPart* p = QVNextAttachment(first); p; p = QVNextAttachment(p))
    listed = AddPartTree(msg, p, nullptr, pane) || listed;
  return listed;
}

BOOL CAttachList::Reload(BOOL reload, const MessageRecord* msg, IEDITVIEWFLAGS* flags, CAttachList* pane) {
  if (!pane) return FALSE;
  if (flags) pane->SetFlags(flags);
  if (!reload) return FALSE;
  pane->DeleteAll();
  return LoadFromMessage(msg, pane);
}

namespace {

BOOL report_store_failure(CAttachList* pane, const char* what) {
  std::string text = std::string(LoadLibraryString(98)) + what;
  MessageBoxText(pane ? pane->GetFrame() : nullptr, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
  return FALSE;
}

// Adds the part to the message's body; a part the message cannot take is released.
bool add_part(MessageRecord* msg, BodyPart* part, BOOL keep, BOOL seven_bit) {
  if (MsgAddPart(msg, part, keep, seven_bit)) return true;
  QVFreeBody(part);
  return false;
}

}  // namespace

BOOL CAttachList::StoreGroup(CAttachList* pane, BodyPart* multipart, const CAttachItem* group) {
  if (!multipart || !group) return FALSE;
  for (const CAttachItem* child = group->GetFirstChild(); child; child = child->GetNextSibling()) {
    BodyPart* part = nullptr;
    if (child->HasChildren()) {
      part = MimeNewMixedPart();
      if (!part) return report_store_failure(pane, child->GetDescription());
      MimeAppendPart(multipart, part);
      if (!StoreGroup(pane, part, child)) return FALSE;
      continue;
    }
    if (const AttachmentData* content = child->GetPart()) {
      part = MimeMakePart(child->GetDescription(), child->GetPath(), content->data, content->length,
                          MimeTypeCodeFromName(child->GetTypeText()), child->GetSubtypeText());
    } else {
      part = MimeMakePartFromFile(child->GetPath());
    }
    if (!part) return report_store_failure(pane, child->GetPath());
    MimeAppendPart(multipart, part);
  }
  return TRUE;
}

BOOL CAttachList::StoreToMessage(MessageRecord* msg, CAttachList* pane) {
  if (!msg || !pane) return FALSE;
  int count = pane->GetRowCount();
  BOOL keep = EvFlag(pane->GetFlags(), 3, 0x00100000) ? TRUE : FALSE;
  BOOL seven_bit = EvFlag(pane->GetFlags(), 3, 0x00080000) ? TRUE : FALSE;
  for (int row = 0; row < count; ++row) {
    const CAttachItem* node = pane->GetRow(row);
    if (!node) break;
    if (node->GetLevel() != 0) continue;
    if (node->HasChildren()) {
      BodyPart* group = MimeNewMixedPart();
      if (!group || !add_part(msg, group, keep, seven_bit)) return report_store_failure(pane, node->GetDescription());
      if (!StoreGroup(pane, group, node)) return FALSE;
      continue;
    }
    char* buffer = nullptr;
    const char* data = nullptr;
    DWORD length = 0;
    if (const AttachmentData* content = node->GetPart()) {
      data = content->data;
      length = content->length;
    } else {
      if (!ReadFileToBuffer(&buffer, &length, node->GetPath())) return report_store_failure(pane, node->GetPath());
      data = buffer;
    }
    BodyPart* part = MimeMakePart(node->GetDescription(), node->GetFileName(), data, length,
                                  MimeTypeCodeFromName(node->GetTypeText()), node->GetSubtypeText());
    QV_FREE(buffer);
    if (!part) return report_store_failure(pane, node->GetFileName());
    CAttachItem::SaveOptions(part, node);
    if (!add_part(msg, part, keep, seven_bit)) return report_store_failure(pane, node->GetFileName());
  }
  return TRUE;
}
