// The compose view: creation around the compose envelope, loading, the compose commands with
// their update handlers, dropped files, the uuencoded insertion, drafts and templates through
// the host, the routing slip and the text-version option. Send is in edit_vw_send.cpp.
#include "msgwindows/edit_vw.h"

#include <afxdlgs.h>
#include <qvrouting.h>
#include <win/kernel.h>
#include <win/shellapi.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "msgcontent/attach_list.h"
#include "msgcontent/msgcontent.h"
#include "msgcontent/recipient_list.h"
#include "msgwindows/edit_dialog.h"
#include "msgwindows/header_ops.h"
#include "msgwindows/pane_divider.h"

namespace {

constexpr UINT kUuencodeTitle = 53;
constexpr UINT kMultipartQuestion = 87;
constexpr UINT kTextVersionKey = ID_EV_INCLUDE_TEXT_VERSION;
constexpr UINT kAddRoutingSlip = 62, kEditRoutingSlip = 63;
constexpr UINT kSaveAsDraft = 64, kUpdateDraft = 65, kSaveAsTemplate = 66, kUpdateTemplate = 67;
constexpr UINT kDroppedPathSize = 257;  // paths up to 256 characters

// The HTML formatting commands: passed to the envelope, where they do nothing. The first list
// also has an update handler that disables them; the second has none (33335 and 33347) or one
// that does nothing (the combo notifications 345 and 1221); 1223 has only an update handler.
const UINT kHtmlFormatDisabled[] = {
    1219,  32828, 32829, 33303, 33331, 33327, 32830, 32831, 32824, 32825, 33304, 32789, 32790, 32791,
    1217,  1218,  32822, 33311, 33326, 32823, 33336, 33312, 33338, 33329, 33313, 32821, 33315, 33314,
    33345, 33343, 33344, 32808, 33346, 362,   363,   364,   365,   366,   367,   33366, 33353, 33354,
    33355, 33356, 33357, 33358, 33359, 33360, 33361, 33362, 33363, 33364, 33365, 33367,
};
const UINT kHtmlFormatUnchecked[] = {33335, 33347, 345, 1221};
constexpr UINT kFontColourItem = 1223;

template <size_t N>
bool listed(const UINT (&ids)[N], UINT id) {
  return std::find(std::begin(ids), std::end(ids), id) != std::end(ids);
}

CRecipientList* recipient_list_of(CEditDialog* envelope) {
  if (!envelope || !envelope->m_hWnd) return nullptr;
  return dynamic_cast<CRecipientList*>(CWnd::FromHandlePermanent(::GetDlgItem(envelope->m_hWnd, IDC_ENV_RECIPIENTS)));
}

int routing_entry_index(CRecipientList* list) {
  for (int i = 0; list && i < list->GetCount(); ++i) {
    RecipientEntry* entry = list->EntryAt(i);
    if (entry && entry->kind == kRecipientRouting) return i;
  }
  return -1;
}

}  // namespace

IMPLEMENT_DYNCREATE(CEditVw, CViewBase)

