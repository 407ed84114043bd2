// The standard control wrappers: each call is the control's message.
#include <afxwin.h>

#include <cstring>

// Wraps the standard Windows controls in classes derived from CWnd. The Create methods go through
// create_control, which turns a rectangle and an id into a CreateEx call for the matching system
// window class. After that a typical method packs its arguments into one message for m_hWnd and
// unpacks the answer; the control itself holds the state, so the window must exist before the
// other calls mean anything. Buttons, list boxes and combo boxes also get owner-draw messages back
// through OnChildNotify, which passes them to handlers such as DrawItem.
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CListBox, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CScrollBar, CWnd)

namespace {
// A child window has no menu, so the window API carries its control id in the menu argument. The
// id is widened to pointer size before it becomes a handle.
HMENU id_menu(UINT id) { return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)); }
BOOL create_control(CWnd* w, LPCSTR cls, LPCSTR text, DWORD style, const RECT& r, CWnd* parent, UINT id) {
  // Callers give edges but CreateEx wants a position and a size: {10, 20, 110, 45} becomes x 10, y
  // 20, width 100, height 25. The style goes on as given; this helper adds neither WS_CHILD nor
  // WS_VISIBLE.
  return w->CreateEx(0, cls, text, style, r.left, r.top, r.right - r.left, r.bottom - r.top, qv_hwnd(parent),
                     id_menu(id));
}
}  // namespace

// ---- CStatic ----
BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "STATIC", text, style, rect, parent, id);
}
// The answer is the icon that was replaced, or null if there was none. The control does not
// destroy the old icon, so its owner still has to.
HICON CStatic::SetIcon(HICON icon) { return (HICON)(uintptr_t)SendMessage(STM_SETICON, (WPARAM)icon); }
HICON CStatic::GetIcon() const { return (HICON)(uintptr_t)::SendMessage(m_hWnd, STM_GETICON, 0, 0); }
WNDPROC* CStatic::GetSuperWndProcAddr() { return &m_pfnSuper; }

// ---- CButton ----
BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "BUTTON", caption, style, rect, parent, id);
}
// The result is a set of bits, with the check state in the lowest two and the highlight and focus
// flags above them. Test it with masks, or use GetCheck for the check state alone.
UINT CButton::GetState() const { return (UINT)::SendMessage(m_hWnd, BM_GETSTATE, 0, 0); }
void CButton::SetState(BOOL highlight) { SendMessage(BM_SETSTATE, (WPARAM)highlight); }
int CButton::GetCheck() const { return (int)::SendMessage(m_hWnd, BM_GETCHECK, 0, 0); }
void CButton::SetCheck(int check) { SendMessage(BM_SETCHECK, (WPARAM)check); }
// The kind of button sits in the low byte of the window style: 0x50010003 & 0xFF gives 3,
// BS_AUTOCHECKBOX. Higher flags such as WS_TABSTOP are dropped.
UINT CButton::GetButtonStyle() const { return (UINT)(GetStyle() & 0xFF); }
void CButton::SetButtonStyle(UINT style, BOOL redraw) { SendMessage(BM_SETSTYLE, style, MAKELPARAM(redraw, 0)); }
// An owner-drawn button gets its picture from a derived class; this default draws nothing, yet
// OnChildNotify still reports the message as handled.
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
// Returning FALSE leaves a message to the usual handling, while TRUE means that it has been
// answered here. A caller that needs no answer may pass a null result.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lparam, LRESULT* result) {
  if (message != WM_DRAWITEM) return FALSE;
  DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
  if (result) *result = TRUE;
  return TRUE;
}
// Gives the address of the slot, not its value, so the caller can also store a window procedure
// there.
WNDPROC* CButton::GetSuperWndProcAddr() { return &m_pfnSuper; }

