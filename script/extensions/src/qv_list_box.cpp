// The multi-column list control: an owner-drawn variable list box whose rows are row objects of
// typed cells. The header bar lives in the caption area: titles separated by raised lines, the
// sort title underlined and a direction box at the right end. Borders are dragged to size a
// column, titles dragged onto another to swap two columns, and the box flips the direction.
#include "qvscripthost_internal.h"

#include <platform/ascii.h>

#include <afxole.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Cells, titles and widths are indexed by column, while m_order maps a display position to its
// column. Each list item holds a pointer to a heap row owned by the control; callers who read or
// set item data reach the row's m_dwUser instead, and m_wOwnAccess lets internal calls through to
// the real pointer. Width and order changes end in tab_stops, which refreshes the extents used for
// drawing. Header drags run from header_down through tracked_move to tracked_up under mouse
// capture. WindowProc answers the owner-draw messages itself, so the parent has to pass them back.
constexpr UINT kTextFormat = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_EXTERNALLEADING;  // 0x0A24

// Decimal after blanks and tabs, an optional sign, digits up to the first other character, in
// 32 bits with wrap-around.
int32_t read_number(const char* p) {
  while (*p == ' ' || *p == '\t') ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  // Unsigned arithmetic keeps the wrap-around well defined: "4294967297" ends as 1, and "-5"
  // becomes 0u - 5, which casts back to -5.
  uint32_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10u + static_cast<uint32_t>(*p - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// The system's lower-casing (AnsiLowerBuff takes a length of 0 as 64 KB, so an empty text is
// left alone).
void lower(std::string& text) {
  if (!text.empty()) ::AnsiLowerBuff(text.data(), static_cast<UINT>(text.size()));
}

int text_height(HDC dc) {
  TEXTMETRIC tm{};
  ::GetTextMetrics(dc, &tm);
  return tm.tmHeight + tm.tmExternalLeading;
}

// LineTo leaves out the end point, so a line to bar.bottom covers pixels up to bar.bottom - 1. The
// old pen is put back before the new one is deleted, because a GDI object must not be deleted
// while selected.
void line(HDC dc, int x1, int y1, int x2, int y2, int colour_index) {
  HPEN pen = ::CreatePen(PS_SOLID, 1, ::GetSysColor(colour_index));
  HGDIOBJ old = ::SelectObject(dc, pen);
  ::MoveTo(dc, x1, y1);
  ::LineTo(dc, x2, y2);
  ::SelectObject(dc, old);
  ::DeleteObject(pen);
}

}  // namespace

// ---- cells ----
CQVListCell CQVListCell::FromText(LPCSTR text, COLORREF colour) {
  CQVListCell cell;
  cell.m_colour = colour;
  const char* t = text ? text : "";
  // "%d42" gives the letter d and the rest "42". A lone "%" gives 0 here, so rest stays at the
  // start of the text and nothing is read past its end.
  char letter = t[0] == '%' ? t[1] : 0;
  const char* rest = letter ? t + 2 : t;
  switch (letter) {
    case 'd':
      cell.m_wKind = kShort;
      // The value is cut to 16 bits, so "%d70000" is stored as 4464. The digits as given stay in
      // m_display, which is what find searches.
      cell.m_lValue = static_cast<int16_t>(read_number(rest));
      cell.m_display = rest;
      break;
    case 'l':
      cell.m_wKind = kLong;
      cell.m_lValue = read_number(rest);
      cell.m_display = rest;
      break;
    case 'i':
      cell.m_wKind = kIcon;
      cell.m_text = cell.m_display = rest;
      break;
    case 's':
      cell.m_text = cell.m_display = rest;
      break;
    default:
      // A "%" with any other letter (or alone) is text like any other.
      cell.m_text = cell.m_display = t;
      break;
  }
  return cell;
}

int CQVListCell::Compare(const CQVListCell& a, const CQVListCell& b) {
  // Ordering by kind first gives a column of mixed cells one consistent order, with no number ever
  // compared to a text.
  if (a.m_wKind != b.m_wKind) return a.m_wKind < b.m_wKind ? -1 : 1;
  if (a.m_wKind == kText || a.m_wKind == kIcon) return platform::ascii::icompare(a.m_text, b.m_text);
  if (a.m_lValue == b.m_lValue) return 0;
  // Comparing instead of subtracting avoids overflow for values that lie far apart.
  return a.m_lValue < b.m_lValue ? -1 : 1;
}

// ---- construction and creation ----
CQVListBox::CQVListBox() {
  // At first each column stands at the display position of its own number; dragging titles swaps
  // entries here and leaves the cells alone.
  for (int i = 0; i < QVLB_MAX_COLUMNS; ++i) m_order[i] = static_cast<int16_t>(i);
  m_hHighlight = ::CreateSolidBrush(::GetSysColor(COLOR_HIGHLIGHT));
}

CQVListBox::~CQVListBox() {
  // The window has to go while this is still a CQVListBox: WM_DESTROY then reaches its WindowProc,
  // which frees the rows. In the base destructor that override would no longer run.
  if (m_hWnd) DestroyWindow();
  for (HICON icon : {m_hUp, m_hDown})
    if (icon) ::DestroyIcon(icon);
  for (HCURSOR cursor : {m_hSize, m_hMove})
    if (cursor) ::DestroyCursor(cursor);
  if (m_hHighlight) ::DeleteObject(m_hHighlight);
}

// Empty titles count: "A\t" gives "A" and "". An empty header gives no titles, and text after the
// title numbered QVLB_MAX_COLUMNS is dropped.
std::vector<CString> CQVListBox::SplitHeader(LPCSTR header) {
  std::vector<CString> titles;
  const char* p = header ? header : "";
  if (!*p) return titles;
  for (;;) {
    const char* tab = std::strchr(p, '\t');
    titles.emplace_back(p, static_cast<int>(tab ? tab - p : std::strlen(p)));
    if (!tab || titles.size() == QVLB_MAX_COLUMNS) break;
    p = tab + 1;
  }
  return titles;
}

// Painting, the press test in header_down and the click test in header_up share this width, so the
// box is hit where it is drawn.
int CQVListBox::BoxWidth() { return ::GetSystemMetrics(SM_CXHTHUMB); }

BOOL CQVListBox::Create(LPCSTR header, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
  const char* text = header ? header : "";
  style |= LBS_OWNERDRAWVARIABLE | LBS_NOINTEGRALHEIGHT | WS_CHILD | WS_BORDER | WS_VSCROLL;
  // Without LBS_HASSTRINGS the list stores the lparam of LB_ADDSTRING as the item's data, which is
  // how the row pointers get in.
  style &= ~static_cast<DWORD>(LBS_HASSTRINGS);
  if (*text) style |= WS_CAPTION;
  if (std::strchr(text, '\t')) style |= LBS_USETABSTOPS;
  std::vector<CString> titles = SplitHeader(text);
  if (!titles.empty()) {
    // Columns and titles must be in place before the window is created, because a WM_SIZE during
    // creation leads to on_size, which may work out the first widths from them.
    m_wColumns = static_cast<WORD>(titles.size());
    for (size_t i = 0; i < titles.size(); ++i) m_titles[i] = titles[i];
  }
  HINSTANCE module = qvscripthost::instance();
  if (!m_hUp) m_hUp = ::LoadIcon(module, "UPARROW");
  if (!m_hDown) m_hDown = ::LoadIcon(module, "DOWNARROW");
  if (!m_hSize) m_hSize = ::LoadCursor(module, "SZH");
  if (!m_hMove) m_hMove = ::LoadCursor(module, "SZCOL");
  if (!CWnd::Create("LISTBOX", text, style, rect, parent, id)) return FALSE;
  // The size the window came up with counts as its first size.
  CRect client;
  GetClientRect(&client);
  if (!m_nLastWidth) on_size(client.Width(), client.Height());
  m_hFont = static_cast<HFONT>(::GetStockObject(ANSI_VAR_FONT));
  // WindowProc also takes the row height from this font; paint_header uses the same font for the
  // titles.
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(m_hFont), FALSE);
  return TRUE;
}