BEGIN_MESSAGE_MAP(CEditVw, CViewBase)
  ON_COMMAND(ID_EV_SEND, OnSend)
  ON_COMMAND(ID_EV_SEND_ARTICLE, OnSend)
  ON_UPDATE_COMMAND_UI(ID_EV_SEND, OnUpdateSend)
  ON_UPDATE_COMMAND_UI(ID_EV_SEND_ARTICLE, OnUpdateSend)
  ON_COMMAND(ID_EV_ADD_ATTACHMENTS, OnAddAttachments)
  ON_COMMAND(ID_EV_DELETE_ATTACHMENTS, OnDeleteAttachments)
  ON_UPDATE_COMMAND_UI(ID_EV_DELETE_ATTACHMENTS, OnUpdateAttachmentsPresent)
  ON_COMMAND(ID_EV_MODIFY_ATTACHMENTS, OnModifyAttachments)
  ON_UPDATE_COMMAND_UI(ID_EV_MODIFY_ATTACHMENTS, OnUpdateAttachmentsPresent)
  ON_COMMAND(ID_EV_INSERT_SIGNATURE, OnInsertSignature)
  ON_UPDATE_COMMAND_UI(ID_EV_INSERT_SIGNATURE, OnUpdateInsertSignature)
  ON_COMMAND(ID_EV_INSERT_FILE, OnInsertFile)
  ON_UPDATE_COMMAND_UI(ID_EV_INSERT_FILE, OnUpdateTextMode)
  ON_COMMAND(ID_EV_IMPORT_FILE, OnImportFile)
  ON_UPDATE_COMMAND_UI(ID_EV_IMPORT_FILE, OnUpdateImportFile)
  ON_COMMAND(ID_EV_INSERT_UUENCODED, OnInsertUuencoded)
  ON_UPDATE_COMMAND_UI(ID_EV_INSERT_UUENCODED, OnUpdateInsertUuencoded)
  ON_COMMAND(ID_EV_INSERT_ORIGINAL, OnInsertOriginal)
  ON_UPDATE_COMMAND_UI(ID_EV_INSERT_ORIGINAL, OnUpdateInsertOriginal)
  ON_COMMAND(ID_EV_INCLUDE_INDENTED, OnIncludeIndented)
  ON_UPDATE_COMMAND_UI(ID_EV_INCLUDE_INDENTED, OnUpdateIncludeOriginal)
  ON_COMMAND(ID_EV_INCLUDE_BRACKETED, OnIncludeBracketed)
  ON_UPDATE_COMMAND_UI(ID_EV_INCLUDE_BRACKETED, OnUpdateIncludeOriginal)
  ON_COMMAND_RANGE(ID_EV_SMILEY_HAPPY, ID_EV_SMILEY_WINK, OnSmiley)
  ON_UPDATE_COMMAND_UI_RANGE(ID_EV_SMILEY_HAPPY, ID_EV_SMILEY_WINK, OnUpdateSmiley)
  ON_COMMAND(ID_EV_SPELLING, OnSpelling)
  ON_UPDATE_COMMAND_UI(ID_EV_SPELLING, OnUpdateTextMode)
  ON_COMMAND(ID_EV_FILL_PARAGRAPH, OnFillParagraph)
  ON_UPDATE_COMMAND_UI(ID_EV_FILL_PARAGRAPH, OnUpdateTextMode)
  ON_COMMAND(ID_EV_SAVE_DRAFT, OnSaveDraft)
  ON_UPDATE_COMMAND_UI(ID_EV_SAVE_DRAFT, OnUpdateSaveDraft)
  ON_COMMAND(ID_EV_SAVE_TEMPLATE, OnSaveTemplate)
  ON_UPDATE_COMMAND_UI(ID_EV_SAVE_TEMPLATE, OnUpdateSaveTemplate)
  ON_COMMAND(ID_EV_ROUTE, OnRoute)
  ON_UPDATE_COMMAND_UI(ID_EV_ROUTE, OnUpdateRoute)
  ON_COMMAND(ID_EV_INCLUDE_IMAGES, OnIncludeImages)
  ON_UPDATE_COMMAND_UI(ID_EV_INCLUDE_IMAGES, OnUpdateIncludeImages)
  ON_COMMAND(ID_EV_INCLUDE_TEXT_VERSION, OnIncludeTextVersion)
  ON_UPDATE_COMMAND_UI(ID_EV_INCLUDE_TEXT_VERSION, OnUpdateIncludeTextVersion)
  ON_COMMAND(ID_EV_HTML_MODE, OnEditingMode)
  ON_COMMAND(ID_EV_HTML_MODE2, OnEditingMode)
  ON_UPDATE_COMMAND_UI(ID_EV_HTML_MODE, OnUpdateHtmlMode)
  ON_COMMAND(ID_EV_TEXT_MODE, OnEditingMode)
  ON_COMMAND(ID_EV_TEXT_MODE2, OnEditingMode)
  ON_UPDATE_COMMAND_UI(ID_EV_TEXT_MODE, OnUpdateTextModeRadio)
  ON_UPDATE_COMMAND_UI_RANGE(3500, 3548, OnUpdateModuleItem)
  ON_MESSAGE(WM_DROPFILES, OnDropFiles)
  ON_WM_DESTROY()
