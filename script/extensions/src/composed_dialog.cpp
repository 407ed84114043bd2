// The composed dialog: its items, the row layout from the measured letter W, the creation of the
// controls, commands offered to the items, and the values collected on OK.
#include "qvscript_composed.h"
#include "composed_layout.h"
#include "dialog_controls.h"

#include <qvcore.h>
#include <win/ctl3d.h>
#include <win/sysinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {
constexpr DWORD kChild = qvscripthost::kChildStyle;
using qvscripthost::kEditStyleHigh;
// All prompt and text statics share this id, so none of them can be found by id; the item
// statements' ids are a separate matter, kept in m_ids.
constexpr UINT kPromptId = 0xFFFF;

CString text_of(const CWnd& w) { return qvscripthost::window_text(w); }

// The result owns a newly allocated string, and null text counts as empty. SetValue takes that
// string over, so a caller that passes the result on must not clear it.
VARIANT string_value(LPCSTR text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(text ? text : "");
  if (!v.bstrVal) AfxThrowMemoryException();
  return v;
}

namespace ly = qvscripthost::layout;

CRect rect_of(const ly::Rect& r) { return CRect(r.left, r.top, r.right, r.bottom); }
ly::Cell cell_of(const CQVLetterCell& c) { return ly::Cell{c.cw, c.ch}; }

// The first control of a column takes the group and tab-stop styles, the others neither.
DWORD column_style(int k) { return k == 0 ? WS_GROUP | WS_TABSTOP : 0; }
}  // namespace

// ---- measuring ----
CQVLetterCell::CQVLetterCell(CWnd* o) : owner(o) {
  // Layout runs before DoModal has made the dialog window, so the measuring uses the owner's
  // device context.
  CWindowDC dc(owner);
  CSize w = dc.GetTextExtent("W", 1);
  cw = w.cx;
  ch = w.cy;
}

int CQVLetterCell::Width(LPCSTR text) const {
  if (!text || !*text) return 0;
  CWindowDC dc(owner);
  return dc.GetTextExtent(text, static_cast<int>(strlen(text))).cx;
}

std::vector<int> CQVLetterCell::Widths(const CString* texts, int n) const { return qvscripthost::text_widths(owner, texts, n); }

// ---- the item base ----
CQVDialogItem::~CQVDialogItem() {
  // VariantClear releases the string or array inside the value; the delete then frees only the
  // VARIANT around it.
  if (m_pValue) {
    VariantClear(m_pValue);
    delete m_pValue;
  }
}

// Takes over the string or array inside value by a plain copy of the struct, so the caller must
// not clear its own VARIANT afterwards. The old content is cleared first, which means value must
// never be the item's own stored one.
void CQVDialogItem::SetValue(const VARIANT& value) {
  if (!m_pValue) {
    m_pValue = new VARIANT;
    VariantInit(m_pValue);
  }
  VariantClear(m_pValue);
  *m_pValue = value;
}

void CQVDialogItem::Look3d(CWnd& control) {
  if (control.m_hWnd) Ctl3dSubclassCtl(control.m_hWnd);
}

// ---- text ----
void CQVTypeItem::Layout(ly::Point& cursor, ly::Size& row, const CQVLetterCell& cell) {
  // Only the rectangle is kept here; Create uses it later, once the dialog window exists.
  m_rcText = rect_of(ly::text_item(cursor, row, cell_of(cell), cell.Width(m_strText)));
}

BOOL CQVTypeItem::Create(int, CQVComposedDialog* dialog) {
  return m_text.Create(m_strText, SS_LEFT | kChild, m_rcText, dialog, kPromptId);
}

// ---- same line ----
void CQVSameLineItem::Layout(ly::Point& cursor, ly::Size& row, const CQVLetterCell&) {
  // After a text row 140 wide and 32 high that left the cursor at (8, 40), the cursor goes to
  // (148, 8) and row.cx becomes 0. That zero tells the next item to widen the row instead of
  // starting a new one, and makes a second same-line item in a row do nothing.
  ly::same_line(cursor, row);
}

