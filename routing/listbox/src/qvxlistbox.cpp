// The multi-column list control: rows of cells drawn by the control itself, the header in the
// caption area with its border dragging, column moving and sorting, and the list box messages
// it answers differently (tab stops are column widths, finding looks at the sort column, items
// have no strings).
#include <qvxlistbox.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Keeps each row as a heap object whose pointer is the list box's item data, and draws, compares
// and frees rows through the owner-draw callbacks. WindowProc is the entry for everything else: it
// turns caption mouse messages into column resizing, moving and sorting, and takes over the tab
// stop and find messages. Columns have two numberings: m_order maps a place on screen to a column
// index, while titles, widths, positions and cells go by column index. After a change to widths or
// order, UpdatePositions must run before anything is drawn or hit-tested. Create splits the title
// into columns, so it comes before rows are added.
IMPLEMENT_DYNCREATE(CQVXListBox, CListBox)

// ---- cells and rows ----

void CQVXListCell::SetFromText(LPCSTR text) {
  // Null makes the cell empty, which differs from an empty string: that gives a text cell with no
  // characters.
  if (!text) {
    kind = QVX_CELL_EMPTY;
    memset(&value, 0, sizeof value);
    return;
  }
  // The array holds 130 characters, so at most 129 are copied and the last one is the terminator.
  // Clearing the whole union first removes what a former number or longer text left behind.
  auto set_text = [this](int16_t k, const char* t) {
    kind = k;
    memset(&value, 0, sizeof value);
    strncpy(value.text, t, QVX_CELL_TEXT);
    value.text[QVX_CELL_TEXT] = '\0';
  };
  // A lone "%" is plain text, since no letter follows it. Text that may itself begin with "%"
  // should be passed with "%s" in front: "%s%d" shows "%d", while "%d7" stores the number 7.
  if (text[0] == '%' && text[1]) {
    switch (text[1]) {
      case 'd':
        kind = QVX_CELL_SHORT;
        memset(&value, 0, sizeof value);
        value.number16 = static_cast<int16_t>(atoi(text + 2));
        return;
      case 'i': set_text(QVX_CELL_ICON, text + 2); return;
      case 'l':
        kind = QVX_CELL_LONG;
        memset(&value, 0, sizeof value);
        value.number32 = static_cast<int32_t>(atol(text + 2));
        return;
      case 's': set_text(QVX_CELL_TEXT_KIND, text + 2); return;
      default: return;  // an unknown format leaves the cell as it is
    }
  }
  set_text(QVX_CELL_TEXT_KIND, text);
}

// At least one cell is allocated even for zero columns, while m_columns keeps the number asked
// for. The row takes the window text colour in force at this moment and does not follow later
// changes of the system colours.
CQVXListRow::CQVXListRow(int columns)
    : m_columns(static_cast<int16_t>(columns)), m_cells(new CQVXListCell[static_cast<size_t>(std::max(columns, 1))]),
      m_color(GetSysColor(COLOR_WINDOWTEXT)) {}

CQVXListRow::~CQVXListRow() { delete[] m_cells; }

// ---- construction ----

CQVXListBox::CQVXListBox()
    : m_instance(nullptr), m_resourceInstance(nullptr), m_columnCount(1), m_sortColumn(0), m_movingAllowed(1),
      m_resizing(0), m_moving(0), m_dragPos(0), m_dragOffset(0), m_dragColumn(0), m_leftLimit(0),
      m_sortDirection(1), m_upIcon(nullptr), m_downIcon(nullptr), m_sizeCursor(nullptr), m_moveCursor(nullptr),
      m_lastWidth(0), m_font(nullptr), m_selectionBrush(CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT))),
      m_drawSelection(1), m_ownsRows(1) {
  // Places and column indexes start out equal. Zero widths mark a list that has not been laid out
  // yet; OnSizeMessage tests the first one to decide whether to compute defaults.
  for (int i = 0; i < QVX_MAX_COLUMNS; ++i) {
    m_order[i] = static_cast<int16_t>(i);
    m_widths[i] = 0;
    m_positions[i] = {0, 0};
    m_sizable[i] = 1;
    m_movable[i] = 1;
  }
  m_numberText[0] = '\0';
}

CQVXListBox::~CQVXListBox() {
  // The window has to go while this class's overrides still answer: in a base destructor the
  // virtual calls would no longer reach DeleteItem, and the rows would not be freed. The font and
  // brush follow once no window can draw with them.
  if (m_hWnd) DestroyWindow();
  if (m_font) DeleteObject(m_font);
  if (m_selectionBrush) DeleteObject(m_selectionBrush);
}

BOOL CQVXListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, LPCSTR title) {
  // The caption supplies the strip in which the header is painted. Rows are added by pointer, so
  // style must not contain LBS_HASSTRINGS, which would make the list box copy the row object as if
  // it were a string.
  DWORD s = style | LBS_OWNERDRAWFIXED | LBS_NOINTEGRALHEIGHT | WS_CHILD | WS_CAPTION | WS_VSCROLL;
  // This style bit is what IsMultiColumn tests later, so the choice between one and several
  // columns is made here, by the title alone.
  if (title && strchr(title, '\t')) s |= LBS_USETABSTOPS;
  if (!CreateEx(0, "LISTBOX", title ? title : "", s, rect.left, rect.top, rect.right - rect.left,
                rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr))
    return FALSE;
  // The window is taken over right after the list box made it, so the creation work runs here.
  OnCreateWindow(title);
  return TRUE;
}

