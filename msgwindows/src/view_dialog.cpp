// The view envelope.
#include "msgwindows/view_dialog.h"

#include <msgcontent/msgcontent.h>
#include <msgcontent/recipient_list.h>
#include <htmlview/w3view.h>
#include <qvcontacts.h>
#include <retrieval/qvstring.h>
#include <afxdlgs.h>
#include <qvpicons.h>
#include <win/commdlg.h>
#include <win/gdi.h>
#include <win/kernel.h>
#include <win/user.h>

#include <cstring>
#include <string>
#include <vector>

#include "msgwindows/cur_editor.h"
#include "msgwindows/discussion_menu.h"
#include "msgwindows/header_ops.h"
#include "msgwindows/host_interfaces.h"
#include "msgwindows/html_notify.h"
#include "msgwindows/pane_layout.h"
#include "msgwindows/picon_face.h"
#include "msgwindows/picon_lookup.h"
#include "msgwindows/plain_file_name.h"
#include "msgcontent/attach_save.h"
#include "msgcontent/services.h"

namespace {

const char kSection[] = "EditView";
const char kCollapseKey[] = "CollapseEnvelope";

using pane::flag;

void copy_flag(IEDITVIEWFLAGS* f, WORD from_group, DWORD from_bit, WORD to_group, DWORD to_bit) {
  if (flag(f, from_group, from_bit))
    f->SETEDITVIEWFLAG(to_group, to_bit);
  else
    f->CLEAREDITVIEWFLAG(to_group, to_bit);
}

using pane::child_rect;

// The controls a collapsed envelope hides.
const UINT kHiddenWhenCollapsed[] = {505, 516, 1010, 1037, 1048, 1032, 1045, 1165, 1096, 1017, 1043, 1021, 1022};

}  // namespace

CViewDialog::CViewDialog(CWnd* parent, MessageRecord* msg, IEDITVIEWBASIC* host, IEDITVIEWFLAGS* flags)
    : CDialogBase(parent, msg, host, flags) {
  m_template_id = flag(m_flags, 0, 0x8) ? IDD_VIEW_ARTICLE : IDD_VIEW_MAIL;
}

BOOL CViewDialog::CreatePane(CWnd* parent) {
  m_hResourceCaller = GetLibraryInstance();
  return Create(m_template_id, parent);
}

BOOL CViewDialog::OnInitDialog() {
  if (!CDialogBase::OnInitDialog()) return FALSE;
  // Each button takes its pictures from its caption: STOPU, STOPD ... NEXTX, UPU, UPD.
  HINSTANCE resources = GetLibraryInstance();
  m_btnStop.AutoLoadIn(resources, IDC_ENV_STOP, this);
  m_btnPrev.AutoLoadIn(resources, IDC_ENV_PREV, this);
  m_btnNext.AutoLoadIn(resources, IDC_ENV_NEXT, this);
  m_btnCollapse.AutoLoadIn(resources, IDC_ENV_COLLAPSE, this);
  if (CWnd* value = Control(IDC_ENV_PRIORITY_VALUE)) m_hwndPriority = value->m_hWnd;
  if (CWnd* history = Control(IDC_ENV_HISTORY))
    if (HWND edit = ::GetWindow(history->m_hWnd, GW_CHILD)) m_historyEdit.SubclassWindow(edit);
  if (flag(m_flags, 1, 0x20)) m_btnCollapse.ShowImages(TRUE, FALSE);
  AddModuleMenuItems();
  return TRUE;
}

// The message-processor modules' items for read windows in the frame's fourth menu.
void CViewDialog::AddModuleMenuItems() {
  WORD position = 0;
  if (flag(m_flags, 0, 0x4))
    position = 9;
  else if (flag(m_flags, 0, 0x8))
    position = 12;
  else
    return;
  InsertModuleMenuItems(2, position, false);
}