// ---- prompts ----
BOOL CQVPromptItem::CreatePrompt(CQVComposedDialog* dialog) {
  return m_prompt.Create(m_strPrompt, SS_LEFT | kChild, m_rcPrompt, dialog, kPromptId);
}

// ---- text and number fields ----
CQVAskItem::CQVAskItem(LPCSTR prompt, WORD id, LPCSTR initial, WORD length)
    : CQVPromptItem(prompt, id), m_strInitial(initial ? initial : ""), m_wLength(length) {}

// A number field takes at most 8 characters: a length of 12 is cut to 8, a length of 5 stays. An
// initial value of 0 leaves the field empty rather than showing "0".
CQVAskItem::CQVAskItem(LPCSTR prompt, WORD id, int32_t initial, WORD length, BOOL integer)
    : CQVPromptItem(prompt, id), m_wLength(std::min<WORD>(length, 8)), m_wNumber(1), m_wInteger(integer ? 1 : 0) {
  if (initial != 0) {
    // The longest 32-bit number, -2147483648, needs 11 characters and the terminator, so 16 are
    // enough.
    char text[16];
    snprintf(text, sizeof text, "%ld", static_cast<long>(initial));
    m_strInitial = text;
  }
}

void CQVAskItem::Layout(ly::Point& cursor, ly::Size& row, const CQVLetterCell& cell) {
  // The field is sized by the character it will mostly show: a digit, the hiding star or the wide
  // W. Number is tested first, so a hidden number field is still measured by "0".
  int c = cell.Width(m_wNumber ? "0" : m_wHidden ? "*" : "W");
  ly::AskPlaces p = ly::ask_item(cursor, row, cell_of(cell), cell.Width(m_strPrompt), c, m_wLength, ::GetSystemMetrics(SM_CXSCREEN));
  m_rcPrompt = rect_of(p.prompt);
  m_rcEdit = rect_of(p.edit);
}

// Needs the rectangles from Layout. The typing mode, length limit and allowed characters are set
// before the initial text goes in.
BOOL CQVAskItem::Create(int index, CQVComposedDialog* dialog) {
  if (!CreatePrompt(dialog)) return FALSE;
  if (m_wHidden) m_edit.SetHiddenTyping();
  m_edit.SetMaxLength(m_wLength);
  UINT id = static_cast<UINT>(index + (m_wNumber ? 1008 : 1005));
  if (!m_edit.Create(kEditStyleHigh, m_wNumber ? CQVFilterEdit::kDigits : CQVFilterEdit::kAll, m_rcEdit, dialog, id)) return FALSE;
  m_edit.SetWindowText(m_strInitial);
  m_strInitial.Empty();  // the edit holds it now
  Look3d(m_edit);
  return TRUE;
}

BOOL CQVAskItem::Focus() {
  m_edit.SetFocus();
  return TRUE;
}

// Text fields and fields without a window pass at once. For a number field the result of
// TakeNumber decides, and FALSE keeps the dialog open because OnOK then returns before collecting
// anything.
BOOL CQVAskItem::Check(CQVComposedDialog* dialog) {
  if (!m_wNumber || !m_edit.m_hWnd) return TRUE;
  int32_t value = 0;
  return CQVAskNumberDialog::TakeNumber(m_edit, dialog->m_strTitle, m_wInteger, &value);
}

// A number is stored as a Long even when the script's variable is an Integer; store_value narrows
// it when GETITEMVALUE reads it. The early return means that scrambling applies to text only.
void CQVAskItem::Collect() {
  CString text = text_of(m_edit);
  if (m_wNumber) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = static_cast<LONG>(CQVAskNumberDialog::ReadNumber(text));
    SetValue(v);
    return;
  }
  if (m_wScramble) {
    LPSTR scrambled = QVSCRAMBLE(0, text);
    // A null result from the scrambling is stored as an empty string, never as the plain text.
    text = scrambled ? CString(scrambled) : CString();
  }
  SetValue(string_value(text));
}