void CQVXListBox::OnCreateWindow(LPCSTR title) {
  // The instance is fixed at this point, so SetResourceInstance has an effect only when called
  // before Create.
  m_instance = m_resourceInstance ? m_resourceInstance : AfxGetInstanceHandle();
  std::vector<std::string> parts;
  std::string t = title ? title : "";
  size_t start = 0;
  // The split gives at least one part, even for an empty title, so m_columnCount is 1 or more and
  // can be divided by. "Name\t\tSize" gives three columns, the middle one untitled.
  for (;;) {
    size_t tab = t.find('\t', start);
    parts.push_back(t.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  if (parts.size() > QVX_MAX_COLUMNS) {
    // A longer title keeps 20 columns; the last one has no title of its own.
    parts.resize(QVX_MAX_COLUMNS);
    parts.back().clear();
  }
  m_columnCount = static_cast<int16_t>(parts.size());
  for (int i = 0; i < m_columnCount; ++i) m_titles[i] = parts[static_cast<size_t>(i)].c_str();
  m_upIcon = LoadIcon(m_instance, "UPARROW");
  m_downIcon = LoadIcon(m_instance, "DOWNARROW");
  m_sizeCursor = LoadCursor(m_instance, "SZH");
  m_moveCursor = LoadCursor(m_instance, "SZCOL");
}

void CQVXListBox::OnDestroyWindow() {
  if (m_upIcon) DestroyIcon(m_upIcon);
  if (m_downIcon) DestroyIcon(m_downIcon);
  if (m_sizeCursor) DestroyCursor(m_sizeCursor);
  if (m_moveCursor) DestroyCursor(m_moveCursor);
  // Cleared so that later painting or mouse handling, which test these handles, does not use
  // destroyed ones.
  m_upIcon = m_downIcon = nullptr;
  m_sizeCursor = m_moveCursor = nullptr;
}

// ---- rows ----

CQVXListRow* CQVXListBox::RowAt(int row) const {
  // Without a window there are no items to ask for, so lookups before creation or after
  // destruction give null instead of failing inside the list box.
  if (!m_hWnd || row < 0 || row >= GetCount()) return nullptr;
  DWORD_PTR data = GetItemData(row);
  if (data == static_cast<DWORD_PTR>(LB_ERR)) return nullptr;
  return reinterpret_cast<CQVXListRow*>(data);
}

int CQVXListBox::SetCellText(LPCSTR text, int row, int column) {
  if (!m_hWnd || column < 0 || column >= m_columnCount) return LB_ERR;
  // A row number outside the list means "add a row". In a sorting list the new row lands where
  // CompareItem puts it, so callers must use the returned index for further cells. With rows 0 to
  // 4 present, asking for row 99 may return 2.
  if (row < 0 || row >= GetCount()) {
    CQVXListRow* r = new CQVXListRow(m_columnCount);
    r->m_cells[column].SetFromText(text);
    int index = AddString(reinterpret_cast<LPCSTR>(r));
    // The list box did not take the pointer, so the row is still owned here.
    if (index < 0) delete r;
    return index;
  }
  CQVXListRow* r = RowAt(row);
  if (!r || column >= r->m_columns) return LB_ERR;
  // Changing a cell of the sort column does not move the row; SortByColumn has to be called for
  // that.
  r->m_cells[column].SetFromText(text);
  RECT rc;
  if (GetItemRect(row, &rc) != LB_ERR) InvalidateRect(&rc, FALSE);
  return row;
}

int CQVXListBox::SetRowText(LPCSTR text, int row) {
  if (!m_hWnd) return LB_ERR;
  std::vector<std::string> parts;
  std::string t = text ? text : "";
  size_t start = 0;
  for (;;) {
    size_t tab = t.find('\t', start);
    parts.push_back(t.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  bool append = row < 0 || row >= GetCount();
  CQVXListRow* r = append ? new CQVXListRow(m_columnCount) : RowAt(row);
  if (!r) return LB_ERR;
  // The last part fills the columns that are left: "a\tb" in four columns gives a, b, b, b.
  // Surplus parts are dropped. Each part passes through SetFromText, so number and icon prefixes
  // work per column.
  for (int c = 0; c < r->m_columns; ++c)
    r->m_cells[c].SetFromText(parts[std::min(static_cast<size_t>(c), parts.size() - 1)].c_str());
  if (append) {
    int index = AddString(reinterpret_cast<LPCSTR>(r));
    if (index < 0) delete r;
    return index;
  }
  Invalidate(FALSE);
  return row;
}

const CQVXListCell* CQVXListBox::GetCell(int row, int column) const {
  CQVXListRow* r = RowAt(row);
  if (!r || column < 0 || column >= r->m_columns) return nullptr;
  return &r->m_cells[column];
}

// The pointer leads into the cell or, for numbers, into the one buffer shared by all cells. A
// second call on a number cell overwrites the first result, so copy the text before asking again
// or changing the row.
LPCSTR CQVXListBox::GetCellText(int row, int column) {
  const CQVXListCell* cell = GetCell(row, column);
  if (!cell) return nullptr;
  switch (cell->kind) {
    case QVX_CELL_TEXT_KIND:
    case QVX_CELL_ICON: return cell->value.text;
    case QVX_CELL_SHORT:
      snprintf(m_numberText, sizeof m_numberText, "%d", static_cast<int>(cell->value.number16));
      return m_numberText;
    case QVX_CELL_LONG:
      snprintf(m_numberText, sizeof m_numberText, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(cell->value.number32)));
      return m_numberText;
    default: return nullptr;
  }
}

LPCSTR CQVXListBox::GetColumnTitle(int column) const {
  return column >= 0 && column < m_columnCount ? static_cast<LPCSTR>(m_titles[column]) : nullptr;
}

COLORREF CQVXListBox::GetRowColor(int row) const {
  CQVXListRow* r = RowAt(row);
  return r ? r->m_color : GetSysColor(COLOR_WINDOWTEXT);
}

void CQVXListBox::SetRowColor(int row, COLORREF color) {
  CQVXListRow* r = RowAt(row);
  if (!r || r->m_color == color) return;
  r->m_color = color;
  RECT rc;
  if (GetItemRect(row, &rc) == LB_ERR) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old_font = m_font ? SelectObject(dc, m_font) : nullptr;
  // Builds the request the list box would normally send and draws this row at once, so that the
  // colour shows without a repaint of the others. DrawItem is told whether the row is selected,
  // because the selection colour overrides the row's own.
  DRAWITEMSTRUCT dis{};
  dis.CtlType = ODT_LISTBOX;
  dis.CtlID = static_cast<UINT>(GetDlgCtrlID());
  dis.itemID = static_cast<UINT>(row);
  dis.itemAction = ODA_DRAWENTIRE;
  dis.itemState = GetSel(row) > 0 ? ODS_SELECTED : 0;
  dis.hwndItem = m_hWnd;
  dis.hDC = dc;
  dis.rcItem = rc;
  dis.itemData = reinterpret_cast<DWORD_PTR>(r);
  DrawItem(&dis);
  if (old_font) SelectObject(dc, old_font);
  ::ReleaseDC(m_hWnd, dc);
}

// Returns the former setting so that a caller can restore it. Nothing is repainted here; the
// change shows at the next drawing.
BOOL CQVXListBox::SetDrawSelection(BOOL draw) {
  BOOL previous = m_drawSelection;
  m_drawSelection = draw ? 1 : 0;
  return previous;
}

void CQVXListBox::SetColumnSizable(int column, BOOL sizable) {
  if (column >= 0 && column < QVX_MAX_COLUMNS) m_sizable[column] = sizable ? 1 : 0;
}

void CQVXListBox::SetColumnMovable(int column, BOOL movable) {
  if (column >= 0 && column < QVX_MAX_COLUMNS) m_movable[column] = movable ? 1 : 0;
}

// ---- columns ----

BOOL CQVXListBox::IsMultiColumn() const { return m_hWnd && (GetStyle() & LBS_USETABSTOPS); }
bool CQVXListBox::IsSorting() const { return m_hWnd && (GetStyle() & LBS_SORT); }

// widths needs room for GetColumnCount entries and is filled by column index, not by place on
// screen.
void CQVXListBox::GetColumnWidths(int* widths) const {
  for (int i = 0; i < m_columnCount; ++i) widths[i] = m_widths[i];
}

void CQVXListBox::SetColumnWidths(const int* widths) {
  // Sent as a message to the control's own window, so that WindowProc hands it to
  // SetTabStopsMessage and callers using LB_SETTABSTOPS directly get the same treatment.
  if (m_hWnd) ::SendMessage(m_hWnd, LB_SETTABSTOPS, static_cast<WPARAM>(m_columnCount), reinterpret_cast<LPARAM>(widths));
}

void CQVXListBox::GetColumnOrder(int* order) const {
  for (int i = 0; i < m_columnCount; ++i) order[i] = m_order[i];
}

void CQVXListBox::SetColumnOrder(const int* order) {
  // order must hold each column index from 0 to count - 1 once: the values index the width and
  // position arrays unchecked, and a missing column would keep its old position.
  for (int i = 0; i < m_columnCount; ++i) m_order[i] = static_cast<int16_t>(order[i]);
  UpdatePositions();
  if (m_hWnd) {
    RepaintFrame();
    Invalidate(FALSE);
  }
}

void CQVXListBox::GetColumnSpan(int column, int* left, int* right) const {
  if (column < 0 || column >= m_columnCount) {
    *left = *right = 0;
    return;
  }
  *left = m_positions[column].left;
  *right = m_positions[column].right;
}

// Lays the columns side by side in screen order. With order {2, 0, 1} and widths {50, 30, 20},
// column 2 spans 0 to 20, column 0 spans 20 to 70 and column 1 spans 70 to 100.
void CQVXListBox::UpdatePositions() {
  int x = 0;
  for (int p = 0; p < m_columnCount; ++p) {
    int c = m_order[p];
    m_positions[c].left = static_cast<int16_t>(x);
    x += m_widths[c];
    m_positions[c].right = static_cast<int16_t>(x);
  }
}

void CQVXListBox::DefaultWidths() {
  RECT client;
  GetClientRect(&client);
  // A window without area keeps its widths at zero, so the defaults can still be computed once it
  // gets a size.
  if (client.right <= client.left || client.bottom <= client.top) return;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = m_font ? SelectObject(dc, m_font) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  if (old) SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  int total = 0;
  for (int i = 0; i < m_columnCount; ++i) total += m_titles[i].GetLength();
  total *= tm.tmMaxCharWidth;
  // Each column gets room for its title plus an equal share of what is left, negative when the
  // titles are too long. For a 300-pixel client, titles of 4 and 7 letters and a widest character
  // of 10, the share is 95 and the widths are 135 and 165.
  int share = (client.right - total) / m_columnCount;
  for (int i = 0; i < m_columnCount; ++i)
    m_widths[i] = static_cast<int16_t>(m_titles[i].GetLength() * tm.tmMaxCharWidth + share);
}

// Fits the column shown last to the client width, then passes the widths to the list box.
void CQVXListBox::ApplyWidths() {
  RECT client;
  GetClientRect(&client);
  int w = client.right - client.left;
  // Fitting is skipped when there are not at least two pixels per column to give out.
  if (m_columnCount >= 2 && w > 2 * m_columnCount) {
    int last = m_order[m_columnCount - 1];
    int others = 0;
    for (int i = 0; i < m_columnCount; ++i)
      if (i != last) others += m_widths[i];
    int rest = w - others;
    // The last column keeps at least 2 pixels, taken from the one before it. In a client of 200
    // with widths 80 and 119 before it, only 1 is left, so the 119 becomes 118 and the last column
    // 2.
    if (rest < 2) {
      int before = m_order[m_columnCount - 2];
      m_widths[before] = static_cast<int16_t>(m_widths[before] - (2 - rest));
      rest = 2;
    }
    m_widths[last] = static_cast<int16_t>(rest);
  }
  int stops[QVX_MAX_COLUMNS];
  for (int i = 0; i < m_columnCount; ++i) stops[i] = m_widths[i];
  // Goes straight to the list box's own procedure. Sending the message to the window would come
  // back through SetTabStopsMessage and call this method again without end.
  CListBox::DefWindowProc(LB_SETTABSTOPS, static_cast<WPARAM>(m_columnCount), reinterpret_cast<LPARAM>(stops));
  UpdatePositions();
}

LRESULT CQVXListBox::SetTabStopsMessage(int count, const int* widths) {
  if (!IsMultiColumn()) return 0;
  // The count chooses the meaning: none asks for default widths, one applies a single width to all
  // columns, and more sets them one by one, ignoring surplus values and leaving columns beyond the
  // count alone. ApplyWidths may then alter the last column to fit the client.
  if (count <= 0) {
    DefaultWidths();
  } else if (count == 1) {
    for (int i = 0; i < m_columnCount; ++i) m_widths[i] = static_cast<int16_t>(widths ? widths[0] : 0);
  } else {
    for (int i = 0; i < std::min<int>(count, m_columnCount); ++i) m_widths[i] = static_cast<int16_t>(widths ? widths[i] : 0);
  }
  ApplyWidths();
  RepaintFrame();
  return TRUE;
}

void CQVXListBox::OnSizeMessage(int width, int height) {
  if (width <= 0 || height <= 0) return;
  // The first real size only serves as the reference for later scaling. Widths already set by the
  // caller are kept, as a non-zero first width shows.
  if (m_lastWidth == 0) {
    m_lastWidth = static_cast<int16_t>(width);
    if (m_widths[0] == 0 && IsMultiColumn()) {
      DefaultWidths();
      ApplyWidths();
    }
    return;
  }
  // Columns grow in proportion to the window: going from 200 to 300 gives 1.5, so an 80-pixel
  // column becomes 120. The highest-numbered column takes the remainder, which also absorbs the
  // fractions cut off by the casts.
  double factor = static_cast<double>(width) / m_lastWidth;
  if (!(factor > 0.0)) factor = 1.0;
  int last = m_columnCount - 1;
  int sum = 0;
  for (int i = 0; i < last; ++i) {
    if (m_sizable[i]) m_widths[i] = static_cast<int16_t>(m_widths[i] * factor);
    sum += m_widths[i];
  }
  if (last >= 0) m_widths[last] = static_cast<int16_t>(width - sum);
  m_lastWidth = static_cast<int16_t>(width);
  if (IsMultiColumn()) ApplyWidths();
  RepaintFrame();
}

// The control takes over the font: it deletes it when another one arrives or in the destructor. A
// caller must therefore hand over a font of its own, not one that other windows use or that it
// will delete itself.
void CQVXListBox::OnSetFontMessage(HFONT font, LPARAM redraw) {
  // The font this control owned before is given up for the new one.
  if (m_font && m_font != font) DeleteObject(m_font);
  CListBox::DefWindowProc(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
  m_font = font;
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = font ? SelectObject(dc, font) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  if (old) SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  // The row height of a fixed-height list is asked for through MeasureItem just once, at creation,
  // so a new font needs the height to be set explicitly.
  CListBox::DefWindowProc(LB_SETITEMHEIGHT, 0, MAKELPARAM(tm.tmHeight + tm.tmExternalLeading, 0));
}

// ---- header ----

int CQVXListBox::ClientToWindowX() const {
  // Column positions are client coordinates, but the header is drawn on a window DC, whose origin
  // is the outer corner of the frame. The difference is the left border's width.
  RECT wr;
  GetWindowRect(&wr);
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  return origin.x - wr.left;
}

int CQVXListBox::HeaderTop() const { return 0; }

void CQVXListBox::GetHeaderRect(RECT* rect) const {
  // The header reaches from the top of the window down to the client area. With the window's top
  // at 100 and the client's at 122, it is 22 pixels high.
  RECT wr;
  GetWindowRect(&wr);
  POINT origin{0, 0};
  ::ClientToScreen(m_hWnd, &origin);
  *rect = RECT{0, 0, wr.right - wr.left, origin.y - wr.top};
}

int CQVXListBox::SortBoxWidth() const { return GetSystemMetrics(SM_CXHTHUMB); }

void CQVXListBox::RepaintFrame() {
  // A hidden window (a dialog being set up) only has its frame marked; painting it now would
  // use up the frame's pending paint and leave the header blank when the window shows.
  if (!m_hWnd || (GetStyle() & WS_CAPTION) != WS_CAPTION) return;
  // The 1 stands for the whole frame as the region to paint. WindowProc then lets the normal frame
  // be drawn and calls PaintHeader on top of it.
  if (IsWindowVisible()) ::SendMessage(m_hWnd, WM_NCPAINT, 1, 0);
  else ::RedrawWindow(m_hWnd, nullptr, nullptr, RDW_FRAME | RDW_INVALIDATE);
}

void CQVXListBox::PaintHeader() {
  if ((GetStyle() & WS_CAPTION) != WS_CAPTION) return;
  HDC dc = ::GetWindowDC(m_hWnd);
  if (!dc) return;
  HGDIOBJ old_font = m_font ? SelectObject(dc, m_font) : nullptr;
  RECT header;
  GetHeaderRect(&header);
  RECT inner{header.left + 1, header.top + 1, header.right - 1, header.bottom - 1};
  HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  FillRect(dc, &inner, face);
  DeleteObject(face);
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HGDIOBJ old_pen = SelectObject(dc, light);
  MoveTo(dc, inner.left, inner.bottom - 1);
  LineTo(dc, inner.left, inner.top);
  LineTo(dc, inner.right, inner.top);
  SelectObject(dc, shadow);
  MoveTo(dc, inner.right - 1, inner.top + 1);
  LineTo(dc, inner.right - 1, inner.bottom - 1);
  MoveTo(dc, inner.left + 1, inner.bottom - 1);
  LineTo(dc, inner.right, inner.bottom - 1);

  int dx = ClientToWindowX();
  bool sorting = IsSorting();
  int box = sorting ? SortBoxWidth() : 0;
  // Titles stop short of the sort box at the right end, which is 0 wide when the list does not
  // sort.
  int titles_right = inner.right - 1 - box;
  SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  if (IsMultiColumn()) {
    for (int p = 0; p < m_columnCount; ++p) {
      int c = m_order[p];
      int left = m_positions[c].left + dx, right = m_positions[c].right + dx;
      // A dark and a light line side by side form the groove at the column's right border. The
      // last column has none, as the frame ends it.
      if (p < m_columnCount - 1) {
        SelectObject(dc, shadow);
        MoveTo(dc, right - 1, inner.top + 1);
        LineTo(dc, right - 1, inner.bottom - 1);
        SelectObject(dc, light);
        MoveTo(dc, right, inner.top + 1);
        LineTo(dc, right, inner.bottom - 1);
      }
      RECT text{left + 5, inner.top + 1, std::min(right - 1, titles_right), inner.bottom - 2};
      // A column too narrow for its margin, or hidden behind the sort box, has no room for text.
      if (text.right <= text.left) continue;
      DrawText(dc, m_titles[c], -1, &text, DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_NOPREFIX);
      // The sort column is marked by a line under its title, cut at the column's edge. The text
      // pen is replaced by the light one before it is deleted, since a pen selected into a DC must
      // not be deleted.
      if (sorting && c == m_sortColumn && !m_titles[c].IsEmpty()) {
        SIZE ext{};
        GetTextExtentPoint(dc, m_titles[c], m_titles[c].GetLength(), &ext);
        HPEN text_pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNTEXT));
        SelectObject(dc, text_pen);
        int end = std::min<int>(text.left + ext.cx, text.right);
        MoveTo(dc, text.left, text.bottom - 1);
        LineTo(dc, end, text.bottom - 1);
        SelectObject(dc, light);
        DeleteObject(text_pen);
      }
    }
  } else {
    CString title;
    GetWindowText(title);
    RECT text{inner.left + 5, inner.top + 1, titles_right, inner.bottom - 2};
    DrawText(dc, title, -1, &text, DT_SINGLELINE | DT_BOTTOM | DT_LEFT | DT_NOPREFIX);
  }
  if (sorting) {
    int left = inner.right - 1 - box;
    SelectObject(dc, shadow);
    MoveTo(dc, left, inner.top + 1);
    LineTo(dc, left, inner.bottom - 1);
    SelectObject(dc, light);
    MoveTo(dc, left + 1, inner.top + 1);
    LineTo(dc, left + 1, inner.bottom - 1);
    // Direction 0, for which CompareItem reverses the order, shows the up arrow; 1 shows the down
    // arrow.
    HICON icon = m_sortDirection == 0 ? m_upIcon : m_downIcon;
    if (icon) {
      // Centres a 16-pixel icon in the space right of the groove: a box of 20 leaves 18, so the
      // icon starts 1 pixel in.
      int ix = left + 2 + (box - 2 - 16) / 2;
      int iy = inner.top + (inner.bottom - inner.top - 16) / 2;
      DrawIcon(dc, ix, iy, icon);
    }
  }
  SelectObject(dc, old_pen);
  DeleteObject(light);
  DeleteObject(shadow);
  if (old_font) SelectObject(dc, old_font);
  ::ReleaseDC(m_hWnd, dc);
}

// ---- dragging ----

int CQVXListBox::PlaceAt(int client_x) const {
  // The result is a place on screen, to be mapped through m_order to get a column. Positions
  // outside the columns are clamped to the first or last place, so callers that need a real hit
  // must check the span themselves.
  for (int p = 0; p < m_columnCount; ++p) {
    int c = m_order[p];
    if (client_x >= m_positions[c].left && client_x < m_positions[c].right) return p;
  }
  return client_x < 0 ? 0 : m_columnCount - 1;
}

void CQVXListBox::DrawBorderLines(int x) {
  HDC dc = ::GetWindowDC(m_hWnd);
  RECT wr;
  GetWindowRect(&wr);
  int dx = ClientToWindowX();
  // XOR drawing makes a second call at the same x restore the pixels. Calls must therefore come in
  // pairs, and nothing beneath may be repainted between them.
  int old_rop = SetROP2(dc, R2_XORPEN);
  HPEN shadow = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
  HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNHIGHLIGHT));
  HGDIOBJ old = SelectObject(dc, shadow);
  MoveTo(dc, x + dx - 1, 0);
  LineTo(dc, x + dx - 1, wr.bottom - wr.top);
  SelectObject(dc, light);
  MoveTo(dc, x + dx, 0);
  LineTo(dc, x + dx, wr.bottom - wr.top);
  SelectObject(dc, old);
  SetROP2(dc, old_rop);
  DeleteObject(shadow);
  DeleteObject(light);
  ::ReleaseDC(m_hWnd, dc);
}