// ---- CEdit ----
BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "EDIT", nullptr, style, rect, parent, id);
}
BOOL CEdit::CanUndo() const { return (BOOL)::SendMessage(m_hWnd, EM_CANUNDO, 0, 0); }
int CEdit::GetLineCount() const { return (int)::SendMessage(m_hWnd, EM_GETLINECOUNT, 0, 0); }
BOOL CEdit::GetModify() const { return (BOOL)::SendMessage(m_hWnd, EM_GETMODIFY, 0, 0); }
void CEdit::SetModify(BOOL modified) { SendMessage(EM_SETMODIFY, (WPARAM)modified); }
void CEdit::GetRect(LPRECT rect) const { ::SendMessage(m_hWnd, EM_GETRECT, 0, reinterpret_cast<LPARAM>(rect)); }
DWORD CEdit::GetSel() const { return (DWORD)::SendMessage(m_hWnd, EM_GETSEL, 0, 0); }
// EM_GETSEL packs both ends into one DWORD: 0x00080003 gives start 3 and end 8, which is five
// characters, because end is the position after the last one. Each half has 16 bits, so this form
// covers positions up to 65535.
void CEdit::GetSel(int& start, int& end) const {
  DWORD s = GetSel();
  start = LOWORD(s);
  end = HIWORD(s);
}
// EM_GETLINE reads the buffer's capacity from its first WORD, so the caller must store it there
// first; the overload with max does that. The copied text gets no terminating null, so use the
// returned count.
int CEdit::GetLine(int index, LPSTR buffer) const {
  return (int)::SendMessage(m_hWnd, EM_GETLINE, (WPARAM)index, reinterpret_cast<LPARAM>(buffer));
}
int CEdit::GetLine(int index, LPSTR buffer, int max) const {
  // The capacity occupies the first two bytes of the buffer, so a smaller buffer could not even
  // hold it. max must also fit in a WORD.
  if (!buffer || max < 2) return 0;
  *reinterpret_cast<WORD*>(buffer) = (WORD)max;
  return GetLine(index, buffer);
}
// The start is in the low word and the end in the high word, the same layout that GetSel returns,
// so a saved selection can be handed straight back.
void CEdit::SetSel(DWORD selection, BOOL no_scroll) { SendMessage(EM_SETSEL, (WPARAM)no_scroll, (LPARAM)selection); }
void CEdit::SetSel(int start, int end, BOOL no_scroll) { SendMessage(EM_SETSEL, (WPARAM)no_scroll, MAKELPARAM(start, end)); }
void CEdit::ReplaceSel(LPCSTR text) { SendMessage(EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text)); }
void CEdit::Clear() { SendMessage(WM_CLEAR); }
void CEdit::Copy() { SendMessage(WM_COPY); }
void CEdit::Cut() { SendMessage(WM_CUT); }
void CEdit::Paste() { SendMessage(WM_PASTE); }
// An undo can itself be undone, so a second call brings the change back.
BOOL CEdit::Undo() { return (BOOL)SendMessage(EM_UNDO); }
void CEdit::EmptyUndoBuffer() { SendMessage(EM_EMPTYUNDOBUFFER); }
// The limit applies to what the user enters; longer text that is already there is not cut.
void CEdit::LimitText(int max) { SendMessage(EM_LIMITTEXT, (WPARAM)max); }
int CEdit::LineFromChar(int index) const { return (int)::SendMessage(m_hWnd, EM_LINEFROMCHAR, (WPARAM)index, 0); }
int CEdit::LineIndex(int line) const { return (int)::SendMessage(m_hWnd, EM_LINEINDEX, (WPARAM)line, 0); }
int CEdit::LineLength(int line) const { return (int)::SendMessage(m_hWnd, EM_LINELENGTH, (WPARAM)line, 0); }
// Both amounts are relative to the current position. A negative one scrolls back: -3 travels as
// 0xFFFD in its 16-bit half.
void CEdit::LineScroll(int lines, int chars) { SendMessage(EM_LINESCROLL, 0, MAKELPARAM(lines, chars)); }
// The cast through BYTE stops sign extension: where char is signed, '\xB7' is -73, but the control
// must receive 183.
void CEdit::SetPasswordChar(char ch) { SendMessage(EM_SETPASSWORDCHAR, (WPARAM)(BYTE)ch); }
BOOL CEdit::SetReadOnly(BOOL read_only) { return (BOOL)SendMessage(EM_SETREADONLY, (WPARAM)read_only); }
int CEdit::GetFirstVisibleLine() const { return (int)::SendMessage(m_hWnd, EM_GETFIRSTVISIBLELINE, 0, 0); }
BOOL CEdit::FmtLines(BOOL add_eol) { return (BOOL)SendMessage(EM_FMTLINES, (WPARAM)add_eol); }
BOOL CEdit::SetTabStops(int count, LPINT stops) { return (BOOL)SendMessage(EM_SETTABSTOPS, (WPARAM)count, reinterpret_cast<LPARAM>(stops)); }
WNDPROC* CEdit::GetSuperWndProcAddr() { return &m_pfnSuper; }