// ---- columns of buttons, radio buttons and check boxes ----
BOOL CQVGroupItem::AddLabel(LPCSTR label) {
  // FALSE tells the caller to stop adding; the labels entered so far stay.
  if (m_nLabels >= m_nCapacity) return FALSE;
  m_labels[m_nLabels++] = label ? label : "";
  return TRUE;
}

// Falls back to 0, so an initial text that matches no label selects the first one. It also gives 0
// for an empty column, so callers test m_nLabels before they use the index on a control.
int CQVGroupItem::IndexOf(const CString& text) const {
  for (int k = 0; k < m_nLabels; ++k)
    if (m_labels[k] == text) return k;
  return 0;
}

void CQVGroupItem::Layout(ly::Point& cursor, ly::Size& row, const CQVLetterCell& cell) {
  // Example with a W of 8 by 16, the cursor at (8, 8), a prompt 50 wide and labels 30 and 40 wide:
  // the controls start at x 74, y 24 and 48, each 56 by 24. The group box runs from (66, 0) to
  // (138, 88), and the row takes 162 by 96.
  ly::ColumnPlaces p = ly::column_item(cursor, row, cell_of(cell), cell.Width(m_strPrompt), cell.Widths(m_labels, m_nLabels));
  m_rcPrompt = rect_of(p.prompt);
  m_rcGroup = rect_of(p.group);
  for (int k = 0; k < m_nLabels; ++k) m_rcControls[k] = rect_of(p.controls[k]);
}

// The controls get consecutive ids from first_id in label order, which lets CQVButtonItem::Command
// turn an id back into a label index. Only the first control carries WS_GROUP and WS_TABSTOP, so
// Tab enters the column once and the arrow keys move within it. A failure returns at once and
// leaves the controls already made in place.
BOOL CQVGroupItem::CreateColumn(CQVComposedDialog* dialog, UINT group_id, UINT first_id, DWORD style) {
  if (!CreatePrompt(dialog)) return FALSE;
  if (!m_group.Create("", BS_GROUPBOX | kChild, m_rcGroup, dialog, group_id)) return FALSE;
  Look3d(m_group);
  for (int k = 0; k < m_nLabels; ++k) {
    if (!m_controls[k].Create(m_labels[k], style | kChild | column_style(k), m_rcControls[k], dialog, first_id + k)) return FALSE;
    Look3d(m_controls[k]);
  }
  return TRUE;
}

// FALSE for an empty column or a missing window lets OnInitDialog try the next item.
BOOL CQVGroupItem::Focus() {
  if (m_nLabels == 0 || !m_controls[m_nFocus].m_hWnd) return FALSE;
  m_controls[m_nFocus].SetFocus();
  return TRUE;
}

BOOL CQVButtonItem::Create(int index, CQVComposedDialog* dialog) {
  // The selection is fixed before any button exists, so Collect has a valid choice even if the
  // user clicks none.
  m_nSelected = static_cast<int16_t>(IndexOf(m_strInitial));
  m_nFocus = m_nSelected;
  if (!CreateColumn(dialog, index + 1007, index * 10 + 1012, BS_PUSHBUTTON)) return FALSE;
  if (m_nLabels) m_controls[m_nSelected].SetState(TRUE);
  return TRUE;
}

// Turns a control id back into a label index: item 2 has its buttons from 2 * 10 + 1012 = 1032, so
// id 1034 is label 2. An id outside the column gives FALSE, and the dialog offers it to the next
// item.
BOOL CQVButtonItem::Command(int index, UINT id) {
  int first = index * 10 + 1012;
  int k = static_cast<int>(id) - first;
  if (k < 0 || k >= m_nLabels) return FALSE;
  // Push buttons do not exclude one another as radio buttons do, so all are released before the
  // chosen one is shown pressed.
  for (int i = 0; i < m_nLabels; ++i)
    if (m_controls[i].m_hWnd) m_controls[i].SetState(FALSE);
  m_nSelected = static_cast<int16_t>(k);
  if (m_controls[k].m_hWnd) m_controls[k].SetState(TRUE);
  return TRUE;
}

void CQVButtonItem::Collect() { SetValue(string_value(m_nLabels ? LPCSTR(m_labels[m_nSelected]) : "")); }

