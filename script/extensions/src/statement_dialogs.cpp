// The statement dialogs: layout from the measured letter cell, focus, the ending rules, and the
// filtered edit control.
#include "qvscript_dialogs.h"
#include "dialog_controls.h"
#include "dialog_rules.h"

#include <win/clipboard.h>
#include <win/ctl3d.h>
#include <win/kernel.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {
// Builds the statement dialogs at run time from the pixel size of one letter and turns the user's
// ending action into answer members. CQVStatementDialog::OnInitDialog measures the cell and the
// prompt, creates the prompt, then calls the dialog's own Layout, which adds controls, sizes the
// window through Finish and returns the control to focus. The measured m_cw, m_ch and m_pw feed
// every Layout, so they must be set first. The ending handlers copy control contents into members
// before EndDialog. CQVFilterEdit screens typing and pasting for the text and number dialogs.
constexpr DWORD kChild = qvscripthost::kChildStyle;
using qvscripthost::kEditStyleHigh;
// Shifted by 16 it lands in the high word of the lParam, above the low word of the control's
// handle. The wParam carries the bare id, so its notification code is 0 and the mark alone tells a
// refusal.
constexpr LPARAM kRejectMark = 0x8000;

CString text_of(const CWnd& w) { return qvscripthost::window_text(w); }
}  // namespace

// ---- CQVFilterEdit ----
WORD CQVFilterEdit::ClassOf(unsigned char ch, BOOL empty) { return qvscripthost::rules::class_of(ch, empty != FALSE); }

// The caller passes only the upper half of the window style: 0x5000 becomes 0x50000000, which is
// WS_CHILD | WS_VISIBLE. m_wHidden is read here, so it must be set before the control is created.
BOOL CQVFilterEdit::Create(WORD style_high, WORD classes, const RECT& rect, CWnd* parent, UINT id) {
  m_wClasses = classes;
  DWORD style = static_cast<DWORD>(style_high) << 16;
  style |= m_wHidden ? ES_PASSWORD : ES_AUTOHSCROLL;
  if (!CEdit::Create(style, rect, parent, id)) return FALSE;
  SetWindowText("");
  return TRUE;
}

// Tells the parent synchronously that input was refused. A parent that answers -1 has dealt with
// it and silences the beep; without a parent the answer counts as 0 and the beep sounds.
void CQVFilterEdit::reject() {
  HWND parent = ::GetParent(m_hWnd);
  UINT id = static_cast<UINT>(::GetDlgCtrlID(m_hWnd));
  LRESULT answer = parent ? ::SendMessage(parent, WM_COMMAND, id,
                                          static_cast<LPARAM>(LOWORD(reinterpret_cast<UINT_PTR>(m_hWnd))) | (kRejectMark << 16))
                          : 0;
  if (answer != -1) ::MessageBeep(0);
}

void CQVFilterEdit::paste() {
  // Pasted text goes through the same filter as typing: refused characters are left out and
  // the text is cut at the maximum length.
  std::string clip;
  // If the clipboard cannot be opened or holds no text, clip stays empty and the filter simply
  // gets nothing to insert.
  if (::OpenClipboard(m_hWnd)) {
    HANDLE data = ::GetClipboardData(CF_TEXT);
    if (const char* p = data ? static_cast<const char*>(::GlobalLock(data)) : nullptr) {
      // Copied while locked, because the memory belongs to the clipboard and must not be used
      // after it is closed.
      clip = p;
      ::GlobalUnlock(data);
    }
    ::CloseClipboard();
  }
  // The filter needs the selection because the pasted text replaces it.
  int start = 0, end = 0;
  GetSel(start, end);
  bool refused = false;
  std::string taken =
      qvscripthost::rules::filter_paste(clip, std::string(text_of(*this)), start, end, m_wMaxLength, m_wClasses, &refused);
  // When nothing survives the filter the selected text stays; ReplaceSel with an empty string
  // would delete it.
  if (!taken.empty()) ReplaceSel(taken.c_str());
  if (refused) reject();
}