void CQVXListBox::DrawMoveRect(int x) {
  HDC dc = ::GetWindowDC(m_hWnd);
  RECT header;
  GetHeaderRect(&header);
  int c = m_order[m_dragColumn];
  int width = m_positions[c].right - m_positions[c].left;
  // m_dragOffset is the distance from the column's left edge to the point where it was grabbed, so
  // the outline stays under the mouse instead of jumping to it. DrawFocusRect also works by XOR,
  // so a second call erases it.
  int left = x - m_dragOffset + ClientToWindowX();
  RECT r{left, header.top + 1, left + width, header.bottom - 1};
  DrawFocusRect(dc, &r);
  ::ReleaseDC(m_hWnd, dc);
}

BOOL CQVXListBox::OnNcButtonDown(UINT hit, POINT screen) {
  // TRUE tells WindowProc to swallow the click. Otherwise Windows would treat the header as an
  // ordinary caption and let the user drag the list within its parent.
  if (hit == HTREDUCE || hit == HTZOOM) return TRUE;
  if (hit != HTCAPTION) return FALSE;
  if (!IsMultiColumn()) return TRUE;
  POINT pt = screen;
  ::ScreenToClient(m_hWnd, &pt);
  // Without a sort box the limit lies beyond any real position, so the test further down always
  // passes.
  int box_left = IsSorting() ? m_positions[m_order[m_columnCount - 1]].right - SortBoxWidth() : 0x7FFF;
  for (int p = 0; p < m_columnCount; ++p) {
    int c = m_order[p];
    // Borders are tested before titles, because the 2 pixels on either side of a border also
    // belong to a column and would otherwise start a move.
    if (m_sizable[p] && std::abs(pt.x - m_positions[c].right) <= 2 && p < m_columnCount - 1) {
      m_resizing = 1;
      m_dragColumn = static_cast<int16_t>(p);
      m_leftLimit = static_cast<int16_t>(m_positions[c].left + 2);
      m_dragPos = static_cast<int16_t>(m_positions[c].right);
      // Capture keeps the mouse messages coming when the pointer leaves the header, and they
      // arrive as client messages from then on. That is why WindowProc continues the drag in
      // WM_MOUSEMOVE and WM_LBUTTONUP.
      SetCapture();
      if (m_sizeCursor) SetCursor(m_sizeCursor);
      DrawBorderLines(m_dragPos);
      return TRUE;
    }
  }
  if (m_movingAllowed && pt.x < box_left) {
    int p = PlaceAt(pt.x);
    int c = m_order[p];
    // PlaceAt clamps, so a click right of the last column would otherwise grab that column.
    if (m_movable[p] && pt.x >= m_positions[c].left && pt.x < m_positions[c].right) {
      m_moving = 1;
      m_dragColumn = static_cast<int16_t>(p);
      m_dragOffset = static_cast<int16_t>(pt.x - m_positions[c].left);
      m_dragPos = static_cast<int16_t>(pt.x);
      SetCapture();
      if (m_moveCursor) SetCursor(m_moveCursor);
      DrawMoveRect(m_dragPos);
    }
  }
  return TRUE;
}