BOOL CQVRadioItem::Create(int index, CQVComposedDialog* dialog) {
  if (!CreateColumn(dialog, index + 1007, index * 10 + 1010, BS_AUTORADIOBUTTON)) return FALSE;
  if (m_nLabels) m_controls[IndexOf(m_strInitial)].SetCheck(1);
  return TRUE;
}

// The value is the label text of the checked button, not its index; it is an empty string when
// none is checked.
void CQVRadioItem::Collect() {
  LPCSTR chosen = "";
  for (int k = 0; k < m_nLabels; ++k)
    if (m_controls[k].m_hWnd && m_controls[k].GetCheck()) {
      chosen = m_labels[k];
      break;
    }
  SetValue(string_value(chosen));
}

BOOL CQVCheckListItem::AddCheck(LPCSTR label, int16_t state) {
  if (!AddLabel(label)) return FALSE;
  // AddLabel has already raised the count, so the new label's slot is m_nLabels - 1. A refused
  // label returned earlier and changes no state.
  m_states[m_nLabels - 1] = state;
  return TRUE;
}

BOOL CQVCheckListItem::Create(int index, CQVComposedDialog* dialog) {
  if (!CreateColumn(dialog, index + 1107, index * 10 + 1009, BS_AUTOCHECKBOX)) return FALSE;
  for (int k = 0; k < m_nLabels; ++k) m_controls[k].SetCheck(m_states[k] != 0);
  return TRUE;
}

void CQVCheckListItem::Collect() {
  // The array has one Integer per label and counts from 0, in label order: three boxes with only
  // the last checked give 0, 0, 1.
  SAFEARRAYBOUND bound = {static_cast<ULONG>(m_nLabels), 0};
  SAFEARRAY* array = SafeArrayCreate(VT_I2, 1, &bound);
  if (!array) AfxThrowMemoryException();
  for (LONG k = 0; k < m_nLabels; ++k) {
    int16_t state = m_controls[k].m_hWnd && m_controls[k].GetCheck() ? 1 : 0;
    // The mark is kept in the item as well, because Create reads m_states if the same dialog is
    // opened again.
    m_states[k] = state;
    SafeArrayPutElement(array, &k, &state);
  }
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_I2;
  v.parray = array;
  // The array now belongs to the item and is released with its value, so it is not destroyed here.
  SetValue(v);
}

// ---- list ----
BOOL CQVMenuItem::AddLabel(LPCSTR entry) {
  if (m_nEntries >= 100) return FALSE;
  m_entries[m_nEntries++] = entry ? entry : "";
  return TRUE;
}

void CQVMenuItem::Layout(ly::Point& cursor, ly::Size& row, const CQVLetterCell& cell) {
  // Example with a W of 8 by 16, a prompt 50 wide and 10 entries, the widest 200: the width is cut
  // to 160, the list becomes 176 by 112 for 7 rows, and the row takes 274 by 128.
  ly::ListPlaces p = ly::menu_item(cursor, row, cell_of(cell), cell.Width(m_strPrompt), cell.Widths(m_entries, m_nEntries));
  m_rcPrompt = rect_of(p.prompt);
  m_rcList = rect_of(p.list);
}

BOOL CQVMenuItem::Create(int index, CQVComposedDialog* dialog) {
  if (!CreatePrompt(dialog)) return FALSE;
  // LBS_SORT must stay out: Create and Collect use the list's index as the index into m_entries,
  // which holds only while entries keep the order they were added in.
  DWORD style = WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY | kChild;
  if (!m_list.Create(style, m_rcList, dialog, index + 1004)) return FALSE;
  int selected = -1;
  for (int k = 0; k < m_nEntries; ++k) {
    m_list.AddString(m_entries[k]);
    // Of equal entries the first one is selected. Without a match selected stays -1 and the first
    // entry is taken below.
    if (selected < 0 && m_entries[k] == m_strInitial) selected = k;
  }
  if (m_nEntries) m_list.SetCurSel(std::max(selected, 0));
  Look3d(m_list);
  return TRUE;
}