void CViewDialog::PlaceDiscussionItem() {
  CWnd* frame = ParentFrame();
  HMENU bar = frame && frame != this ? ::GetMenu(frame->m_hWnd) : nullptr;
  HMENU view = bar ? ::GetSubMenu(bar, 2) : nullptr;
  if (!view) return;
  ::DeleteMenu(view, 7, MF_BYPOSITION);
  CString title = LoadLibraryString(395);
  // The menu bar takes the built menu itself; its commands reach the frame's discussion
  // button, built from the same message with the same ids.
  CDiscussionMenu links(m_host, frame);
  HMENU popup = links.Build(m_message) && links.GetCount() > 0 ? links.Detach() : nullptr;
  if (popup)
    ::InsertMenu(view, 7, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), title);
  else
    ::InsertMenu(view, 7, MF_BYPOSITION | MF_STRING | MF_GRAYED, kDiscussionCommand, title);
  ::DrawMenuBar(frame->m_hWnd);
}

BOOL CCollapseButton::ShowImages(BOOL collapsed, BOOL lit) {
  std::string base = collapsed ? "DOWN" : "UP";
  std::string up = base + "U" + (lit ? "1" : ""), down = base + "D" + (lit ? "1" : "");
  if (up == m_images && m_bitmap.m_hObject) return TRUE;
  if (!LoadBitmapsIn(GetLibraryInstance(), up.c_str(), down.c_str(), down.c_str(), nullptr)) return FALSE;
  lstrcpyn(m_images, up.c_str(), sizeof m_images);
  return TRUE;
}

void CCollapseButton::OnMouseMove(UINT keys, POINT point) {
  HWND top = m_hWnd;
  while (HWND parent = ::GetParent(top)) top = parent;
  if (::GetActiveWindow() != top) return;
  HWND envelope = ::GetParent(m_hWnd);
  RECT client{};
  GetClientRect(&client);
  ::SetCapture(m_hWnd);
  if (::PtInRect(&client, point)) {
    ShowImages(m_bCollapsed, TRUE);
    Invalidate(TRUE);
    if (!(keys & MK_LBUTTON) && m_bTracking) {
      if (envelope) ::SetFocus(envelope);
      m_bTracking = 0;
    }
  } else {
    ShowImages(m_bCollapsed, FALSE);
    ::ReleaseCapture();
    Invalidate(TRUE);
    if (envelope) ::SetFocus(envelope);
  }
  m_bTracking = (keys & MK_LBUTTON) ? 1 : 0;
}

LRESULT CCollapseButton::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_MOUSEMOVE) {
    POINT point{static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam))};
    OnMouseMove(static_cast<UINT>(wparam), point);
  }
  return CBitmapButton::WindowProc(message, wparam, lparam);
}

LRESULT CHistoryEdit::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_KEYUP) {
    HWND combo = ::GetParent(m_hWnd);
    HWND envelope = combo ? ::GetParent(combo) : nullptr;
    if (envelope) {
      ::SetDlgItemText(envelope, IDC_ENV_HISTORY_LABEL, LoadLibraryString(wparam == VK_RETURN ? 8 : 7));
      if (wparam == VK_RETURN) {
        ::SendMessage(envelope, WM_QV_GOTO_TYPED_URL, 0, 0);
        return 0;
      }
    }
  }
  return CWnd::WindowProc(message, wparam, lparam);
}

LRESULT CViewDialog::OnGoToTypedUrl() {
  CWnd* combo = Control(IDC_ENV_HISTORY);
  if (!combo) return 1;
  char typed[1024] = "", first[1024] = "";
  combo->GetWindowText(typed, sizeof typed);
  if (combo->SendMessage(CB_GETCOUNT, 0, 0) > 0)
    combo->SendMessage(CB_GETLBTEXT, 0, reinterpret_cast<LPARAM>(first));
  if (strcmp(typed, first) != 0 && m_html_view) m_html_view->REQUESTDOC(CQVSTRING(typed));
  return 1;
}

void CViewDialog::OnHistorySelChange() {
  CWnd* combo = Control(IDC_ENV_HISTORY);
  if (!combo || !combo->IsWindowVisible() || combo->SendMessage(CB_GETCOUNT, 0, 0) <= 0) return;
  LRESULT selected = combo->SendMessage(CB_GETCURSEL, 0, 0);
  if (selected == CB_ERR) return;
  char text[1024] = "";
  combo->SendMessage(CB_GETLBTEXT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(text));
  if (m_html_view) m_html_view->REQUESTDOC(CQVSTRING(text));
}