// Handles WM_PASTE entirely, so the control's own unfiltered paste does not run, and lets WM_CHAR
// through only when the rule accepts it. Backspace also arrives as WM_CHAR (8), so the rule must
// pass it. Text set with SetWindowText is not filtered.
LRESULT CQVFilterEdit::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_PASTE) {
    paste();
    return 0;
  }
  if (message == WM_CHAR) {
    unsigned char ch = static_cast<unsigned char>(wparam);
    int start = 0, end = 0;
    GetSel(start, end);
    if (!qvscripthost::rules::accepts_typed(ch, std::string(text_of(*this)), start, end, m_wMaxLength, m_wClasses)) {
      reject();
      return 0;
    }
  }
  return CEdit::WindowProc(message, wparam, lparam);
}

// ---- the shared layout ----
CQVStatementDialog::CQVStatementDialog(UINT template_id, CWnd* owner)
    : CDialog(template_id, owner), m_pOwner(owner), m_hOwner(owner ? owner->m_hWnd : nullptr) {}

// Before the window exists the title is only stored, and Finish hands it over later; afterwards it
// is also shown at once.
void CQVStatementDialog::SetTitle(LPCSTR title) {
  m_strTitle = title ? title : "";
  if (m_hWnd && ::IsWindow(m_hWnd)) SetWindowText(m_strTitle);
}

// The running column already includes one cell of margin when the next width is compared with it.
// With cw 8, widths 40, 45 and 60 give 48, still 48, then 68. No label is wider than the result,
// and no labels give 0.
int CQVStatementDialog::LabelRule(const int* widths, int n, int cw) {
  int column = 0;
  for (int k = 0; k < n; ++k)
    if (widths[k] > column) column = widths[k] + cw;
  return column;
}

// Uses m_cw, so it is valid only once OnInitDialog has measured the cell.
int CQVStatementDialog::LabelColumn(const CString* labels, int n) const {
  std::vector<int> widths = qvscripthost::text_widths(m_pOwner, labels, n);
  return LabelRule(widths.data(), n, m_cw);
}

SIZE CQVStatementDialog::Button1() const { return qvscripthost::button_size(m_hWnd, IDOK); }

void CQVStatementDialog::PlaceButton(UINT id, int x, int y) { qvscripthost::place_button(m_hWnd, id, x, y); }

void CQVStatementDialog::Finish(int width, int height) {
  qvscripthost::finish_dialog(m_hWnd, width, height, m_strTitle, m_hOwner);
}

BOOL CQVStatementDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  Ctl3dSubclassDlgEx(m_hWnd, CTL3D_ALL);
  {
    // The block ends the use of the owner's device context before any control is created.
    CWindowDC dc(m_pOwner);
    CSize w = dc.GetTextExtent("W", 1);
    m_cw = w.cx;
    m_ch = w.cy;
    m_pw = dc.GetTextExtent(m_strPrompt).cx;
  }
  RECT at = {m_cw, Y0(), m_cw + m_pw, Y0() + OneAndHalf(m_ch)};
  m_prompt.Create(m_strPrompt, SS_LEFT | kChild, at, this, IDC_QVSH_PROMPT);
  // Layout may return null, which means there is no control to focus.
  CWnd* focus = Layout();
  if (focus) {
    qvscripthost::hold_focus(m_hWnd, *focus);
  } else {
    // Nothing to focus (a button dialog without labels): the dialog itself takes the keys, so
    // that Enter and Escape still reach it and end it.
    ::SetFocus(m_hWnd);
  }
  return FALSE;  // the focus is set
}