BOOL CQVMenuItem::Focus() {
  if (!m_list.m_hWnd) return FALSE;
  m_list.SetFocus();
  return TRUE;
}

// Without a list window or a selection the value is an empty string.
void CQVMenuItem::Collect() {
  int k = m_list.m_hWnd ? m_list.GetCurSel() : -1;
  SetValue(string_value(k >= 0 && k < m_nEntries ? LPCSTR(m_entries[k]) : ""));
}

// ---- the dialog ----
CQVComposedDialog::CQVComposedDialog(CWnd* owner, CQVEXECUTER* executer)
    : CDialog(IDD_QVSH_COMPOSED, owner), m_pExecuter(executer), m_pOwner(owner), m_hOwner(owner ? owner->m_hWnd : nullptr) {}

CQVComposedDialog::~CQVComposedDialog() {
  // The window goes first, while the items whose members wrap its controls still exist. The items
  // are then deleted through m_items alone; m_ids only refers to them.
  if (m_hWnd && ::IsWindow(m_hWnd)) DestroyWindow();
  for (int k = 0; k < m_nItems; ++k) delete m_items[k];
  delete m_pTableList;
}

// Takes ownership in both cases. On FALSE the item is already deleted, so the caller must not
// touch it again.
BOOL CQVComposedDialog::AddItem(CQVDialogItem* item) {
  if (m_nItems >= QVSH_COMPOSED_MAX_ITEMS) {
    delete item;
    return FALSE;
  }
  m_items[m_nItems++] = item;
  return TRUE;
}

// The first item with an id keeps it; a later one gets FALSE and stays in m_items without a map
// entry. One entered id is enough to set m_wValueItems, which makes OnInitDialog show the Abort
// button.
BOOL CQVComposedDialog::EnterId(CQVDialogItem* item) {
  void* held = nullptr;
  if (m_ids.Lookup(item->m_wId, held)) return FALSE;
  m_ids.SetAt(item->m_wId, item);
  m_wValueItems = 1;
  return TRUE;
}

BOOL CQVComposedDialog::SetTableListItem(CQVDialogItem* item) {
  if (m_pTableList) {
    void* held = nullptr;
    // The id may belong to another item if this list was refused as a duplicate, so the entry is
    // removed only when it points to the list itself.
    if (m_ids.Lookup(m_pTableList->m_wId, held) && held == m_pTableList) m_ids.RemoveKey(m_pTableList->m_wId);
    delete m_pTableList;
  }
  m_pTableList = item;
  if (!item) return TRUE;
  void* held = nullptr;
  if (m_ids.Lookup(item->m_wId, held)) return FALSE;
  m_ids.SetAt(item->m_wId, item);
  return TRUE;
}

CQVDialogItem* CQVComposedDialog::FindItem(WORD id) const {
  void* held = nullptr;
  if (m_ids.Lookup(id, held)) return static_cast<CQVDialogItem*>(held);
  if (m_pTableList && m_pTableList->m_wId == id) return m_pTableList;
  return nullptr;
}

// Has to run before DoModal: the items' Create uses the rectangles and OnInitDialog uses m_size.
// With a W of 8 by 16 and one text 100 wide, the text lies at (8, 8), the cursor moves down to 40,
// and the size is 320 by 40, since 40 letters are the least width.
void CQVComposedDialog::Layout() {
  CQVLetterCell cell(m_pOwner);
  ly::Dialog d(cell_of(cell));
  for (int k = 0; k < m_nItems; ++k) {
    m_items[k]->Layout(d.cursor, d.row, cell);
    d.after_item();
  }
  if (m_pTableList) {
    // The table list gets the size of the whole dialog in place of a row, so it can fit itself to
    // everything laid out above it.
    m_pTableList->Layout(d.cursor, d.size, cell);
    d.size.cy = std::max(d.size.cy, d.cursor.y);
  }
  m_size = CSize(d.size.cx, d.size.cy);
}