END_MESSAGE_MAP()

CEditVw::CEditVw() = default;
CEditVw::~CEditVw() = default;


BOOL CEditVw::Create(LPCSTR class_name, LPCSTR window_name, DWORD style, const RECT& rect, CWnd* parent, UINT id,
                     CCreateContext* context) {
  if (!CViewBase::Create(class_name, window_name, style, rect, parent, id, context)) return FALSE;
  // The view base made the divider with the attachment list below; the envelope goes above.
  auto* envelope = new (std::nothrow) CEditDialog(this, m_pMessage, m_pBasic, m_pFlags);
  if (envelope) {
    SetEnvelope(envelope);
    if (!envelope->GetPaneWindow()) {
      // The pane never got a window, so nothing else will delete it.
      SetEnvelope(nullptr);
      delete envelope;
    }
  }
  if (!m_pPaneDivider || !m_pPaneDivider->m_hWnd) return FALSE;
  if (m_pAttachList && m_pEnvelope) m_pAttachList->SetEnvelope(GetEditDialog());
  ::DragAcceptFiles(m_hWnd, TRUE);
  return TRUE;
}

// The envelope window goes with the view; the attachment list forgets it first, and a Send
// still running learns that the view is gone.
void CEditVw::OnDestroy() {
  NoteDestroyedWhileSending();
  if (m_pAttachList) m_pAttachList->SetEnvelope(nullptr);
  CViewBase::OnDestroy();
}

CEditDialog* CEditVw::GetEditDialog() const { return dynamic_cast<CEditDialog*>(m_pEnvelope); }

HWND CEditVw::FrameHandle() {
  CFrameWnd* frame = GetParentFrame();
  return frame ? frame->m_hWnd : nullptr;
}

BOOL CEditVw::TextMode() { return !(m_pEnvelope && m_pEnvelope->IsHtmlPaneActive()); }

void CEditVw::OnInitialUpdate() {
  CViewBase::OnInitialUpdate();
  CEditDialog* envelope = GetEditDialog();
  if (IsFlag(0, 0x100)) {
    // With 0x400 the envelope's body already shows the document itself.
    if (!IsFlag(0, 0x400)) {
      LPCSTR document = EvGetTextProperty(m_pBasic, 14);
      if (document && *document && m_pAttachList && CAttachList::AttachFileWithDialog(document, m_pAttachList))
        OpenAttachmentPane();
    }
  } else if ((IsFlag(0, 0x20) || (IsFlag(0, 0x40) && IsFlag(3, 0x4))) && envelope && m_pOriginalMessage) {
    envelope->InsertOriginal(m_pOriginalMessage);
  }
  if (IsFlag(3, 0x800)) OnInsertSignature();
  if (envelope) {
    envelope->ClearEditorModified();
    envelope->SetEditorCaret(0, 0, TRUE, FALSE);
    // The envelope puts the focus on the field for the kind of message.
    if (CWnd* pane = envelope->GetPaneWindow()) pane->SetFocus();
  }
  if (m_pFlags && ReadSettingsChoice(kTextVersionKey)) m_pFlags->SETEDITVIEWFLAG(4, 0x2);
}

void CEditVw::CommitEdits() {
  // A message being sent is in the hands of the host or the Outbox already.
  if (!IsSending()) BuildMessage(0);
  CViewBase::CommitEdits();
}

void CEditVw::OpenAttachmentPane() {
  if (!m_pPaneDivider || !m_pPaneDivider->m_hWnd || !m_pPaneDivider->IsPaneHidden(1)) return;
  ShowAttachmentPane();
}

// ---- attachments and dropped files ----

void CEditVw::OnAddAttachments() {
  if (m_pAttachList && CAttachList::OnAttachFile(m_pAttachList)) OpenAttachmentPane();
}

void CEditVw::OnDeleteAttachments() {
  if (!m_pAttachList) return;
  if (CAttachList::DeleteSelected(m_pAttachList) && m_pAttachList->GetRowCount() == 0 && m_pPaneDivider &&
      m_pPaneDivider->m_hWnd)
    m_pPaneDivider->SetPaneHidden(1, TRUE);
}