CQVListRow* CQVListBox::RowAt(int index) const {
  auto* self = const_cast<CQVListBox*>(this);
  // The flag sends LB_GETITEMDATA on to the list box. Without it WindowProc would answer by
  // calling RowAt again, without end.
  self->m_wOwnAccess = 1;
  LRESULT data = ::SendMessage(m_hWnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  self->m_wOwnAccess = 0;
  if (data == LB_ERR || data == 0) return nullptr;
  return reinterpret_cast<CQVListRow*>(data);
}

void CQVListBox::SetColumnWidths(const int16_t* widths) {
  if (!IsColumnMode() || !widths) return;
  int copy[QVLB_MAX_COLUMNS] = {};
  // The array must hold at least m_wColumns entries, in column order and not in display order.
  for (int i = 0; i < m_wColumns; ++i) copy[i] = widths[i];
  tab_stops(m_wColumns, copy);
}

// An index inside the list replaces one cell; any other index appends a new row. The answer is
// where the row landed, which in a sorted list need not be the end, so later cells must use the
// returned index. A negative answer means that the row was not added.
int CQVListBox::AddCell(LPCSTR text, int index, int column, COLORREF colour) {
  CQVListCell cell = CQVListCell::FromText(text, colour);
  if (index >= 0 && index < GetCount()) {
    // The later cells of a row usually follow its first one at once.
    CQVListRow* row = index == m_nLastIndex ? m_pLastRow : RowAt(index);
    if (row && column >= 0 && static_cast<size_t>(column) < row->m_cells.size()) {
      row->m_cells[static_cast<size_t>(column)] = std::move(cell);
      CRect r;
      if (m_bRedraw && GetItemRect(index, &r) != LB_ERR) InvalidateRect(&r, FALSE);
    }
    return index;
  }
  auto* row = new CQVListRow(m_wColumns);
  // The cell is filled before the row is added, because a sorted list compares the row during the
  // insertion.
  if (column >= 0 && column < m_wColumns) row->m_cells[static_cast<size_t>(column)] = std::move(cell);
  int at = (int)SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
  if (at < 0) {
    delete row;
    return at;
  }
  row->m_dwUser = reinterpret_cast<DWORD_PTR>(row);
  // Remembered only after LB_ADDSTRING, since WindowProc forgets the last row on that message.
  m_nLastIndex = at;
  m_pLastRow = row;
  return at;
}

void CQVListBox::AddRows(const std::vector<std::vector<CString>>& rows, int columns, int count) {
  for (int r = 0; r < count && static_cast<size_t>(r) < rows.size(); ++r) {
    const std::vector<CString>& cells = rows[static_cast<size_t>(r)];
    int index = -1;
    for (int c = 0; c < std::max(1, columns); ++c) {
      LPCSTR text = static_cast<size_t>(c) < cells.size() ? static_cast<LPCSTR>(cells[static_cast<size_t>(c)]) : "";
      if (c == 0) {
        // GetCount() is one past the last row, so this call always appends.
        index = AddCell(text, GetCount(), 0);
        if (index < 0) return;
        // The item data is the row's place in the input, so a selection can be traced back to its
        // source after sorting has moved the row.
        SetItemData(index, static_cast<DWORD_PTR>(r));
      } else {
        AddCell(text, index, c);
      }
    }
  }
}

// ---- column widths ----
LRESULT CQVListBox::tab_stops(WPARAM count, const int* widths) {
  // The count picks the form: 0 works widths out from the titles, 1 gives every column the same
  // width, and more sets them one by one, with 0 for columns beyond the count.
  if (!IsColumnMode()) return 0;
  int n = m_wColumns;
  CRect client;
  GetClientRect(&client);
  if (count == 0) {
    if (client.IsRectEmpty()) return 0;
    HDC dc = ::GetDC(m_hWnd);
    TEXTMETRIC tm{};
    ::GetTextMetrics(dc, &tm);
    ::ReleaseDC(m_hWnd, dc);
    int letters = 0;
    for (int i = 0; i < n; ++i) letters += m_titles[i].GetLength();
    // What the titles leave over is shared equally. With a client width of 300, a letter width of
    // 10 and titles of 4 and 6 letters, extra is (300 - 100) / 2 = 100 and the widths are 140 and
    // 160. If the titles do not fit, extra is negative and the columns shrink.
    int extra = (client.Width() - letters * tm.tmMaxCharWidth) / n;
    for (int i = 0; i < n; ++i) m_widths[i] = static_cast<int16_t>(m_titles[i].GetLength() * tm.tmMaxCharWidth + extra);
  } else if (count == 1) {
    for (int i = 0; i < n; ++i) m_widths[i] = static_cast<int16_t>(widths ? widths[0] : 0);
  } else {
    for (int i = 0; i < n; ++i) m_widths[i] = static_cast<int16_t>(widths && static_cast<WPARAM>(i) < count ? widths[i] : 0);
    if (2 * n < client.Width() && n > 0) {
      // The column displayed last takes whatever the others leave, so the columns fill the client
      // width.
      int last = m_order[n - 1];
      int others = 0;
      for (int p = 0; p < n - 1; ++p) others += m_widths[m_order[p]];
      m_widths[last] = static_cast<int16_t>(client.Width() - others);
      // When the others already overflow, the column before the last pays for it. Widths 200, 150
      // and 50 in 300 make the last one -50; the one before then drops by 52 to 98 and the last
      // becomes 2, which adds up to 300 again.
      if (m_widths[last] < 2 && n > 1) {
        int before = m_order[n - 2];
        m_widths[before] = static_cast<int16_t>(m_widths[before] - (2 - m_widths[last]));
        m_widths[last] = 2;
      }
    }
  }
  int pass[QVLB_MAX_COLUMNS];
  for (int i = 0; i < n; ++i) pass[i] = m_widths[i];
  // This goes straight to the base class, because sending the message would come back to this
  // method.
  LRESULT answer = CListBox::WindowProc(LB_SETTABSTOPS, static_cast<WPARAM>(n), reinterpret_cast<LPARAM>(pass));
  recompute_extents();
  return answer;
}

// Call this after changing m_widths or m_order: tab_stops then refits the last displayed column
// and recomputes the extents. The copy is needed because tab_stops takes int values and writes to
// m_widths while it reads them.
void CQVListBox::apply_widths() {
  int copy[QVLB_MAX_COLUMNS];
  for (int i = 0; i < m_wColumns; ++i) copy[i] = m_widths[i];
  tab_stops(m_wColumns, copy);
}

// The walk follows the display order, but the result is stored by column. Widths {50, 80} with the
// order {1, 0} put column 1 at 0 to 80 and column 0 at 80 to 130.
void CQVListBox::recompute_extents() {
  int x = 0;
  for (int p = 0; p < m_wColumns; ++p) {
    int c = m_order[p];
    m_extents[c][0] = static_cast<int16_t>(x);
    x += m_widths[c];
    m_extents[c][1] = static_cast<int16_t>(x);
  }
}

int CQVListBox::display_left(int position) const {
  int x = 0;
  for (int p = 0; p < position; ++p) x += m_widths[m_order[p]];
  return x;
}

void CQVListBox::on_size(int w, int h) {
  // A size of zero is ignored, so hiding or collapsing the window does not destroy the
  // proportions.
  if (!w || !h || !IsColumnMode()) return;
  // The first real size is only the base for later scaling; widths are worked out here just when
  // none have been set.
  if (!m_nLastWidth) {
    m_nLastWidth = static_cast<int16_t>(w);
    if (m_widths[0] == 0) tab_stops(0, nullptr);
    return;
  }
  double r = static_cast<double>(w) / m_nLastWidth;
  if (r == 1.0) return;
  int n = m_wColumns, others = 0;
  for (int i = 0; i < n - 1; ++i) {
    // Widths scale with the window but stay at 5 or more. Going from 300 to 150 turns 100, 100,
    // 100 into 50, 50 and a remainder of 50; the last column also absorbs the rounding.
    m_widths[i] = static_cast<int16_t>(std::max(5, static_cast<int>(m_widths[i] * r)));
    others += m_widths[i];
  }
  m_widths[n - 1] = static_cast<int16_t>(w - others);
  m_nLastWidth = static_cast<int16_t>(w);
  apply_widths();
}

// ---- owner drawing ----
// The system font of a fresh device context: the same height for every row, measured once.
void CQVListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  if (!m_nRowHeight) {
    HDC dc = ::GetDC(m_hWnd);
    m_nRowHeight = text_height(dc);
    ::ReleaseDC(m_hWnd, dc);
  }
  mis->itemHeight = static_cast<UINT>(m_nRowHeight);
}

