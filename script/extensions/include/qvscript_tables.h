// The script's named tables, the multi-column list control that shows them and the table list
// window of TABLELIST. A table is a name, column titles fixed when it is declared and rows of
// cell texts appended and removed at the end. The list control is an owner-drawn variable list
// box of up to 20 typed columns with its header bar in the caption area.
#pragma once

#include "qvscript_composed.h"

#include <afxwin.h>

#include <cstdint>
#include <string>
#include <vector>

class COleDataSource;
class COleDataObject;

// Columns of the list control at most.
#define QVLB_MAX_COLUMNS 20

// ---- tables ----
class QV_EXPORT CQVTable : public CObject {
 public:
  CString m_strName;
  std::vector<CString> m_titles;
  std::vector<std::vector<CString>> m_rows;
  // The header text of a list showing the table: the first titles, at most columns of them,
  // joined by tabs.
  CString Header(size_t columns = QVLB_MAX_COLUMNS) const;
};

// ---- the list control ----
// Rows of a table shown by TABLELIST and TABLELISTITEM at most.
#define QVSH_TABLE_LIST_ROWS 256
// Notifications sent to the parent (the list's handle in wParam).
#define QVLB_NOTIFY_WIDTHS 1001
#define QVLB_NOTIFY_ORDER 1002
#define QVLB_NOTIFY_DIRECTION 1004

struct QV_EXPORT CQVListCell {
  enum : WORD { kText = 1, kIcon = 2, kShort = 3, kLong = 4 };
  WORD m_wKind = kText;
  std::string m_display;  // what the cell shows
  COLORREF m_colour = 0;  // 0: the row's text colour
  std::string m_text;     // text or icon name (kinds 1 and 2)
  int32_t m_lValue = 0;   // number (kinds 3 and 4; kind 3 keeps the low 16 bits)

  // The cell text rule: "%d" 16-bit number, "%l" 32-bit number, "%i" icon name, "%s" text, the
  // rest after the two letters; any other text (a "%" with another letter too) is the whole text.
  static CQVListCell FromText(LPCSTR text, COLORREF colour = 0);
  // Below zero when a sorts before b: kinds first, then case-blind text, signed numbers.
  static int Compare(const CQVListCell& a, const CQVListCell& b);
};

struct QV_EXPORT CQVListRow {
  explicit CQVListRow(int cells) : m_cells(static_cast<size_t>(cells)) {}
  std::vector<CQVListCell> m_cells;
  DWORD_PTR m_dwUser = 0;
};

class QV_EXPORT CQVListBox : public CListBox {
 public:
  CQVListBox();
  ~CQVListBox() override;

  // A list-box window with header text (titles separated by tabs) as window text.
  BOOL Create(LPCSTR header, DWORD style, const RECT& rect, CWnd* parent, UINT id);
  // One width a column; nothing outside column mode.
  void SetColumnWidths(const int16_t* widths);
  // Puts a cell made from text into row index (a new row when index is past the last one);
  // answers the row's list index.
  int AddCell(LPCSTR text, int index, int column, COLORREF colour = 0);
  // The first count rows of a table, a list row each with its row number as item data and one
  // cell per column (an empty one where the table row is short).
  void AddRows(const std::vector<std::vector<CString>>& rows, int columns, int count);
  // The header titles split at tabs: at most 20, text after a 20th tab dropped.
  static std::vector<CString> SplitHeader(LPCSTR header);

  void DrawItem(LPDRAWITEMSTRUCT dis) override;
  void MeasureItem(LPMEASUREITEMSTRUCT mis) override;
  int CompareItem(LPCOMPAREITEMSTRUCT cis) override;
  void DeleteItem(LPDELETEITEMSTRUCT dis) override;
  virtual void ReportWidths();
  virtual void ReportOrder();
  virtual void ReportDirection();
  // The data hooks of copy, cut and paste.
  virtual BOOL FillData(COleDataSource* source);
  virtual void DeleteAfterCut();
  virtual BOOL PasteData(COleDataObject* data);

  BOOL IsColumnMode() const { return (GetStyle() & LBS_USETABSTOPS) != 0; }
  BOOL IsSorted() const { return (GetStyle() & LBS_SORT) != 0; }
  CQVListRow* RowAt(int index) const;
  // Width of the direction box at the bar's right end.
  static int BoxWidth();