void CQVXListBox::OnNcMouseMove(UINT hit, POINT screen) {
  if (hit != HTCAPTION || !IsMultiColumn()) return;
  POINT pt = screen;
  ::ScreenToClient(m_hWnd, &pt);
  for (int p = 0; p < m_columnCount - 1; ++p)
    if (m_sizable[p] && std::abs(pt.x - m_positions[m_order[p]].right) <= 2) {
      if (m_sizeCursor) SetCursor(m_sizeCursor);
      return;
    }
}

void CQVXListBox::OnDragMove(POINT pt) {
  if (m_resizing) {
    // The line stops following left of the limit and waits at its last position until the mouse
    // returns.
    if (pt.x <= m_leftLimit) return;
    // Erase at the old position, then draw at the new one; m_dragPos must always name the place
    // where the feedback stands.
    DrawBorderLines(m_dragPos);
    m_dragPos = static_cast<int16_t>(pt.x);
    DrawBorderLines(m_dragPos);
  } else if (m_moving) {
    DrawMoveRect(m_dragPos);
    m_dragPos = static_cast<int16_t>(pt.x);
    DrawMoveRect(m_dragPos);
  }
}

void CQVXListBox::OnDragEnd(POINT pt) {
  if (!m_resizing && !m_moving) return;
  ReleaseCapture();
  if (m_resizing) {
    // The feedback is erased before the layout changes, as the XOR needs the same pixels and
    // geometry it was drawn with.
    DrawBorderLines(m_dragPos);
    m_resizing = 0;
    int c = m_order[m_dragColumn];
    // Keeps the column at least 4 pixels wide: with its left edge at 100 the limit is 102, so a
    // release at 90 puts the border at 104.
    int border = std::max<int>(pt.x, m_leftLimit + 2);
    m_widths[c] = static_cast<int16_t>(border - m_positions[c].left);
    ApplyWidths();
    OnColumnWidthsChanged();
    RepaintFrame();
    Invalidate(FALSE);
  } else {
    DrawMoveRect(m_dragPos);
    m_moving = 0;
    int target = PlaceAt(pt.x);
    if (target != m_dragColumn && m_movable[target]) {
      // The two columns trade places and those between them stay. Dragging the first of {0, 1, 2,
      // 3} onto the third gives {2, 1, 0, 3}.
      std::swap(m_order[target], m_order[m_dragColumn]);
      UpdatePositions();
      // Another column may now be shown last, and that is the one stretched to fill the client.
      ApplyWidths();
      OnColumnOrderChanged();
      RepaintFrame();
      Invalidate(FALSE);
    }
  }
}