// ---- CListBox ----
BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "LISTBOX", nullptr, style, rect, parent, id);
}
int CListBox::GetCount() const { return (int)::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0); }
int CListBox::GetCurSel() const { return (int)::SendMessage(m_hWnd, LB_GETCURSEL, 0, 0); }
// Passing -1 clears the selection, and the list box then answers LB_ERR although nothing went
// wrong.
int CListBox::SetCurSel(int select) { return (int)SendMessage(LB_SETCURSEL, (WPARAM)select); }
int CListBox::GetSel(int index) const { return (int)::SendMessage(m_hWnd, LB_GETSEL, (WPARAM)index, 0); }
int CListBox::SetSel(int index, BOOL select) { return (int)SendMessage(LB_SETSEL, (WPARAM)select, MAKELPARAM(index, 0)); }
int CListBox::GetSelCount() const { return (int)::SendMessage(m_hWnd, LB_GETSELCOUNT, 0, 0); }
// max is the capacity of items in entries, not bytes; GetSelCount tells how many are needed. A
// single-selection list box answers LB_ERR to both.
int CListBox::GetSelItems(int max, LPINT items) const {
  return (int)::SendMessage(m_hWnd, LB_GETSELITEMS, (WPARAM)max, reinterpret_cast<LPARAM>(items));
}
int CListBox::GetTopIndex() const { return (int)::SendMessage(m_hWnd, LB_GETTOPINDEX, 0, 0); }
int CListBox::SetTopIndex(int index) { return (int)SendMessage(LB_SETTOPINDEX, (WPARAM)index); }
// An error comes back as LB_ERR (-1), so stored data with all bits set looks the same as a
// failure.
DWORD_PTR CListBox::GetItemData(int index) const { return (DWORD_PTR)::SendMessage(m_hWnd, LB_GETITEMDATA, (WPARAM)index, 0); }
int CListBox::SetItemData(int index, DWORD_PTR data) { return (int)SendMessage(LB_SETITEMDATA, (WPARAM)index, (LPARAM)data); }
int CListBox::GetItemRect(int index, LPRECT rect) const {
  return (int)::SendMessage(m_hWnd, LB_GETITEMRECT, (WPARAM)index, reinterpret_cast<LPARAM>(rect));
}
int CListBox::GetText(int index, LPSTR buffer) const {
  return (int)::SendMessage(m_hWnd, LB_GETTEXT, (WPARAM)index, reinterpret_cast<LPARAM>(buffer));
}
void CListBox::GetText(int index, CString& text) const {
  // The length is asked for first because LB_GETTEXT does not check the buffer size. A bad index
  // gives -1, and the caller's string is then emptied so that it keeps no stale text.
  int n = GetTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  // GetBuffer(n) makes room for n characters and the terminator, and the list box writes straight
  // into it. ReleaseBuffer must follow, since it sets the string's length from that terminator; p
  // must not be used afterwards.
  LPSTR p = text.GetBuffer(n);
  GetText(index, p);
  text.ReleaseBuffer();
}
int CListBox::GetTextLen(int index) const { return (int)::SendMessage(m_hWnd, LB_GETTEXTLEN, (WPARAM)index, 0); }
// With LBS_SORT the item lands at its sorted place, so use the returned index. InsertString
// ignores the sort order, and there an index of -1 appends.
int CListBox::AddString(LPCSTR item) { return (int)SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item)); }
int CListBox::DeleteString(UINT index) { return (int)SendMessage(LB_DELETESTRING, index); }
int CListBox::InsertString(int index, LPCSTR item) {
  return (int)SendMessage(LB_INSERTSTRING, (WPARAM)index, reinterpret_cast<LPARAM>(item));
}
void CListBox::ResetContent() { SendMessage(LB_RESETCONTENT); }
int CListBox::Dir(UINT attributes, LPCSTR wildcard) {
  return (int)SendMessage(LB_DIR, attributes, reinterpret_cast<LPARAM>(wildcard));
}
// Matches items that begin with the text, ignoring case. The search starts after start_after and
// wraps round, so -1 searches the whole list from the top.
int CListBox::FindString(int start_after, LPCSTR item) const {
  return (int)::SendMessage(m_hWnd, LB_FINDSTRING, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
int CListBox::FindStringExact(int start_after, LPCSTR item) const {
  return (int)::SendMessage(m_hWnd, LB_FINDSTRINGEXACT, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
int CListBox::SelectString(int start_after, LPCSTR item) {
  return (int)SendMessage(LB_SELECTSTRING, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
// Both ends belong to the range, so 2 and 4 change three items.
int CListBox::SelItemRange(BOOL select, int first, int last) {
  return (int)SendMessage(LB_SELITEMRANGE, (WPARAM)select, MAKELPARAM(first, last));
}
int CListBox::GetCaretIndex() const { return (int)::SendMessage(m_hWnd, LB_GETCARETINDEX, 0, 0); }
int CListBox::SetCaretIndex(int index, BOOL scroll) { return (int)SendMessage(LB_SETCARETINDEX, (WPARAM)index, MAKELPARAM(scroll, 0)); }
int CListBox::SetItemHeight(int index, UINT height) { return (int)SendMessage(LB_SETITEMHEIGHT, (WPARAM)index, MAKELPARAM(height, 0)); }
int CListBox::GetItemHeight(int index) const { return (int)::SendMessage(m_hWnd, LB_GETITEMHEIGHT, (WPARAM)index, 0); }
BOOL CListBox::SetTabStops(int count, LPINT stops) {
  return (BOOL)SendMessage(LB_SETTABSTOPS, (WPARAM)count, reinterpret_cast<LPARAM>(stops));
}
void CListBox::SetColumnWidth(int width) { SendMessage(LB_SETCOLUMNWIDTH, (WPARAM)width); }
BOOL CListBox::OnChildNotify(UINT message, WPARAM, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM: DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam)); break;
    case WM_MEASUREITEM: MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam)); break;
    case WM_COMPAREITEM:
      // The comparison's own value (-1, 0 or 1) is the answer, so this case returns before the
      // shared TRUE below, which would read as 1, "sorts after", for any pair. With a null result
      // no comparison is made.
      if (result) *result = CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lparam));
      return TRUE;
    case WM_DELETEITEM: DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lparam)); break;
    default: return FALSE;
  }
  if (result) *result = TRUE;
  return TRUE;
}
WNDPROC* CListBox::GetSuperWndProcAddr() { return &m_pfnSuper; }