void CEditVw::OnModifyAttachments() {
  if (m_pAttachList) CAttachList::EditSelected(m_pAttachList);
}

void CEditVw::OnUpdateAttachmentsPresent(CCmdUI* ui) { ui->Enable(m_pAttachList && m_pAttachList->GetRowCount() > 0); }

LRESULT CEditVw::OnDropFiles(WPARAM wparam, LPARAM) {
  auto drop = reinterpret_cast<HDROP>(wparam);
  if (m_pAttachList) {
    HWND frame = FrameHandle();
    if (frame) ::SetActiveWindow(frame);
    UINT count = ::DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
    BOOL multipart = count > 1 && MessageBoxById(frame, kMultipartQuestion, MB_YESNO | MB_ICONINFORMATION) == IDYES;
    BOOL attached = FALSE;
    char path[kDroppedPathSize];
    // A name longer than the buffer is not cut to a shorter one, which could name another
    // file: it counts as a file that could not be attached.
    auto name_of = [&](UINT i) {
      path[0] = '\0';
      if (::DragQueryFile(drop, i, nullptr, 0) >= sizeof path) return FALSE;
      ::DragQueryFile(drop, i, path, sizeof path);
      return TRUE;
    };
    if (multipart) {
      if (CAttachItem* group = CAttachList::AddMultipartGroup(m_pAttachList)) {
        attached = TRUE;
        for (UINT i = 0; i < count; ++i) {
          if (!name_of(i) || !CAttachList::AddFile(group, path, m_pAttachList)) {
            attached = FALSE;
            break;
          }
        }
      }
    } else {
      for (UINT i = 0; i < count; ++i)
        if (name_of(i) && CAttachList::AttachFileWithDialog(path, m_pAttachList)) attached = TRUE;
    }
    if (attached) OpenAttachmentPane();
  }
  ::DragFinish(drop);
  return 0;
}

// ---- body insertions ----

void CEditVw::OnInsertSignature() {
  LPCSTR path = EvGetTextProperty(m_pBasic, EVPROP_SIGNATURE);
  if (CEditDialog* envelope = GetEditDialog(); envelope && path) envelope->InsertSignature(path);
}

void CEditVw::OnUpdateInsertSignature(CCmdUI* ui) { ui->Enable(EvGetTextProperty(m_pBasic, EVPROP_SIGNATURE) != nullptr); }

void CEditVw::OnInsertFile() {
  if (CEditDialog* envelope = GetEditDialog()) envelope->InsertTextFile(nullptr);
}

void CEditVw::OnUpdateTextMode(CCmdUI* ui) { ui->Enable(TextMode()); }

void CEditVw::OnInsertUuencoded() {
  CFileDialog dialog(TRUE, nullptr, nullptr, OFN_HIDEREADONLY, "All Files (*.*) | *.*||", GetParentFrame());
  CString title = LoadLibraryString(kUuencodeTitle);
  dialog.m_ofn.lpstrTitle = title;
  DisableTaskWindows();
  int answer = dialog.DoModal();
  EnableTaskWindows();
  if (answer == IDOK && !dialog.GetPathName().IsEmpty()) InsertUuencodedFile(dialog.GetPathName());
}

BOOL CEditVw::InsertUuencodedFile(LPCSTR path) {
  char temp[260] = "";
  if (!path || !*path || ::GetTempFileName(GetTempDrive(0), "~tmp", 0, temp) == 0) return FALSE;
  BOOL inserted = FALSE;
  CEditDialog* envelope = GetEditDialog();
  if (UuencodeFile(path, temp) == 0 && envelope) inserted = envelope->InsertTextFile(temp) != 0;
  OFSTRUCT of{};
  ::OpenFile(temp, &of, OF_DELETE);
  return inserted;
}

void CEditVw::OnUpdateInsertUuencoded(CCmdUI* ui) { ui->Enable(!IsFlag(0, 0x100) && !IsFlag(3, 0x02000000)); }

void CEditVw::OnInsertOriginal() {
  if (CEditDialog* envelope = GetEditDialog(); envelope && m_pOriginalMessage) envelope->InsertOriginal(m_pOriginalMessage);
}