void CViewDialog::OnStop() {
  CNOTIFY* notify = Notify();
  if (!m_html_view || !notify || !notify->IsRetrieving()) return;
  m_html_view->CANCEL(nullptr);
  EnableStop(FALSE);
}

CWnd* CViewDialog::BodyWindow() {
  if (IsHtmlPaneActive() && m_html_view)
    if (HWND w = m_html_view->GETWINDOW()) return CWnd::FromHandle(w);
  return m_editor && m_editor->m_hWnd ? m_editor : Control(IDC_ENV_BODY);
}

void CViewDialog::WriteCollapseSetting(const char* value) {
  // Without a user or a configuration file nothing is written.
  if (!m_szUserConfig[0]) return;
  ::WritePrivateProfileString(kSection, kCollapseKey, value, m_szUserConfig);
}

BOOL CViewDialog::LoadMessage(BOOL new_message, BOOL refresh) {
  BOOL result = CDialogBase::LoadMessage(new_message, refresh);
  char setting[16] = "";
  if (GetUserConfigPath(m_szUserConfig, sizeof m_szUserConfig))
    ::GetPrivateProfileString(kSection, kCollapseKey, "", setting, sizeof setting, m_szUserConfig);
  if (m_flags) {
    if (lstrcmpi(setting, "YES") == 0)
      m_flags->SETEDITVIEWFLAG(1, 0x20);
    else
      m_flags->CLEAREDITVIEWFLAG(1, 0x20);
  }
  ShowDate();
  ShowFrom();
  ShowSubjectAndTitle();
  ShowPriority();
  ShowReceiptRequests();
  ShowSender();
  if (new_message && m_recipients) m_recipients->LoadFromMessage(m_message);
  if (m_editor && m_editor->m_hWnd) m_editor->SetReadOnly(TRUE);
  if (flag(m_flags, 1, 0x20)) {
    Collapse();
    m_btnCollapse.ShowImages(TRUE, FALSE);
    m_btnCollapse.SetCollapsed();
  } else {
    m_collapsed = 0;
    m_btnCollapse.SetExpanded();
  }
  if (m_hwndPriority) ::InvalidateRect(m_hwndPriority, nullptr, TRUE);
  PlaceDiscussionItem();
  return result;
}