int CQVListBox::CompareItem(LPCOMPAREITEMSTRUCT cis) {
  auto* a = reinterpret_cast<CQVListRow*>(cis->itemData1);
  auto* b = reinterpret_cast<CQVListRow*>(cis->itemData2);
  if (!a || !b) return 0;
  size_t c = static_cast<size_t>(m_nSortColumn);
  // A row too short for the sort column is compared as if it had an empty cell there.
  CQVListCell empty;
  const CQVListCell& x = c < a->m_cells.size() ? a->m_cells[c] : empty;
  const CQVListCell& y = c < b->m_cells.size() ? b->m_cells[c] : empty;
  int order = CQVListCell::Compare(x, y);
  if (order < 0) return m_wAscending ? -1 : 1;
  if (order > 0) return m_wAscending ? 1 : -1;
  return 0;
}

void CQVListBox::DeleteItem(LPDELETEITEMSTRUCT dis) {
  // resort clears the flag to keep its rows alive while the list is emptied. A request that comes
  // after free_rows carries a null pointer, and deleting that does nothing.
  if (m_wDeleteRows) delete reinterpret_cast<CQVListRow*>(dis->itemData);
}

void CQVListBox::draw_cell(HDC dc, const CQVListCell& cell, RECT r, bool colours) {
  COLORREF old = 0;
  // Colour 0 means the context's own text colour. DrawItem turns cell colours off for a selected
  // row, so its text keeps the highlight colour.
  bool coloured = colours && cell.m_colour != 0;
  if (coloured) old = ::SetTextColor(dc, cell.m_colour);
  char number[32];
  switch (cell.m_wKind) {
    case CQVListCell::kIcon:
      if (HICON icon = ::LoadIcon(qvscripthost::instance(), cell.m_text.c_str())) {
        ::DrawIcon(dc, r.left, r.top + 1, icon);
        ::DestroyIcon(icon);
      }
      break;
    case CQVListCell::kShort:
      std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<int16_t>(cell.m_lValue)));
      ::DrawText(dc, number, -1, &r, kTextFormat);
      break;
    case CQVListCell::kLong:
      std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(cell.m_lValue)));
      ::DrawText(dc, number, -1, &r, kTextFormat);
      break;
    default:
      ::DrawText(dc, cell.m_display.c_str(), -1, &r, kTextFormat);
      break;
  }
  if (coloured) ::SetTextColor(dc, old);
}

void CQVListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  HDC dc = dis->hDC;
  int saved = ::SaveDC(dc);
  // An item number of -1 stands for an empty list, where there is only a focus frame to draw.
  if (static_cast<int>(dis->itemID) < 0) {
    ::DrawFocusRect(dc, &dis->rcItem);
  } else if (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    bool selected = (dis->itemState & ODS_SELECTED) != 0;
    if (selected) {
      ::SelectObject(dc, m_hHighlight);
      ::SetTextColor(dc, ::GetSysColor(COLOR_HIGHLIGHTTEXT));
    }
    ::SetBkMode(dc, TRANSPARENT);
    // PATCOPY fills with the brush now in the context: the highlight brush for a selected row,
    // otherwise the one the context came with.
    const RECT& row_rect = dis->rcItem;
    ::PatBlt(dc, row_rect.left, row_rect.top, row_rect.right - row_rect.left, row_rect.bottom - row_rect.top, PATCOPY);
    auto* row = reinterpret_cast<CQVListRow*>(dis->itemData);
    if (row) {
      for (size_t c = 0; c < row->m_cells.size() && c < m_wColumns; ++c) {
        RECT r = row_rect;
        if (IsColumnMode()) {
          // Extents are looked up by column, so swapped columns are drawn in their new places
          // without touching the cells.
          r.left = row_rect.left + m_extents[c][0] + 4;
          r.right = row_rect.left + m_extents[c][1];
        } else {
          r.left += 4;  // one column over the whole row
        }
        draw_cell(dc, row->m_cells[c], r, !selected);
      }
    }
    // DrawFocusRect inverts pixels, so a second call removes the frame. A complete redraw has just
    // painted over it, so it has to be drawn again here.
    if ((dis->itemState & ODS_FOCUS) && (dis->itemAction & ODA_DRAWENTIRE)) ::DrawFocusRect(dc, &dis->rcItem);
  } else if (dis->itemAction & ODA_FOCUS) {
    ::DrawFocusRect(dc, &dis->rcItem);
  }
  ::RestoreDC(dc, saved);
}