BOOL CQVComposedDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  CWnd* focus = nullptr;
  for (int k = 0; k < m_nItems; ++k) {
    m_items[k]->Create(k, this);
    // The first item that accepts the focus keeps it; later items are not asked.
    if (!focus && m_items[k]->Focus()) focus = GetFocus();
  }
  if (m_pTableList) {
    // The table list is not in m_items and so has no index of its own; -1 is passed instead.
    m_pTableList->Create(-1, this);
    if (!focus && m_pTableList->Focus()) focus = GetFocus();
  }
  SIZE ok = qvscripthost::button_size(m_hWnd, IDOK), abort = qvscripthost::button_size(m_hWnd, IDC_QVSH_ABORT);
  // With a dialog 320 wide and an OK button 80 wide, OK goes to x 60 and Abort to 180; without
  // value items OK stands alone at 120.
  if (m_wValueItems) {
    qvscripthost::place_button(m_hWnd, IDOK, (m_size.cx - ok.cx) / 4, m_size.cy);
    qvscripthost::place_button(m_hWnd, IDC_QVSH_ABORT, 3 * (m_size.cx - ok.cx) / 4, m_size.cy);
  } else {
    qvscripthost::place_button(m_hWnd, IDOK, (m_size.cx - ok.cx) / 2, m_size.cy);
    if (HWND b = ::GetDlgItem(m_hWnd, IDC_QVSH_ABORT)) ::ShowWindow(b, SW_HIDE);
  }
  if (!focus) focus = GetDlgItem(IDOK);
  // Must follow the placing, which uses the old height as the buttons' top edge. Layout sets
  // m_size afresh before each INQUIRE, so the addition does not pile up.
  m_size.cy += ok.cy + abort.cy;
  Ctl3dSubclassDlgEx(m_hWnd, CTL3D_ALL);
  int height = m_size.cy + ::GetSystemMetrics(SM_CYCAPTION) + 2 * ::GetSystemMetrics(SM_CYFRAME);
  qvscripthost::finish_dialog(m_hWnd, m_size.cx, height, m_strTitle, m_hOwner);
  if (focus) qvscripthost::hold_focus(m_hWnd, *focus);
  return FALSE;  // the focus is set
}

BOOL CQVComposedDialog::OnCommand(WPARAM wparam, LPARAM lparam) {
  UINT id = LOWORD(wparam);
  if (id != IDOK && id != IDCANCEL) {
    // The first item that claims the id ends the search, but the command still goes on to CDialog.
    // OK and Cancel are never offered to items.
    for (int k = 0; k < m_nItems; ++k)
      if (m_items[k]->Command(k, id)) break;
  }
  return CDialog::OnCommand(wparam, lparam);
}

// All checks come before the first Collect, so a refused number leaves every stored value as it
// was. Collecting comes before EndDialog because the values are read from the live controls.
void CQVComposedDialog::OnOK() {
  for (int k = 0; k < m_nItems; ++k)
    if (!m_items[k]->Check(this)) return;
  if (m_pTableList && !m_pTableList->Check(this)) return;
  for (int k = 0; k < m_nItems; ++k) m_items[k]->Collect();
  if (m_pTableList) m_pTableList->Collect();
  EndDialog(IDOK);
}

LRESULT CQVComposedDialog::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  if (m_pTableList && lparam && (message == WM_DRAWITEM || message == WM_MEASUREITEM || message == WM_COMPAREITEM)) {
    // The owner-drawn table list draws, measures and compares its rows itself.
    UINT id = message == WM_DRAWITEM      ? reinterpret_cast<DRAWITEMSTRUCT*>(lparam)->CtlID
              : message == WM_MEASUREITEM ? reinterpret_cast<MEASUREITEMSTRUCT*>(lparam)->CtlID
                                          : reinterpret_cast<COMPAREITEMSTRUCT*>(lparam)->CtlID;
    // Relies on the table list's control id being its m_wId. When no such window is found, the
    // message takes the ordinary path.
    if (id == m_pTableList->m_wId) {
      HWND list = ::GetDlgItem(m_hWnd, static_cast<int>(id));
      if (list) return ::SendMessage(list, message, wparam, lparam);
    }
  }
  return CDialog::WindowProc(message, wparam, lparam);
}