void CEditVw::OnUpdateInsertOriginal(CCmdUI* ui) { ui->Enable(m_pOriginalMessage != nullptr); }

void CEditVw::OnIncludeIndented() {
  if (m_pFlags) m_pFlags->SETEDITVIEWFLAG(3, 0xC);
  OnInsertOriginal();
}

void CEditVw::OnIncludeBracketed() {
  if (m_pFlags) {
    m_pFlags->CLEAREDITVIEWFLAG(3, 0x8);
    m_pFlags->SETEDITVIEWFLAG(3, 0x4);
  }
  OnInsertOriginal();
}

void CEditVw::OnUpdateIncludeOriginal(CCmdUI* ui) { ui->Enable(m_pOriginalMessage != nullptr && TextMode()); }

void CEditVw::OnSmiley(UINT id) {
  if (CEditDialog* envelope = GetEditDialog()) envelope->InsertSmiley(id);
}

void CEditVw::OnUpdateSmiley(CCmdUI* ui) { ui->Enable(!IsFlag(0, 0x100)); }

void CEditVw::OnSpelling() {
  if (CEditDialog* envelope = GetEditDialog()) envelope->CheckSpelling();
}

void CEditVw::OnFillParagraph() {
  if (CEditDialog* envelope = GetEditDialog()) envelope->FillParagraph();
}

// ---- drafts and templates ----

void CEditVw::SaveThroughHost(BOOL as_template) {
  BuildMessage(0);
  auto* save = EvQueryInterface<IEDITVIEWSAVE>(m_pBasic, IID_IEDITVIEWSAVE);
  if (!save) return;
  HRESULT result = as_template ? save->ONSAVETEMPLATE(1) : save->ONSAVEDRAFT(1);
  if (result == S_OK && m_pFlags) m_pFlags->SETEDITVIEWFLAG(3, as_template ? 0x02000000 : 0x01000000);
  save->Release();
  if (CEditDialog* envelope = GetEditDialog()) envelope->ClearEditorModified();
}

// The draft and template items: disabled in the window of an attached message; otherwise
// "Update" once saved that way, and disabled in a document send or once saved the other way.
void CEditVw::UpdateSaveItem(CCmdUI* ui, DWORD saved, DWORD saved_other, UINT update_text, UINT save_text) {
  if (IsFlag(0, 0x80000000)) {
    ui->Enable(FALSE);
    return;
  }
  ui->SetText(LoadLibraryString(IsFlag(3, saved) ? update_text : save_text));
  ui->Enable(!IsFlag(0, 0x100) && !IsFlag(3, saved_other));
}

void CEditVw::OnUpdateSaveDraft(CCmdUI* ui) { UpdateSaveItem(ui, 0x01000000, 0x02000000, kUpdateDraft, kSaveAsDraft); }

void CEditVw::OnUpdateSaveTemplate(CCmdUI* ui) {
  UpdateSaveItem(ui, 0x02000000, 0x01000000, kUpdateTemplate, kSaveAsTemplate);
}

// ---- routing slip ----

void CEditVw::OnRoute() {
  auto* route = EvQueryInterface<IEDITVIEWROUTE>(m_pBasic, IID_IEDITVIEWROUTE);
  if (!route) {
    CString title;
    HWND frame = FrameHandle();
    if (CFrameWnd* f = GetParentFrame()) f->GetWindowText(title);
    QVSLIPINFO* slip = QVSLIPADDROUTINGSLIP(m_hSlipRegistration, m_pRoutingSlip, title, frame);
    if (m_pRoutingSlip && m_pRoutingSlip != slip) QVSLIPFREE(m_pRoutingSlip);
    m_pRoutingSlip = slip;
    m_bHasRoutingSlip = slip != nullptr;
  } else {
    DisableTaskWindows();
    HRESULT result = route->ONROUTE(0);
    EnableTaskWindows();
    m_bHasRoutingSlip = result == 1;
    route->Release();
  }
  ShowRoutingEntry(m_bHasRoutingSlip);
}

int CEditVw::FreeRoutingSlip() {
  m_bHasRoutingSlip = FALSE;
  return CViewBase::FreeRoutingSlip();
}