void CViewDialog::SwapFromAndSenderRows() {
  const UINT pairs[][2] = {{IDC_ENV_FROM_LABEL, IDC_ENV_SENDER_LABEL}, {IDC_ENV_FROM, IDC_ENV_SENDER}};
  for (const auto& p : pairs) {
    CWnd* a = Control(p[0]);
    CWnd* b = Control(p[1]);
    if (!a || !b) continue;
    RECT ra = child_rect(this, a), rb = child_rect(this, b);
    a->SetWindowPos(nullptr, rb.left, rb.top, rb.right - rb.left, rb.bottom - rb.top, SWP_NOZORDER | SWP_NOACTIVATE);
    b->SetWindowPos(nullptr, ra.left, ra.top, ra.right - ra.left, ra.bottom - ra.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void CViewDialog::Collapse() {
  CWnd* body = BodyWindow();
  CWnd* from_label = Control(IDC_ENV_FROM_LABEL);
  CWnd* date_label = Control(IDC_ENV_DATE_LABEL);
  if (!from_label || !date_label) return;
  int top = child_rect(this, from_label).top + 2;
  if (top == child_rect(this, date_label).top + 2) {
    // Already collapsed: only the Sender row may need hiding again.
    if (m_sender_row_state != 2)
      for (UINT id : {IDC_ENV_SENDER_LABEL, IDC_ENV_SENDER})
        if (CWnd* c = Control(id)) c->ShowWindow(SW_HIDE);
    return;
  }
  RECT client{};
  GetClientRect(&client);
  SwapFromAndSenderRows();
  for (UINT id : kHiddenWhenCollapsed)
    if (CWnd* c = Control(id)) c->ShowWindow(SW_HIDE);
  if (body) body->MoveWindow(client.left - 2, top, client.right + 1 - (client.left - 2), client.bottom + 1 - top, TRUE);
  Invalidate(TRUE);
  PlaceCollapseButton(1, top);
  m_collapsed = 1;
  WriteCollapseSetting("YES");
}

void CViewDialog::Expand(BOOL dont_save) {
  CWnd* history_label = Control(IDC_ENV_HISTORY_LABEL);
  if (!history_label) return;
  BOOL html = IsHtmlPaneActive();
  RECT h = child_rect(this, history_label);
  int top = html ? h.bottom + 14 : h.top + 2;
  SwapFromAndSenderRows();
  for (UINT id : {505u, 516u, 1017u, 1043u, 1010u, 1096u})
    if (CWnd* c = Control(id)) c->ShowWindow(SW_SHOW);
  if (m_sender_row_state != 2)
    for (UINT id : {IDC_ENV_SENDER, IDC_ENV_SENDER_LABEL})
      if (CWnd* c = Control(id)) c->ShowWindow(SW_SHOW);
  if (html)
    for (UINT id : {1037u, 1048u, 1032u, 1045u, 1165u})
      if (CWnd* c = Control(id)) c->ShowWindow(SW_SHOW);
  RECT client{};
  GetClientRect(&client);
  if (CWnd* body = BodyWindow())
    body->MoveWindow(client.left - 2, top, client.right + 1 - (client.left - 2), client.bottom + 1 - top, TRUE);
  Invalidate(TRUE);
  PlaceCollapseButton(0, top);
  m_collapsed = 0;
  if (!dont_save) WriteCollapseSetting("NO");
}

void CViewDialog::PlaceCollapseButton(int state, int body_top) {
  CWnd* button = Control(IDC_ENV_COLLAPSE);
  if (!button) return;
  m_btnCollapse.ShowImages(state == 1, FALSE);
  button->Invalidate(TRUE);
  SetFocus();
  if (state == 1)
    m_btnCollapse.SetCollapsed();
  else
    m_btnCollapse.SetExpanded();
  RECT r = child_rect(this, button);
  int height = r.bottom - r.top;
  button->SetWindowPos(nullptr, r.left, body_top - height - 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CViewDialog::RefreshBody() {
  if (IsHtmlPaneActive())
    LoadBodyIntoView();
  else
    LoadBodyIntoEditor();
}

BOOL CViewDialog::ApplyViewState(BOOL new_message, MessageRecord* msg, IEDITVIEWFLAGS* flags) {
  if (m_flags) {
    m_flags->CLEAREDITVIEWFLAG(5, 0x800);
    copy_flag(m_flags, 5, 0x8, 0, 0x10);
    copy_flag(m_flags, 5, 0x4, 3, 0x2);
    copy_flag(m_flags, 5, 0x10, 3, 0x00400000);
    copy_flag(m_flags, 5, 0x20, 3, 0x00800000);
  }
  return CDialogBase::ApplyViewState(new_message, msg, flags);
}

void CViewDialog::GetPiconLookupAddress(CString& out) {
  out = "";
  const EnvelopeRecord* env = m_message ? m_message->envelope : nullptr;
  if (!env) return;
  out = PiconLookupAddress(env->from, env->sender).c_str();
}

COLORREF CViewDialog::PriorityColour(int priority) {
  if (priority == 2) return RGB(255, 0, 0);
  if (priority == 4) return RGB(0, 0, 255);
  return RGB(0, 0, 0);
}

LRESULT CViewDialog::OnRoutingEntry() {
  CWnd* view = GetParent();
  if (!view) return 0;
  view->SendMessage(WM_COMMAND, kRoutingInfoCommand, 0);
  return 1;
}

void CViewDialog::SwitchToHtml() {
  if (IsHtmlPaneActive() || !m_flags) return;
  m_flags->SETEDITVIEWFLAG(0, 0x10);
  m_flags->SETEDITVIEWFLAG(5, 0x8);
  CreateHtmlPane(TRUE, FALSE);
}

void CViewDialog::SwitchToText() {
  if (!IsHtmlPaneActive() || !m_flags) return;
  DeleteTempFiles();
  if (EmbeddedParts()) EmbeddedParts()->Clear();
  m_flags->CLEAREDITVIEWFLAG(0, 0x210);
  m_flags->CLEAREDITVIEWFLAG(5, 0x808);
  ShowEditorPane(TRUE, FALSE);
}

BOOL CViewDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT code = HIWORD(lparam);
  switch (LOWORD(wparam)) {
    case IDC_ENV_COLLAPSE:
      if (code != BN_CLICKED) break;
      if (CWnd* view = GetParent()) view->SendMessage(WM_COMMAND, kCollapseCommand, 0);
      return TRUE;
    case IDC_ENV_STOP:
      if (code == BN_CLICKED) OnStop();
      return TRUE;
    case IDC_ENV_PREV:
    case IDC_ENV_NEXT:
      if (code == BN_CLICKED) GoHistory(LOWORD(wparam) == IDC_ENV_PREV);
      return TRUE;
    case IDC_ENV_HISTORY:
      if (code != CBN_SELCHANGE) break;
      OnHistorySelChange();
      return TRUE;
    default:
      break;
  }
  return CDialogBase::OnCommand(wparam, lparam);
}

LRESULT CViewDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_QV_EDIT_RECIPIENT) return OnRoutingEntry();
  if (message == WM_QV_GOTO_TYPED_URL) return OnGoToTypedUrl();
  if (message == WM_SETFOCUS) {
    CWnd* body = BodyWindow();
    if (body && body->m_hWnd) body->SetFocus();
    return 0;
  }
  if (message == WM_CTLCOLOR) {
    UINT type = HIWORD(lparam);
    if (type == CTLCOLOR_STATIC || type == CTLCOLOR_EDIT || type == CTLCOLOR_LISTBOX) {
      HDC dc = reinterpret_cast<HDC>(wparam);
      HWND ctl = reinterpret_cast<HWND>(static_cast<uintptr_t>(LOWORD(lparam)));
      ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
      ::SetTextColor(dc, ctl && ctl == m_hwndPriority ? PriorityColour(m_priority) : RGB(0, 0, 0));
      return reinterpret_cast<LRESULT>(::GetStockObject(LTGRAY_BRUSH));
    }
  }
  return CDialogBase::WindowProc(message, wparam, lparam);
}

namespace {

// The value of the message's X-Face header field, or null.
const char* x_face_value(const MessageRecord* msg) {
  const HeaderOps* h = GetHeaderOps();
  const ParamNode* extra = MsgGetExtraHeaders(msg);
  const ParamNode* field = h && extra ? h->FindHeader("X-Face", extra) : nullptr;
  return field ? field->value : nullptr;
}

// The face of the message's X-Face header, or null.
LPFACE face_from_header(const MessageRecord* msg) {
  const char* value = x_face_value(msg);
  LPFACE face = nullptr;
  if (value && FACEFROMHEADER(value, &face) != PICON_OK) face = nullptr;
  return face;
}

}  // namespace

// The sender's picture: the X-Face header, or the picon collection in the configured order.
void CViewDialog::ShowPicon(BOOL show, int) {
  CWnd* picon = Control(IDC_ENV_PICON);
  if (!picon) return;
  LPFACE face = nullptr;
  if (show) {
    DWORD_PTR value = 0;
    if (!Property(15, &value) || !value) {
      face = face_from_header(m_message);
    } else {
      PICONCONFIG config{};
      LOADPICONCONFIG(0, reinterpret_cast<LPCSTR>(value), &config);
      if (config.flags & PICON_CFG_HEADER_FIRST) face = face_from_header(m_message);
      if (!face && (config.flags & PICON_CFG_COLLECTION)) {
        CString address;
        GetPiconLookupAddress(address);
        FACEPARAMS params{};
        params.version = 1;
        params.flags = (config.flags & PICON_CFG_EXACT) ? 3 : 1;
        lstrcpyn(params.directory, config.directory, sizeof params.directory);
        params.maxLength = 8;
        if (CREATEFACE(address, &params, &face) != PICON_OK) face = nullptr;
      }
      if (!face) face = face_from_header(m_message);
    }
  }
  // Beside the HTML body the picture realises its palette in the background.
  ShowFaceInPicon(picon->m_hWnd, face, IsHtmlPaneActive() ? FALSE : TRUE);
  RepaintPicon(nullptr);
}

void CViewDialog::UudecodeBodyText() {
  char source[260] = "", target[260] = "";
  ::GetTempFileName(0, "~uu", 0, source);
  ::GetTempFileName(0, "~uu", 0, target);
  CString text;
  BOOL selection = FALSE;
  bool have_text = GetEditorText(text, &selection, FALSE) > 0;
  if (have_text) {
    HFILE file = ::_lcreat(source, 0);
    have_text = file != HFILE_ERROR;
    if (have_text) {
      have_text = ::_lwrite(file, text, static_cast<UINT>(text.GetLength())) == static_cast<UINT>(text.GetLength());
      ::_lclose(file);
    }
  }
  LONG resume = 0;
  for (int n = 1; have_text && resume != -1; ++n) {
    if (n > 1) {
      char question[128];
      snprintf(question, sizeof question, static_cast<LPCSTR>(LoadLibraryString(93)), n);
      if (MessageBoxText(m_hWnd, question, MB_YESNO | MB_ICONINFORMATION) != IDYES) break;
    }
    char name[260] = "";
    if (UudecodeFile(source, target, name, &resume) != 0) {
      MessageBoxById(m_hWnd, 309, MB_OK | MB_ICONSTOP);
      continue;
    }
    std::string preset = PlainFileName(name);
    CFileDialog save(FALSE, nullptr, preset.c_str(), OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, this);
    CString title = LoadLibraryString(117);
    save.m_ofn.lpstrTitle = title;
    DisableTaskWindows();
    int answer = save.DoModal();
    EnableTaskWindows();
    if (answer == IDOK) {
      // Copied over the chosen file through a file without a name (never delete, then rename):
      // a failed or killed save leaves the chosen file as it was and nothing beside it.
      CString chosen = save.GetPathName();
      MoveTempFile(target, chosen);
    }
  }
  OFSTRUCT of{};
  ::OpenFile(source, &of, OF_DELETE);
  ::OpenFile(target, &of, OF_DELETE);
}

void CViewDialog::SaveAddresses(char* addresses) {
  SAVEADDRESSINFO info{};
  info.hwndOwner = m_hWnd;
  info.lpszAddresses = addresses;
  info.lpszBookName = nullptr;
  info.wAsk = 1;
  DWORD_PTR user = 0;
  if (Property(11, &user) && user) lstrcpyn(info.szUserName, reinterpret_cast<LPCSTR>(user), sizeof info.szUserName);
  CallSaveAddress(&info);
}

void CViewDialog::SaveFromAddress() {
  char from[256] = "";
  ::GetDlgItemText(m_hWnd, IDC_ENV_FROM, from, sizeof from);
  SaveAddresses(from);
}

void CViewDialog::SaveRecipientAddresses() {
  if (!m_recipients || !m_recipients->GetSafeHwnd()) return;
  const int count = m_recipients->GetCount();
  const bool selected_only = m_recipients->GetSelCount() > 0;
  std::string joined;
  for (int i = 0; i < count; ++i) {
    if (selected_only && m_recipients->GetSel(i) <= 0) continue;
    CString address;
    m_recipients->GetAddressAt(i, address);
    if (address.IsEmpty()) continue;
    if (!joined.empty()) joined += ",";
    joined += static_cast<LPCSTR>(address);
  }
  // The address book may change the text in place.
  std::vector<char> text(joined.begin(), joined.end());
  text.push_back('\0');
  SaveAddresses(text.data());
}

void CViewDialog::SavePersonalIcon() {
  DisableTaskWindows();
  if (const char* value = x_face_value(m_message))
    if (auto* save = EvQueryInterface<IEDITVIEWSAVE>(m_host, IID_IEDITVIEWSAVE)) {
      save->ONSAVEPICON(reinterpret_cast<DWORD_PTR>(value));
      save->Release();
    }
  EnableTaskWindows();
  SetFocus();
}