// ---- text answer ----
CWnd* CQVAskDialog::Layout() {
  int ew = OneAndHalf(m_cw) + m_wMaxLength * m_cw;
  int screen = ::GetSystemMetrics(SM_CXSCREEN);
  // Keeps a long field on the screen with a cell free on each side: 200 characters of 8 pixels
  // need over 1600, so on a 1024 pixel screen the field becomes 1008.
  if (ew > screen) ew = screen - 2 * m_cw;
  int y = Y0() + 2 * m_ch;
  RECT at = {m_cw, y, m_cw + ew, y + OneAndHalf(m_ch)};
  m_edit.SetMaxLength(m_wMaxLength);
  m_edit.Create(kEditStyleHigh, CQVFilterEdit::kAll, at, this, IDC_QVSH_EDIT);
  // m_strAnswer is both the initial text and, after OnOK, the result.
  m_edit.SetWindowText(m_strAnswer);
  int width = 3 * m_cw + std::max(m_pw, ew);
  SIZE b = Button1();
  int by = Y0() + 4 * m_ch;
  PlaceButton(IDOK, (width - b.cx) / 2, by);
  Finish(width, by + TwoAndHalf(m_ch) + b.cy);
  return &m_edit;
}

void CQVAskDialog::OnOK() {
  m_strAnswer = text_of(m_edit);
  EndDialog(IDOK);
}

// ---- number answer ----
int64_t CQVAskNumberDialog::ReadNumber(LPCSTR text) { return qvscripthost::rules::read_number(text); }

CWnd* CQVAskNumberDialog::Layout() {
  int ew = Half(m_cw) + m_wMaxLength * m_cw;
  int y = Y0() + 2 * m_ch;
  RECT at = {m_cw, y, m_cw + ew, y + OneAndHalf(m_ch)};
  m_edit.SetMaxLength(m_wMaxLength);
  m_edit.Create(kEditStyleHigh, CQVFilterEdit::kDigits, at, this, IDC_QVSH_EDIT);
  // With the initial value hidden the field starts empty, although m_lAnswer still holds a number.
  if (!m_wHideInitial) {
    char text[16];
    snprintf(text, sizeof text, "%ld", static_cast<long>(m_lAnswer));
    m_edit.SetWindowText(text);
  }
  int width = 6 * m_cw + std::max(m_pw, m_wMaxLength * m_cw);
  SIZE b = Button1();
  int by = Y0() + 4 * m_ch;
  PlaceButton(IDOK, (width - b.cx) / 2, by);
  Finish(width, by + TwoAndHalf(m_ch) + b.cy);
  return &m_edit;
}

// Reads the number in 64 bits so that the range test sees the true value: 40000 is refused for an
// integer but taken for a long. On refusal *value is left alone and FALSE tells the caller to keep
// the dialog open.
BOOL CQVAskNumberDialog::TakeNumber(CWnd& edit, LPCSTR title, BOOL integer, int32_t* value) {
  int64_t number = ReadNumber(text_of(edit));
  int64_t low = integer ? -32768 : INT32_MIN, high = integer ? 32767 : INT32_MAX;
  if (number < low || number > high) {
    // A number the variable cannot hold is not cut down: the user is asked again.
    char text[96];
    snprintf(text, sizeof text, "Please enter a number from %lld to %lld.", static_cast<long long>(low), static_cast<long long>(high));
    ::MessageBox(::GetParent(edit.m_hWnd), text, title, MB_OK | MB_ICONEXCLAMATION);
    edit.SetFocus();
    return FALSE;
  }
  *value = static_cast<int32_t>(number);
  return TRUE;
}

void CQVAskNumberDialog::OnOK() {
  if (TakeNumber(m_edit, m_strTitle, m_wIntegerRange, &m_lAnswer)) EndDialog(IDOK);
}