void CQVXListBox::OnNcDoubleClick(UINT hit, POINT screen) {
  if (!IsSorting()) return;
  // The first click of the pair may have begun a drag, which must not continue into the sorting.
  if (m_resizing || m_moving) {
    ReleaseCapture();
    m_resizing = m_moving = 0;
  }
  if (hit != HTCAPTION) return;
  POINT pt = screen;
  ::ScreenToClient(m_hWnd, &pt);
  RECT client;
  GetClientRect(&client);
  int box_left = client.right - SortBoxWidth();
  if (pt.x >= box_left) {
    // The direction has to change before SortByColumn, because the rows are compared anew as they
    // are added again.
    m_sortDirection = static_cast<int16_t>(m_sortDirection ? 0 : 1);
    SortByColumn(m_sortColumn);
    OnSortDirectionChanged();
    return;
  }
  int c = IsMultiColumn() ? m_order[PlaceAt(pt.x)] : 0;
  // A double click on the current sort column does nothing; its direction is changed from the sort
  // box.
  if (c != m_sortColumn) {
    SortByColumn(c);
    OnColumnClicked(c);
  }
}

// ---- sorting and finding ----

void CQVXListBox::SortByColumn(int column) {
  if (!IsSorting() || column < 0 || column >= m_columnCount) return;
  m_sortColumn = static_cast<int16_t>(column);
  int n = GetCount();
  if (n > 0) {
    std::vector<DWORD_PTR> rows(static_cast<size_t>(n));
    // A list box sorts only while strings are added, so the row pointers are set aside, the list
    // is emptied and each row is inserted again. The selection is lost with the emptying.
    for (int i = 0; i < n; ++i) rows[static_cast<size_t>(i)] = GetItemData(i);
    ::SendMessage(m_hWnd, WM_SETREDRAW, FALSE, 0);
    // Emptying the list calls DeleteItem for each item. With the flag off the rows survive;
    // without it the pointers kept in rows would be dangling when added again.
    m_ownsRows = 0;
    ResetContent();
    m_ownsRows = 1;
    for (DWORD_PTR r : rows) AddString(reinterpret_cast<LPCSTR>(r));
    ::SendMessage(m_hWnd, WM_SETREDRAW, TRUE, 0);
    Invalidate(FALSE);
  }
  RepaintFrame();
}

