// CQVXListBox: an owner-drawn list box of rows of cells in up to 20 columns under a header
// painted in the window's caption. The window title, split at tab characters, gives the column
// titles. Columns are resized by dragging their borders and moved by dragging their titles; a
// sorting list (LBS_SORT) sorts by a column and flips its direction from the header. Cells
// hold texts, icons named by resource name, or numbers; each row has its own text colour.
// The routing slip windows use it, and the message content services build their list pane
// class on it.
#pragma once

#include <afxall.h>

#include <cstdint>

#define QVX_MAX_COLUMNS 20
#define QVX_CELL_TEXT 129

enum QvxCellKind : int16_t { QVX_CELL_EMPTY = 0, QVX_CELL_TEXT_KIND = 1, QVX_CELL_ICON = 2, QVX_CELL_SHORT = 3, QVX_CELL_LONG = 4 };

struct CQVXListCell {
  int16_t kind = QVX_CELL_EMPTY;
  union {
    char text[QVX_CELL_TEXT + 1];
    int16_t number16;
    int32_t number32;
  } value{};
  // "%d" 16-bit number, "%i" icon name, "%l" 32-bit number, "%s" text, another "%x" leaves the
  // cell as it is, any other text is the text itself; null empties the cell. Texts keep at
  // most 129 characters.
  void SetFromText(LPCSTR text);
};

class CQVXListRow {
 public:
  explicit CQVXListRow(int columns);
  ~CQVXListRow();
  CQVXListRow(const CQVXListRow&) = delete;
  CQVXListRow& operator=(const CQVXListRow&) = delete;
  int16_t m_columns;
  CQVXListCell* m_cells;
  COLORREF m_color;
};

class CQVXListBox : public CListBox {
  DECLARE_DYNCREATE(CQVXListBox)

 public:
  CQVXListBox();
  ~CQVXListBox() override;

  // A "LISTBOX" child with the title and style plus owner drawing, caption and vertical
  // scroll bar; a title with a tab makes it a multi-column list (LBS_USETABSTOPS).
  BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id, LPCSTR title);
  // Where icons and cursors are loaded from (default: this module's instance).
  void SetResourceInstance(HINSTANCE instance) { m_resourceInstance = instance; }

  int SetCellText(LPCSTR text, int row, int column);
  int SetRowText(LPCSTR text, int row);
  LPCSTR GetCellText(int row, int column);
  const CQVXListCell* GetCell(int row, int column) const;
  int GetColumnCount() const { return m_columnCount; }
  LPCSTR GetColumnTitle(int column) const;
  void GetColumnWidths(int* widths) const;
  void SetColumnWidths(const int* widths);
  void GetColumnOrder(int* order) const;
  void SetColumnOrder(const int* order);
  // The pixel span of a column in client coordinates.
  void GetColumnSpan(int column, int* left, int* right) const;
  void SetSortDirection(int direction) { m_sortDirection = static_cast<int16_t>(direction ? 1 : 0); }
  int GetSortDirection() const { return m_sortDirection; }
  int GetSortColumn() const { return m_sortColumn; }
  void EnableColumnMoving(BOOL enable) { m_movingAllowed = enable ? 1 : 0; }
  void SetColumnSizable(int column, BOOL sizable);
  void SetColumnMovable(int column, BOOL movable);
  void SortByColumn(int column);
  BOOL SetDrawSelection(BOOL draw);
  void SetRowColor(int row, COLORREF color);
  COLORREF GetRowColor(int row) const;
  BOOL IsMultiColumn() const;
  // The header's rectangle in window coordinates.
  void GetHeaderRect(RECT* rect) const;

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  int CompareItem(LPCOMPAREITEMSTRUCT cis) override;
  void DeleteItem(LPDELETEITEMSTRUCT dis) override;

  // For subclasses; called after the user changed the header.
  virtual void OnColumnWidthsChanged() {}
  virtual void OnColumnOrderChanged() {}
  virtual void OnSortDirectionChanged() {}
  virtual void OnColumnClicked(int) {}

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 protected:
  // The creation work on a list box window that is already there: column titles from the
  // tab-separated title, the header's icons and cursors; and its undoing.
  void OnCreateWindow(LPCSTR title);
  void OnDestroyWindow();

 private:
  void PaintHeader();
  void RepaintFrame();
  LRESULT SetTabStopsMessage(int count, const int* widths);
  void ApplyWidths();
  void DefaultWidths();
  void UpdatePositions();
  void OnSizeMessage(int width, int height);
  void OnSetFontMessage(HFONT font, LPARAM redraw);
  BOOL OnNcButtonDown(UINT hit, POINT screen);
  void OnNcMouseMove(UINT hit, POINT screen);
  void OnDragMove(POINT client);
  void OnDragEnd(POINT client);
  void OnNcDoubleClick(UINT hit, POINT screen);
  int FindRow(int start, LPCSTR text, bool exact) const;
  int ClientToWindowX() const;
  int HeaderTop() const;
  int SortBoxWidth() const;
  bool IsSorting() const;
  int PlaceAt(int client_x) const;
  void DrawBorderLines(int x);
  void DrawMoveRect(int x);
  CQVXListRow* RowAt(int row) const;

 public:
  HINSTANCE m_instance;
  HINSTANCE m_resourceInstance;
  int16_t m_columnCount;
  CString m_titles[QVX_MAX_COLUMNS];
  int16_t m_order[QVX_MAX_COLUMNS];
  int16_t m_widths[QVX_MAX_COLUMNS];
  struct Span { int16_t left, right; } m_positions[QVX_MAX_COLUMNS];
  int16_t m_sizable[QVX_MAX_COLUMNS];
  int16_t m_movable[QVX_MAX_COLUMNS];
  int16_t m_sortColumn;
  int16_t m_movingAllowed;
  int16_t m_resizing, m_moving;
  int16_t m_dragPos, m_dragOffset, m_dragColumn, m_leftLimit;
  int16_t m_sortDirection;
  HICON m_upIcon, m_downIcon;
  HCURSOR m_sizeCursor, m_moveCursor;
  int16_t m_lastWidth;
  HFONT m_font;
  HBRUSH m_selectionBrush;
  int16_t m_drawSelection;
  int16_t m_ownsRows;
  char m_numberText[260];
};