// ---- push buttons ----
CWnd* CQVButtonDialog::Layout() {
  int lw = LabelColumn(m_labels, m_nLabels);
  int focus = InitialIndex();
  for (int k = 0; k < m_nLabels; ++k) {
    int y = Y0() + 2 * m_ch + 2 * k * m_ch;
    RECT at = {m_cw, y, m_cw + lw + m_cw, y + OneAndHalf(m_ch)};
    // Consecutive ids let OnCommand get the label's index back by subtraction.
    m_buttons[k].Create(m_labels[k], BS_PUSHBUTTON | WS_TABSTOP | kChild, at, this, IDC_QVSH_FIRST_BUTTON + k);
  }
  // The template's OK button is hidden, not destroyed, since the label buttons end this dialog.
  if (HWND b = ::GetDlgItem(m_hWnd, IDOK)) ::ShowWindow(b, SW_HIDE);
  m_strChoice.Empty();
  int width = 3 * m_cw + std::max(lw + m_cw, m_pw);
  Finish(width, Y0() + 2 * m_ch + 2 * m_nLabels * m_ch + 2 * m_ch);
  return m_nLabels ? static_cast<CWnd*>(&m_buttons[focus]) : nullptr;
}

BOOL CQVButtonDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  // Every command first takes a label and ends the dialog; Escape's own handling then ends it
  // again with Cancel, the later code being the one the dialog returns.
  int k = static_cast<int>(LOWORD(wparam)) - IDC_QVSH_FIRST_BUTTON;
  // A command from outside the label buttons, such as IDOK from Enter, counts as the first label.
  if (k < 0 || k >= m_nLabels) k = 0;
  m_strChoice = m_nLabels ? m_labels[k] : CString();
  EndDialog(IDOK);
  return CDialog::OnCommand(wparam, lparam);
}

// ---- menu ----
CWnd* CQVMenuDialog::Layout() {
  // Labels widen the list up to 20 cells, and at most 7 rows show; the rest are reached by
  // scrolling.
  int lw = std::min(LabelColumn(m_labels, m_nLabels), 20 * m_cw);
  int rows = std::min<int>(m_nLabels, 7);
  int y = Y0() + 2 * m_ch;
  RECT at = {m_cw, y, m_cw + TwoAndHalf(m_cw) + lw, y + rows * m_ch};
  // LBS_NOTIFY is needed for the double click that OnCommand waits for. The list must stay
  // unsorted, because OnOK uses the selected position as an index into m_labels.
  m_list.Create(WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | kChild, at, this, IDC_QVSH_LIST);
  for (int k = 0; k < m_nLabels; ++k) m_list.AddString(m_labels[k]);
  if (m_nLabels) m_list.SetCurSel(InitialIndex());
  m_strChoice.Empty();
  int width = 3 * m_cw + std::max(m_pw, TwoAndHalf(m_cw) + lw);
  SIZE b = Button1();
  int by = Y0() + 2 * m_ch + (rows + 1) * m_ch;
  PlaceButton(IDOK, (width - b.cx) / 2, by);
  Finish(width, by + TwoAndHalf(m_ch) + b.cy);
  return &m_list;
}

void CQVMenuDialog::OnOK() {
  int k = m_list.GetCurSel();
  // GetCurSel gives -1 when nothing is selected, and the choice is then empty.
  m_strChoice = k >= 0 && k < m_nLabels ? m_labels[k] : CString();
  EndDialog(IDOK);
}

BOOL CQVMenuDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  if (LOWORD(wparam) == IDC_QVSH_LIST && HIWORD(wparam) == LBN_DBLCLK) {
    OnOK();
    return TRUE;
  }
  return CDialog::OnCommand(wparam, lparam);
}