void CEditVw::ShowRoutingEntry(BOOL present) {
  CRecipientList* list = recipient_list_of(GetEditDialog());
  if (!list) return;
  int index = routing_entry_index(list);
  if (present) {
    // One line stands for the slip however often it is edited.
    if (index < 0) list->AddRoutingEntry();
    return;
  }
  if (index < 0) return;
  // The list removes its routing line through its own deletion of the selected lines.
  list->SetSel(-1, FALSE);
  list->SetSel(index, TRUE);
  list->DeleteSelected(FALSE);
}

void CEditVw::OnUpdateRoute(CCmdUI* ui) {
  ui->SetText(LoadLibraryString(m_bHasRoutingSlip ? kEditRoutingSlip : kAddRoutingSlip));
  auto* route = EvQueryInterface<IEDITVIEWROUTE>(m_pBasic, IID_IEDITVIEWROUTE);
  if (!route) {
    ui->Enable(!IsFlag(0, 0x100));
    return;
  }
  ui->Enable(route->ONROUTE(1) == 1);
  route->Release();
}

// ---- HTML options ----

void CEditVw::OnIncludeImages() {
  if (!m_pFlags) return;
  EvSetFlag(m_pFlags, 4, 0x1, !IsFlag(4, 0x1));
}

void CEditVw::OnUpdateIncludeImages(CCmdUI* ui) {
  ui->Enable(!TextMode());
  ui->SetCheck(IsFlag(4, 0x1) ? 1 : 0);
}

void CEditVw::OnIncludeTextVersion() {
  if (!m_pFlags) return;
  BOOL now_set = !IsFlag(4, 0x2);
  EvSetFlag(m_pFlags, 4, 0x2, now_set);
  // Without a configuration file the choice holds for this message only.
  OfferSettingsDefault(FrameHandle(), kTextVersionKey, now_set);
}

void CEditVw::OnUpdateIncludeTextVersion(CCmdUI* ui) {
  ui->Enable(!TextMode());
  ui->SetCheck(IsFlag(4, 0x2) ? 1 : 0);
}

void CEditVw::OnUpdateHtmlMode(CCmdUI* ui) { ui->SetRadio(IsFlag(0, 0x200)); }

void CEditVw::OnUpdateTextModeRadio(CCmdUI* ui) { ui->SetRadio(!IsFlag(0, 0x200)); }

void CEditVw::OnHtmlFormatCommand(UINT id) {
  if (CEditDialog* envelope = GetEditDialog()) envelope->OnHtmlFormatCommand(id);
}

void CEditVw::OnUpdateHtmlFormatCommand(CCmdUI* ui) {
  CEditDialog* envelope = GetEditDialog();
  ui->Enable(envelope && envelope->IsHtmlFormatCommandEnabled(ui->m_nID));
}

void CEditVw::OnUpdateModuleItem(CCmdUI* ui) {
  if (IsFlag(0, 0x1))
    ui->Enable(!IsFlag(0, 0x10));
  else
    ui->Enable(!IsFlag(0, 0x200));
}

BOOL CEditVw::OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* info) {
  bool disabled = listed(kHtmlFormatDisabled, id);
  bool unchecked = listed(kHtmlFormatUnchecked, id);
  if (code == static_cast<int>(CN_UPDATE_COMMAND_UI) && extra) {
    auto* ui = static_cast<CCmdUI*>(extra);
    if (disabled || id == kFontColourItem) {
      OnUpdateHtmlFormatCommand(ui);
      return TRUE;
    }
    if (unchecked && (id == 345 || id == 1221)) {
      OnUpdateNothing(ui);
      return TRUE;
    }
  } else if (disabled || unchecked) {
    if (info) {
      info->pTarget = this;
      info->pmf = nullptr;
    } else {
      OnHtmlFormatCommand(id);
    }
    return TRUE;
  }
  return CViewBase::OnCmdMsg(id, code, extra, info);
}

// The compose frame makes this view (frame_windows.cpp asks for it by this name).
CRuntimeClass* ComposeViewRuntimeClass() { return RUNTIME_CLASS(CEditVw); }