// ---- CComboBox ----
BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "COMBOBOX", nullptr, style, rect, parent, id);
}
int CComboBox::GetCount() const { return (int)::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0); }
int CComboBox::GetCurSel() const { return (int)::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0); }
int CComboBox::SetCurSel(int select) { return (int)SendMessage(CB_SETCURSEL, (WPARAM)select); }
// Start and end come packed in the low and high words, the layout that CEdit::GetSel splits.
DWORD CComboBox::GetEditSel() const { return (DWORD)::SendMessage(m_hWnd, CB_GETEDITSEL, 0, 0); }
BOOL CComboBox::LimitText(int max) { return (BOOL)SendMessage(CB_LIMITTEXT, (WPARAM)max); }
BOOL CComboBox::SetEditSel(int start, int end) { return (BOOL)SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end)); }
DWORD_PTR CComboBox::GetItemData(int index) const { return (DWORD_PTR)::SendMessage(m_hWnd, CB_GETITEMDATA, (WPARAM)index, 0); }
int CComboBox::SetItemData(int index, DWORD_PTR data) { return (int)SendMessage(CB_SETITEMDATA, (WPARAM)index, (LPARAM)data); }
int CComboBox::GetLBText(int index, LPSTR buffer) const {
  return (int)::SendMessage(m_hWnd, CB_GETLBTEXT, (WPARAM)index, reinterpret_cast<LPARAM>(buffer));
}
void CComboBox::GetLBText(int index, CString& text) const {
  // Works as CListBox::GetText does: measure, reserve, let the control fill the buffer, then fix
  // the length. A negative length empties the string.
  int n = GetLBTextLen(index);
  if (n < 0) {
    text.Empty();
    return;
  }
  LPSTR p = text.GetBuffer(n);
  GetLBText(index, p);
  text.ReleaseBuffer();
}
int CComboBox::GetLBTextLen(int index) const { return (int)::SendMessage(m_hWnd, CB_GETLBTEXTLEN, (WPARAM)index, 0); }
void CComboBox::ShowDropDown(BOOL show) { SendMessage(CB_SHOWDROPDOWN, (WPARAM)show); }
BOOL CComboBox::GetDroppedState() const { return (BOOL)::SendMessage(m_hWnd, CB_GETDROPPEDSTATE, 0, 0); }
int CComboBox::AddString(LPCSTR item) { return (int)SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item)); }
int CComboBox::DeleteString(UINT index) { return (int)SendMessage(CB_DELETESTRING, index); }
int CComboBox::InsertString(int index, LPCSTR item) {
  return (int)SendMessage(CB_INSERTSTRING, (WPARAM)index, reinterpret_cast<LPARAM>(item));
}
void CComboBox::ResetContent() { SendMessage(CB_RESETCONTENT); }
int CComboBox::Dir(UINT attributes, LPCSTR wildcard) {
  return (int)SendMessage(CB_DIR, attributes, reinterpret_cast<LPARAM>(wildcard));
}
int CComboBox::FindString(int start_after, LPCSTR item) const {
  return (int)::SendMessage(m_hWnd, CB_FINDSTRING, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
int CComboBox::FindStringExact(int start_after, LPCSTR item) const {
  return (int)::SendMessage(m_hWnd, CB_FINDSTRINGEXACT, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
// Selects the first item that begins with the text and copies it to the edit part. When nothing
// matches, it answers CB_ERR and leaves the selection alone.
int CComboBox::SelectString(int start_after, LPCSTR item) {
  return (int)SendMessage(CB_SELECTSTRING, (WPARAM)start_after, reinterpret_cast<LPARAM>(item));
}
void CComboBox::Clear() { SendMessage(WM_CLEAR); }
void CComboBox::Copy() { SendMessage(WM_COPY); }
void CComboBox::Cut() { SendMessage(WM_CUT); }
void CComboBox::Paste() { SendMessage(WM_PASTE); }
// Same contract as the list box version: the draw, measure and delete messages answer TRUE, a
// comparison answers with its own value, and anything else returns FALSE.
BOOL CComboBox::OnChildNotify(UINT message, WPARAM, LPARAM lparam, LRESULT* result) {
  switch (message) {
    case WM_DRAWITEM: DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam)); break;
    case WM_MEASUREITEM: MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam)); break;
    case WM_COMPAREITEM:
      if (result) *result = CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lparam));
      return TRUE;
    case WM_DELETEITEM: DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lparam)); break;
    default: return FALSE;
  }
  if (result) *result = TRUE;
  return TRUE;
}
WNDPROC* CComboBox::GetSuperWndProcAddr() { return &m_pfnSuper; }

// ---- CScrollBar ----
BOOL CScrollBar::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  return create_control(this, "SCROLLBAR", nullptr, style, rect, parent, id);
}
WNDPROC* CScrollBar::GetSuperWndProcAddr() { return &m_pfnSuper; }