// ---- finding ----
int CQVListBox::find(int start, LPCSTR text, bool exact) const {
  std::string wanted = text ? text : "";
  if (!exact) lower(wanted);
  int n = GetCount();
  size_t c = static_cast<size_t>(m_nSortColumn);
  // The search covers the sort column only, includes the start row itself and does not wrap round.
  // A negative start begins at the first row.
  for (int i = std::max(start, 0); i < n; ++i) {
    CQVListRow* row = RowAt(i);
    if (!row || c >= row->m_cells.size()) continue;
    std::string shown = row->m_cells[c].m_display;
    if (exact) {
      if (::lstrcmpi(shown.c_str(), wanted.c_str()) == 0) return i;
    } else {
      lower(shown);
      if (shown.find(wanted) != std::string::npos) return i;
    }
  }
  return LB_ERR;
}

// The rows go with the window even when its parent does not pass the delete requests on.
void CQVListBox::free_rows() {
  m_nLastIndex = -1;
  m_pLastRow = nullptr;
  if (!m_wDeleteRows) return;
  for (int i = 0, n = GetCount(); i < n; ++i) {
    delete RowAt(i);
    // RowAt has just cleared the flag, so it is set again for the write. Storing 0 keeps a later
    // delete request from freeing the same row twice.
    m_wOwnAccess = 1;
    CListBox::WindowProc(LB_SETITEMDATA, static_cast<WPARAM>(i), 0);
    m_wOwnAccess = 0;
  }
}

// ---- re-sorting ----
void CQVListBox::resort() {
  SendMessage(WM_SETREDRAW, FALSE);
  std::vector<CQVListRow*> rows;
  for (int i = 0, n = GetCount(); i < n; ++i)
    if (CQVListRow* row = RowAt(i)) rows.push_back(row);
  // Emptying the list asks for every item to be deleted; with the flag off the rows collected
  // above survive to be added again.
  m_wDeleteRows = 0;
  ResetContent();
  m_wDeleteRows = 1;
  // From the last row back: under the flipped direction each row then sorts after the ones
  // already placed, so none of them moves, and rows with equal keys end up mirrored too.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(*it)) < 0) delete *it;
  SendMessage(WM_SETREDRAW, TRUE);
  ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_ERASE | RDW_UPDATENOW);
}

void CQVListBox::redraw_header() { ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_FRAME | RDW_UPDATENOW); }

// ---- the header bar ----
void CQVListBox::header_rect(RECT* bar) const {
  CRect window, client;
  ::GetWindowRect(m_hWnd, &window);
  ::GetClientRect(m_hWnd, &client);
  // The bar's height is the distance from the window's top edge to the top of the client area, in
  // window coordinates.
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  *bar = RECT{0, 0, window.Width(), origin.y - window.top};
}