int CQVXListBox::CompareItem(LPCOMPAREITEMSTRUCT cis) {
  auto* a = reinterpret_cast<CQVXListRow*>(cis->itemData1);
  auto* b = reinterpret_cast<CQVXListRow*>(cis->itemData2);
  if (!a || !b || m_sortColumn >= a->m_columns || m_sortColumn >= b->m_columns) return -1;
  const CQVXListCell& x = a->m_cells[m_sortColumn];
  const CQVXListCell& y = b->m_cells[m_sortColumn];
  if (x.kind == QVX_CELL_EMPTY || y.kind == QVX_CELL_EMPTY) return -1;
  int cmp;
  // Cells of different kinds are grouped by kind number, so texts come before icons and icons
  // before numbers. Within a kind, numbers go by value and texts ignore case: 9 precedes 10 as
  // numbers, but "10" precedes "9" as texts.
  if (x.kind != y.kind) {
    cmp = x.kind < y.kind ? -1 : 1;
  } else if (x.kind == QVX_CELL_SHORT) {
    cmp = x.value.number16 < y.value.number16 ? -1 : x.value.number16 > y.value.number16 ? 1 : 0;
  } else if (x.kind == QVX_CELL_LONG) {
    cmp = x.value.number32 < y.value.number32 ? -1 : x.value.number32 > y.value.number32 ? 1 : 0;
  } else {
    cmp = lstrcmpi(x.value.text, y.value.text);
    // Reduced to -1, 0 or 1, the only answers a list box expects, and so that the sign can be
    // turned round below.
    cmp = cmp < 0 ? -1 : cmp > 0 ? 1 : 0;
  }
  return m_sortDirection == 0 ? -cmp : cmp;
}