// ---- radio buttons ----
CWnd* CQVRadioDialog::Layout() {
  int lw = LabelColumn(m_labels, m_nLabels);
  int checked = InitialIndex();
  int y = Y0() + OneAndHalf(m_ch);
  for (int k = 0; k < m_nLabels; ++k) {
    y = Y0() + OneAndHalf(m_ch) + k * OneAndHalf(m_ch);
    RECT at = {m_cw, y, m_cw + 2 * m_cw + lw, y + OneAndHalf(m_ch)};
    // Only the first button opens a group and is a tab stop, so the buttons act as one set in
    // which checking one clears the others.
    DWORD style = BS_AUTORADIOBUTTON | kChild | (k == 0 ? WS_GROUP | WS_TABSTOP : 0);
    m_buttons[k].Create(m_labels[k], style, at, this, IDC_QVSH_FIRST_CHOICE + k);
    // Leaves y at the bottom of the last button, where the OK button is placed from; each pass
    // computes its own y afresh.
    y += OneAndHalf(m_ch);
  }
  if (m_nLabels) m_buttons[checked].SetCheck(1);
  m_strChoice.Empty();
  int width = 2 * m_cw + std::max(lw, m_pw);
  SIZE b = Button1();
  PlaceButton(IDOK, (width - b.cx) / 2, y + Half(m_ch));
  Finish(width, y + Half(m_ch) + 2 * m_ch + b.cy);
  return m_nLabels ? static_cast<CWnd*>(&m_buttons[checked]) : GetDlgItem(IDOK);
}

void CQVRadioDialog::OnOK() {
  m_strChoice.Empty();
  for (int k = 0; k < m_nLabels; ++k)
    if (m_buttons[k].GetCheck()) {
      m_strChoice = m_labels[k];
      break;
    }
  EndDialog(IDOK);
}

// ---- check boxes ----
BOOL CQVCheckListDialog::AddCheck(LPCSTR label, int16_t state) {
  if (m_nLabels >= 10) return FALSE;
  m_labels[m_nLabels] = label ? label : "";
  m_states[m_nLabels++] = state;
  return TRUE;
}

CWnd* CQVCheckListDialog::Layout() {
  int lw = LabelColumn(m_labels, m_nLabels);
  int y = Y0() + 2 * m_ch;
  for (int k = 0; k < m_nLabels; ++k) {
    y = Y0() + 2 * m_ch + 2 * k * m_ch;
    RECT at = {m_cw, y, m_cw + 2 * m_cw + lw, y + OneAndHalf(m_ch)};
    m_checks[k].Create(m_labels[k], BS_AUTOCHECKBOX | WS_TABSTOP | kChild, at, this, IDC_QVSH_FIRST_CHOICE + k);
    m_checks[k].SetCheck(m_states[k] != 0);
    y += 2 * m_ch;
  }
  int width = 2 * m_cw + std::max(lw, m_pw);
  SIZE b = Button1();
  PlaceButton(IDOK, (width - b.cx) / 2, y + m_ch);
  Finish(width, y + m_ch + TwoAndHalf(m_ch) + b.cy);
  return m_nLabels ? static_cast<CWnd*>(&m_checks[0]) : GetDlgItem(IDOK);
}

void CQVCheckListDialog::OnOK() {
  // Normalizes the states: an entry added as 5 shows checked and comes back as 1 unless the user
  // clears it.
  for (int k = 0; k < m_nLabels; ++k) m_states[k] = m_checks[k].GetCheck() ? 1 : 0;
  EndDialog(IDOK);
}

// ---- confirmation ----
CWnd* CQVConfirmDialog::Layout() {
  int width = 3 * m_cw + std::max(20 * m_cw, m_pw);
  SIZE b = Button1();
  int y = Y0() + 2 * m_ch;
  // The free width is split one quarter, one half, one quarter. With a width of 200 and buttons of
  // 40 they start at 40 and 120, leaving 40 at both edges.
  PlaceButton(IDOK, (width - b.cx) / 4, y);
  PlaceButton(IDCANCEL, 3 * (width - b.cx) / 4, y);
  Finish(width, y + TwoAndHalf(m_ch) + b.cy);
  return GetDlgItem(IDOK);
}

void CQVConfirmDialog::OnOK() {
  m_nAnswer = 1;
  EndDialog(IDOK);
}

void CQVConfirmDialog::OnCancel() {
  m_nAnswer = 0;
  EndDialog(IDCANCEL);
}