void CQVListBox::paint_header() {
  // WS_CAPTION consists of two bits, one of them WS_BORDER, which Create always sets. Testing for
  // any bit would therefore find a header on every list.
  if ((GetStyle() & WS_CAPTION) != WS_CAPTION) return;
  RECT bar;
  header_rect(&bar);
  ::InflateRect(&bar, -1, -1);
  if (bar.right <= bar.left || bar.bottom <= bar.top) return;
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return;
  int saved = ::SaveDC(dc);
  HBRUSH face = ::CreateSolidBrush(::GetSysColor(COLOR_BTNFACE));
  ::FillRect(dc, &bar, face);
  ::DeleteObject(face);
  line(dc, bar.left, bar.top, bar.left, bar.bottom - 1, COLOR_BTNHIGHLIGHT);
  line(dc, bar.left, bar.top, bar.right - 1, bar.top, COLOR_BTNHIGHLIGHT);
  line(dc, bar.right - 1, bar.top, bar.right - 1, bar.bottom, COLOR_BTNSHADOW);
  line(dc, bar.left, bar.bottom - 1, bar.right, bar.bottom - 1, COLOR_BTNSHADOW);
  if (m_hFont) ::SelectObject(dc, m_hFont);
  ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
  ::SetBkColor(dc, ::GetSysColor(COLOR_BTNFACE));
  ::SetTextAlign(dc, TA_BOTTOM | TA_LEFT);
  int box = BoxWidth();
  int baseline = bar.bottom - 2;
  if (IsColumnMode()) {
    for (int p = 0; p + 1 < m_wColumns; ++p) {
      int x = display_left(p + 1);
      line(dc, bar.left + x, bar.top, bar.left + x, bar.bottom, COLOR_BTNSHADOW);
      line(dc, bar.left + x + 1, bar.top, bar.left + x + 1, bar.bottom, COLOR_BTNHIGHLIGHT);
    }
    for (int p = 0; p < m_wColumns; ++p) {
      int c = m_order[p];
      const CString& title = m_titles[c];
      if (title.IsEmpty()) continue;
      int x = bar.left + display_left(p);
      int right = std::min(x + m_widths[c], static_cast<int>(bar.right));
      // Titles stop short of the direction box, even when their column reaches under it.
      if (right > bar.right - box) right = bar.right - box;
      RECT clip{x, bar.top + 1, right, bar.bottom - 1};
      if (clip.right <= clip.left) continue;
      ::ExtTextOut(dc, x + 5, baseline, ETO_CLIPPED, &clip, title, static_cast<UINT>(title.GetLength()), nullptr);
      if (c == m_nSortColumn) {
        SIZE size{};
        ::GetTextExtentPoint(dc, title, title.GetLength(), &size);
        int end = std::min(x + 5 + static_cast<int>(size.cx), static_cast<int>(clip.right));
        if (end > x + 5) line(dc, x + 5, baseline, end, baseline, COLOR_BTNTEXT);
      }
    }
    line(dc, bar.right - box + 1, bar.top, bar.right - box + 1, bar.bottom, COLOR_BTNSHADOW);
    line(dc, bar.right - 1, bar.top, bar.right - 1, bar.bottom, COLOR_BTNSHADOW);
    line(dc, bar.right - box + 2, bar.top, bar.right - box + 2, bar.bottom, COLOR_BTNHIGHLIGHT);
    if (IsSorted()) {
      HICON arrow = m_wAscending ? m_hDown : m_hUp;
      // The 9-pixel arrow sits at (4, 5) inside its icon, so 4 and 5 are taken off to centre the
      // arrow and not the icon. With a box of 17 the icon starts 17 pixels left of bar.right and
      // the arrow 13.
      if (arrow) ::DrawIcon(dc, bar.right + (box - 9) / 2 - 4 - box, (bar.bottom - 8) / 2 - 5, arrow);
    }
  } else {
    CString text;
    GetWindowText(text);
    RECT clip{bar.left, bar.top + 1, bar.right, bar.bottom - 1};
    ::ExtTextOut(dc, bar.left + 5, baseline, ETO_CLIPPED, &clip, text, static_cast<UINT>(text.GetLength()), nullptr);
  }
  ::RestoreDC(dc, saved);
  ::ReleaseDC(m_hWnd, dc);
}

// ---- sizing and moving columns ----
// Inverts a rectangle given in client x and window y over the whole window, the header included:
// as a solid block or as a dotted focus frame.
void CQVListBox::invert_in_window(int left, int right, int top, bool frame) {
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return;
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  CRect window;
  ::GetWindowRect(m_hWnd, &window);
  // A window context counts x from the window's edge, so client positions move right by the width
  // of the border.
  int shift = origin.x - window.left;
  RECT r{left + shift, top, right + shift, window.Height()};
  if (frame) {
    ::DrawFocusRect(dc, &r);
  } else {
    ::PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, DSTINVERT);
  }
  ::ReleaseDC(m_hWnd, dc);
}

// The shadow and highlight pair of the sizing line, drawn and taken away by inverting.
void CQVListBox::invert_sizing_line(int x) { invert_in_window(x, x + 2, 1, false); }

void CQVListBox::invert_moving_box(int x) {
  // m_nGrab is the distance from the press to the column's right edge, so the box keeps its place
  // under the pointer. A press at 130 in a column from 100 to 180 gives 50; with the pointer at
  // 200 the box spans 170 to 250.
  int right = x + m_nGrab;
  invert_in_window(right - m_widths[m_order[m_nTracked]], right, 0, true);
}

bool CQVListBox::header_down(int x) {
  m_nGrab = 0;
  bool grab_set = false;
  int e = 0;
  for (int p = 0; p < m_wColumns; ++p) {
    int c = m_order[p];
    e += m_widths[c];
    // The border is caught from one pixel before it to one after it. In this mode m_nTracked holds
    // a column, whereas for a move it holds a display position.
    if (!m_wSizing && e - 2 < x && x < e + 2) {
      m_wSizing = 1;
      m_nTracked = c;
      m_nLastX = e;
      m_nMinX = m_extents[c][0] + 2;
      m_bLineShown = false;
    }
    if (!grab_set && e > x) {
      m_nGrab = e - x;
      grab_set = true;
    }
  }
  if (m_wSizing) {
    SetCapture();
    if (m_hSize) ::SetCursor(m_hSize);
    return true;
  }
  for (int p = 0; p < m_wColumns; ++p) {
    int left = display_left(p);
    int right = left + m_widths[m_order[p]];
    // The direction box is cut out of the last title, so a press there starts no drag and its
    // release can reach header_up.
    if (p == m_wColumns - 1) right -= BoxWidth();
    if (left < x && x < right) {
      m_wMoving = 1;
      m_nTracked = p;
      m_nLastX = x;
      m_bLineShown = false;
      SetCapture();
      if (m_hMove) ::SetCursor(m_hMove);
      return true;
    }
  }
  return false;
}