int CQVXListBox::FindRow(int start, LPCSTR text, bool exact) const {
  if (!text) return LB_ERR;
  int n = GetCount();
  // The row at start is included and the search does not wrap round; a negative start means the
  // first row. Both modes compare the whole text, the exact one also by case.
  for (int i = std::max(start, 0); i < n; ++i) {
    const CQVXListCell* cell = GetCell(i, m_sortColumn);
    if (!cell || cell->kind != QVX_CELL_TEXT_KIND) continue;
    if ((exact ? strcmp(cell->value.text, text) : lstrcmpi(cell->value.text, text)) == 0) return i;
  }
  return LB_ERR;
}

// ---- items ----

void CQVXListBox::MeasureItem(LPMEASUREITEMSTRUCT mis) {
  HDC dc = ::GetDC(m_hWnd);
  HGDIOBJ old = m_font ? SelectObject(dc, m_font) : nullptr;
  TEXTMETRIC tm{};
  GetTextMetrics(dc, &tm);
  if (old) SelectObject(dc, old);
  ::ReleaseDC(m_hWnd, dc);
  mis->itemHeight = static_cast<UINT>(tm.tmHeight + tm.tmExternalLeading + 2);
}

void CQVXListBox::DeleteItem(LPDELETEITEMSTRUCT dis) {
  // The row belongs to the list from a successful AddString until this call, except while
  // SortByColumn moves it.
  if (m_ownsRows) delete reinterpret_cast<CQVXListRow*>(dis->itemData);
}