  WORD m_wColumns = 1;
  CString m_titles[QVLB_MAX_COLUMNS];
  int16_t m_order[QVLB_MAX_COLUMNS];
  int16_t m_widths[QVLB_MAX_COLUMNS] = {};
  int16_t m_extents[QVLB_MAX_COLUMNS][2] = {};
  int16_t m_nSortColumn = 0;
  WORD m_wSizing = 0, m_wMoving = 0;
  int m_nLastX = 0;
  int m_nTracked = 0;  // the sized column or the moved display position
  int m_nMinX = 0;
  int m_nGrab = 0;
  WORD m_wAscending = 1;
  HICON m_hUp = nullptr, m_hDown = nullptr;
  HCURSOR m_hSize = nullptr, m_hMove = nullptr;
  int16_t m_nLastWidth = 0;
  HFONT m_hFont = nullptr;
  HBRUSH m_hHighlight = nullptr;
  WORD m_wDeleteRows = 1;
  WORD m_wOwnAccess = 0;

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;

 private:
  LRESULT tab_stops(WPARAM count, const int* widths);
  void recompute_extents();
  void on_size(int w, int h);
  void paint_header();
  void header_rect(RECT* bar) const;  // window coordinates
  int find(int start, LPCSTR text, bool exact) const;
  void resort();
  void redraw_header();
  void apply_widths();
  void draw_cell(HDC dc, const CQVListCell& cell, RECT r, bool colours);
  // Presses, moves and releases in the header bar; x from the client area's left edge.
  bool header_down(int x);
  void tracked_move(int x);
  void tracked_up(int x);
  void header_up(int x);
  void invert_in_window(int left, int right, int top, bool frame);
  void invert_sizing_line(int x);
  void invert_moving_box(int x);
  bool clipboard_key(UINT key);
  int display_left(int position) const;
  void free_rows();
  bool m_bLineShown = false;  // the sizing line or moving box is on the screen
  bool m_bRedraw = true;      // WM_SETREDRAW's last word
  int m_nRowHeight = 0;       // every row's height, measured once
  // The row the last new-row AddCell made and where it went, until the list changes.
  int m_nLastIndex = -1;
  CQVListRow* m_pLastRow = nullptr;
};

// ---- the table list window ----
class QV_EXPORT CLBFrame : public CFrameWnd {
 public:
  CLBFrame() = default;
  ~CLBFrame() override;

  CQVListBox* m_pList = nullptr;
  WORD m_wDone = 0;
  int16_t m_nResult = 0;
  int16_t m_nColumns = 0;
  double m_fractions[QVLB_MAX_COLUMNS] = {};

  // The list control as child 5 over the whole client area; FALSE when it could not be made.
  BOOL CreateList(LPCSTR header, int columns, int width_each);

 protected:
  LRESULT WindowProc(UINT message, WPARAM wparam, LPARAM lparam) override;
  void PostNcDestroy() override {}

 private:
  int16_t selected_data() const;
  void drop_list();
};

// The table layer's list item of a composed dialog: the table's name as a centred title over
// the list control, laid out below the dialog's other items and as wide as the dialog. Its value
// is the row number (the item data) of the selected row, 0 when none is selected.
class QV_EXPORT CQVTableListItem : public CQVDialogItem {
 public:
  // Shows the first rows_shown rows; the table layer has capped them at QVSH_TABLE_LIST_ROWS.
  CQVTableListItem(WORD id, const std::vector<std::vector<CString>>& rows, LPCSTR header, int columns, int rows_shown,
                   LPCSTR title);
  void Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& size,
              const CQVLetterCell& cell) override;
  BOOL Create(int index, CQVComposedDialog* dialog) override;
  BOOL Focus() override;
  void Collect() override;

  CString m_strTitle;
  CString m_strHeader;
  int16_t m_nColumns = 0;
  int16_t m_nRows = 0;
  std::vector<std::vector<CString>> m_rows;
  CRect m_rcTitle, m_rcList;
  CStatic m_title;
  CQVListBox m_list;
};