void CQVListBox::tracked_move(int x) {
  if (m_wSizing) {
    // Left of the minimum the line stays at its last valid place.
    if (x > m_nMinX) {
      // Inverting the same place twice restores it, so the old line must be removed at exactly the
      // position where it was drawn.
      if (m_bLineShown) invert_sizing_line(m_nLastX);
      invert_sizing_line(x);
      m_bLineShown = true;
      m_nLastX = x;
    }
  } else if (m_wMoving) {
    if (m_bLineShown) invert_moving_box(m_nLastX);
    invert_moving_box(x);
    m_bLineShown = true;
    m_nLastX = x;
  }
}

void CQVListBox::tracked_up(int x) {
  if (m_wSizing) {
    if (m_bLineShown) invert_sizing_line(m_nLastX);
    m_wSizing = 0;
    ::ReleaseCapture();
    int c = m_nTracked;
    // The column keeps at least 4 pixels: if it starts at 100 and the button is released at 90, x
    // becomes 104.
    x = std::max(x, m_extents[c][0] + 4);
    int before = 0;
    for (int p = 0; p < m_wColumns && m_order[p] != c; ++p) before += m_widths[m_order[p]];
    m_widths[c] = static_cast<int16_t>(x - before);
    apply_widths();
    ReportWidths();
  } else if (m_wMoving) {
    // The box is measured through m_order, so it has to be removed before the swap below changes
    // that order.
    if (m_bLineShown) invert_moving_box(m_nLastX);
    m_wMoving = 0;
    ::ReleaseCapture();
    int target = -1, right_edge = 0;
    for (int p = 0; p < m_wColumns; ++p) {
      int left = display_left(p);
      int right = left + m_widths[m_order[p]];
      right_edge = right;
      if (target < 0 && left < x && x < right) target = p;
    }
    // A release beyond the right end counts as the last position, and one left of the list as the
    // first.
    if (target < 0) target = x >= right_edge ? m_wColumns - 1 : 0;
    if (target != m_nTracked) {
      std::swap(m_order[target], m_order[m_nTracked]);
      apply_widths();
      ReportOrder();
    }
  }
  m_bLineShown = false;
  Invalidate();
  // Invalidate covers the client area only; the header lies outside it and needs its own redraw.
  redraw_header();
}

void CQVListBox::header_up(int x) {
  if (!IsSorted()) return;
  CRect window;
  ::GetWindowRect(m_hWnd, &window);
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  // Window edges are in screen coordinates, so the client x is converted before the test. The
  // release that ends a drag does not come here, because under capture it arrives as WM_LBUTTONUP.
  if (x + origin.x > window.right - BoxWidth()) {
    m_wAscending = m_wAscending ? 0 : 1;
    resort();
    ReportDirection();
  }
}

// ---- notifications and the data hooks ----
void CQVListBox::ReportWidths() {
  // The parent gets a pointer to the control's own array, indexed by column, and must not free it.
  // ReportOrder passes its array the same way, indexed by display position.
  if (GetStyle() & LBS_NOTIFY)
    GetParent()->SendMessage(QVLB_NOTIFY_WIDTHS, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(m_widths));
}
void CQVListBox::ReportOrder() {
  if (GetStyle() & LBS_NOTIFY)
    GetParent()->SendMessage(QVLB_NOTIFY_ORDER, reinterpret_cast<WPARAM>(m_hWnd), reinterpret_cast<LPARAM>(m_order));
}
void CQVListBox::ReportDirection() {
  if (GetStyle() & LBS_NOTIFY)
    GetParent()->SendMessage(QVLB_NOTIFY_DIRECTION, reinterpret_cast<WPARAM>(m_hWnd), static_cast<LPARAM>(m_wAscending));
}
// clipboard_key calls these three hooks; as they stand here they supply, remove and accept no
// data.
BOOL CQVListBox::FillData(COleDataSource*) { return FALSE; }
void CQVListBox::DeleteAfterCut() {}
BOOL CQVListBox::PasteData(COleDataObject*) { return FALSE; }

bool CQVListBox::clipboard_key(UINT key) {
  // GetKeyState gives a negative value while the key is down.
  if (::GetKeyState(VK_CONTROL) >= 0) return false;
  if (key == 'C' || key == 'X') {
    auto* source = new COleDataSource;
    FillData(source);
    source->SetClipboard();  // the clipboard owns it from here
    if (key == 'X') DeleteAfterCut();
    return true;
  }
  if (key == 'V') {
    COleDataObject data;
    if (data.AttachClipboard()) PasteData(&data);
    return true;
  }
  return false;
}