void CQVXListBox::DrawItem(LPDRAWITEMSTRUCT dis) {
  HDC dc = dis->hDC;
  // An item number of -1 is sent when an empty list gets or loses the focus; there is no row to
  // draw.
  if (static_cast<int>(dis->itemID) < 0 || dis->itemID == static_cast<UINT>(-1)) {
    DrawFocusRect(dc, &dis->rcItem);
    return;
  }
  auto* row = reinterpret_cast<CQVXListRow*>(dis->itemData);
  if (dis->itemAction & (ODA_DRAWENTIRE | ODA_SELECT)) {
    bool selected = (dis->itemState & ODS_SELECTED) && m_drawSelection;
    COLORREF old_text = SetTextColor(dc, selected ? GetSysColor(COLOR_HIGHLIGHTTEXT) : (row ? row->m_color : GetSysColor(COLOR_WINDOWTEXT)));
    int old_mode = SetBkMode(dc, TRANSPARENT);
    // The selection brush is kept for the control's life, the window brush is made for this call,
    // so only the latter is deleted after use.
    HBRUSH back = selected ? m_selectionBrush : CreateSolidBrush(GetSysColor(COLOR_WINDOW));
    FillRect(dc, &dis->rcItem, back);
    if (!selected) DeleteObject(back);
    HGDIOBJ old_font = m_font ? SelectObject(dc, m_font) : nullptr;
    RECT client;
    GetClientRect(&client);
    // Bounded by both counts, since a row keeps the number of columns it was created with.
    for (int c = 0; row && c < row->m_columns && c < m_columnCount; ++c) {
      const CQVXListCell& cell = row->m_cells[c];
      RECT r;
      if (IsMultiColumn()) r = RECT{m_positions[c].left + 4, dis->rcItem.top, m_positions[c].right, dis->rcItem.bottom};
      else r = RECT{dis->rcItem.left + 4, dis->rcItem.top, client.right, dis->rcItem.bottom};
      // The left margin is 4 pixels, so a column of that width or less shows nothing.
      if (r.right <= r.left) continue;
      char number[32];
      const char* text = nullptr;
      switch (cell.kind) {
        case QVX_CELL_TEXT_KIND: text = cell.value.text; break;
        case QVX_CELL_SHORT: snprintf(number, sizeof number, "%d", static_cast<int>(cell.value.number16)); text = number; break;
        case QVX_CELL_LONG:
          snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(static_cast<uint32_t>(cell.value.number32)));
          text = number;
          break;
        case QVX_CELL_ICON: {
          if (HICON icon = LoadIcon(m_instance, cell.value.text)) {
            DrawIcon(dc, r.left, r.top, icon);
            DestroyIcon(icon);
          }
          break;
        }
        default: break;
      }
      if (text) DrawText(dc, text, -1, &r, DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX);
    }
    if (old_font) SelectObject(dc, old_font);
    SetBkMode(dc, old_mode);
    SetTextColor(dc, old_text);
  }
  // The focus rectangle is drawn by XOR, so the same call shows it when the row gains the focus
  // and removes it when the row loses it.
  if ((dis->itemAction & ODA_FOCUS) && m_drawSelection) DrawFocusRect(dc, &dis->rcItem);
}

// ---- messages ----

LRESULT CQVXListBox::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  // Cast through a signed type because coordinates can be negative, as on a monitor left of the
  // main one or during a captured drag. They are screen coordinates for the non-client messages
  // and client coordinates for the others.
  POINT screen{static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam))};
  switch (message) {
    case WM_DESTROY:
      OnDestroyWindow();
      break;
    case WM_NCPAINT: {
      // The standard frame goes first; painted afterwards, its caption would cover the header.
      LRESULT r = CListBox::WindowProc(message, wparam, lparam);
      PaintHeader();
      return r;
    }
    case WM_SIZE: {
      LRESULT r = CListBox::WindowProc(message, wparam, lparam);
      OnSizeMessage(static_cast<SHORT>(LOWORD(lparam)), static_cast<SHORT>(HIWORD(lparam)));
      return r;
    }
    case WM_SETFONT:
      OnSetFontMessage(reinterpret_cast<HFONT>(wparam), lparam);
      return 0;
    case WM_NCLBUTTONDOWN:
      if (OnNcButtonDown(static_cast<UINT>(wparam), screen)) return 0;
      break;
    case WM_NCMOUSEMOVE:
      OnNcMouseMove(static_cast<UINT>(wparam), screen);
      break;
    case WM_SETCURSOR:
      // TRUE ends the processing, so the cursor chosen when the drag began is not replaced.
      if (m_resizing || m_moving) return TRUE;
      if (LOWORD(lparam) == HTCAPTION) {
        POINT pt;
        GetCursorPos(&pt);
        ::ScreenToClient(m_hWnd, &pt);
        for (int p = 0; IsMultiColumn() && p < m_columnCount - 1; ++p)
          if (m_sizable[p] && std::abs(pt.x - m_positions[m_order[p]].right) <= 2 && m_sizeCursor) {
            SetCursor(m_sizeCursor);
            return TRUE;
          }
      }
      break;
    case WM_MOUSEMOVE:
      if (m_resizing || m_moving) {
        OnDragMove(screen);  // client coordinates for client mouse messages
        return 0;
      }
      break;
    case WM_LBUTTONUP:
      if (m_resizing || m_moving) {
        OnDragEnd(screen);
        return 0;
      }
      break;
    case WM_CANCELMODE:
      if (message == WM_CANCELMODE && (m_resizing || m_moving)) ReleaseCapture();
      // With both flags cleared, later mouse messages go to the list box again instead of
      // continuing the interrupted drag.
      m_resizing = m_moving = 0;
      break;
    case WM_NCLBUTTONDBLCLK:
      OnNcDoubleClick(static_cast<UINT>(wparam), screen);
      // The message stops here, as a double click on a caption would by default maximize or
      // restore the window.
      return 0;
    case LB_SETTABSTOPS:
      return SetTabStopsMessage(static_cast<int>(wparam), reinterpret_cast<const int*>(lparam));
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
      return FindRow(static_cast<int>(wparam), reinterpret_cast<LPCSTR>(lparam), message == LB_FINDSTRINGEXACT);
    case LB_SELECTSTRING: {
      int i = FindRow(static_cast<int>(wparam), reinterpret_cast<LPCSTR>(lparam), false);
      // The base procedure does the selecting, because only the search differs from a normal list
      // box. The row found is returned, or LB_ERR with the selection left as it was.
      if (i >= 0) CListBox::WindowProc(LB_SETCURSEL, static_cast<WPARAM>(i), 0);
      return i;
    }
    case LB_GETTEXT:
      // Items are pointers without strings; the list box would otherwise copy the pointer's value
      // into the caller's buffer.
      return 0;
    default:
      break;
  }
  return CListBox::WindowProc(message, wparam, lparam);
}