// ---- messages ----
LRESULT CQVListBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case LB_ADDSTRING:
    case LB_INSERTSTRING:
    case LB_DELETESTRING:
    case LB_RESETCONTENT:
    case LB_DIR:
      m_nLastIndex = -1;  // rows may move
      m_pLastRow = nullptr;
      break;
    case WM_SETREDRAW:
      // AddCell consults this to skip invalidating rows while redrawing is off.
      m_bRedraw = wparam != 0;
      break;
    case WM_DRAWITEM:
      DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lparam));
      return TRUE;
    case WM_MEASUREITEM:
      MeasureItem(reinterpret_cast<LPMEASUREITEMSTRUCT>(lparam));
      return TRUE;
    case WM_COMPAREITEM:
      return CompareItem(reinterpret_cast<LPCOMPAREITEMSTRUCT>(lparam));
    case WM_DELETEITEM:
      DeleteItem(reinterpret_cast<LPDELETEITEMSTRUCT>(lparam));
      return TRUE;
    case WM_SETFONT: {
      LRESULT r = CListBox::WindowProc(message, wparam, lparam);
      HDC dc = ::GetDC(m_hWnd);
      HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(wparam));
      int h = text_height(dc);
      ::SelectObject(dc, old);
      ::ReleaseDC(m_hWnd, dc);
      CListBox::WindowProc(LB_SETITEMHEIGHT, 0, MAKELPARAM(h, 0));
      return r;
    }
    case WM_DESTROY:
      // The rows are read through the list box, so they must be freed while its window still
      // exists.
      free_rows();
      break;
    case WM_SIZE:
      on_size(LOWORD(lparam), HIWORD(lparam));
      break;
    case WM_NCPAINT: {
      // The default frame is painted first, as it would otherwise cover the header.
      LRESULT r = CListBox::WindowProc(message, wparam, lparam);
      paint_header();
      return r;
    }
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
      if (wparam == HTCAPTION && IsColumnMode()) {
        POINT pt = MAKEPOINT(lparam);
        ScreenToClient(&pt);
        header_down(pt.x);
        // The press is not passed on, since the default handling of a caption press would start
        // moving the window.
        return 0;
      }
      break;
    case WM_NCLBUTTONUP:
      if (wparam == HTCAPTION && IsColumnMode()) {
        POINT pt = MAKEPOINT(lparam);
        ScreenToClient(&pt);
        header_up(pt.x);
        return 0;
      }
      break;
    case WM_NCMOUSEMOVE:
      if (wparam == HTCAPTION && IsColumnMode() && m_hSize) {
        POINT pt = MAKEPOINT(lparam);
        ScreenToClient(&pt);
        int e = 0;
        for (int p = 0; p + 1 < m_wColumns; ++p) {
          e += m_widths[m_order[p]];
          if (pt.x > e - 2 && pt.x < e + 2) {
            ::SetCursor(m_hSize);
            return 0;
          }
        }
      }
      break;
    case WM_MOUSEMOVE:
      // Under capture the pointer can be left of the client area; the signed cast turns 65531 into
      // -5.
      if (m_wSizing || m_wMoving) tracked_move(static_cast<SHORT>(LOWORD(lparam)));
      break;
    case WM_LBUTTONUP:
      if (m_wSizing || m_wMoving) {
        tracked_up(static_cast<SHORT>(LOWORD(lparam)));
        return 0;
      }
      break;
    case WM_LBUTTONDOWN:
      if (!(wparam & (MK_SHIFT | MK_CONTROL))) {
        POINT pt = MAKEPOINT(lparam);
        for (int i = GetTopIndex(), n = GetCount(); i >= 0 && i < n; ++i) {
          CRect r;
          if (GetItemRect(i, &r) == LB_ERR || r.top > pt.y) break;
          if (r.PtInRect(pt)) {
            if (GetSel(i) > 0) {
              SetFocus();
              return 0;  // a press on a selected row keeps the selection
            }
            break;
          }
        }
      }
      break;
    case WM_KEYDOWN:
      if (clipboard_key(static_cast<UINT>(wparam))) return 0;
      break;
    case LB_SETTABSTOPS:
      return tab_stops(wparam, reinterpret_cast<const int*>(lparam));
    case LB_FINDSTRING:
      // The cast makes a start of 0xFFFF count as -1, which searches from the first row.
      return find(static_cast<int>(static_cast<int16_t>(wparam)), reinterpret_cast<LPCSTR>(lparam), false);
    case LB_FINDSTRINGEXACT:
      return find(static_cast<int>(static_cast<int16_t>(wparam)), reinterpret_cast<LPCSTR>(lparam), true);
    case LB_SELECTSTRING: {
      // SetCurSel works on single-selection lists only.
      if (GetStyle() & LBS_MULTIPLESEL) return LB_ERR;
      int found = find(static_cast<int>(static_cast<int16_t>(wparam)), reinterpret_cast<LPCSTR>(lparam), false);
      if (found >= 0) {
        SetCurSel(found);
        SetTopIndex(found);
      }
      return found;
    }
    case LB_GETTEXT:
      // The items hold no strings, and the default handling would put the row pointer into the
      // caller's buffer.
      return 0;
    case LB_GETITEMDATA:
      if (!m_wOwnAccess) {
        CQVListRow* row = RowAt(static_cast<int>(wparam));
        return row ? static_cast<LRESULT>(row->m_dwUser) : LB_ERR;
      }
      break;
    case LB_SETITEMDATA:
      // Writing through to the list box would replace the row pointer and lose the row, so a
      // caller's value goes into the row itself.
      if (!m_wOwnAccess) {
        CQVListRow* row = RowAt(static_cast<int>(wparam));
        if (!row) return LB_ERR;
        row->m_dwUser = static_cast<DWORD_PTR>(lparam);
        return 0;
      }
      break;
    default:
      break;
  }
  return CListBox::WindowProc(message, wparam, lparam);
}
