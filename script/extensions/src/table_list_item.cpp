// The table list item of a composed dialog: the table's name centred over the list control,
// below every other item and across the dialog; OK takes the selected row's number.
#include "composed_layout.h"
#include "qvscripthost_internal.h"

#include <algorithm>

// Shows the first rows of a table as a sorted list control inside a composed dialog and yields the
// selected row's number as a VT_I2 value. The constructor copies the rows it will show, never more
// than exist, so later changes to the table do not reach the item. Layout must run before Create,
// which uses its rectangles; Collect then reads the list.
CQVTableListItem::CQVTableListItem(WORD id, const std::vector<std::vector<CString>>& rows, LPCSTR header, int columns,
                                   int rows_shown, LPCSTR title)
    : CQVDialogItem(id),
      m_strTitle(title ? title : ""),
      m_strHeader(header ? header : ""),
      m_nColumns(static_cast<int16_t>(std::min(columns, QVLB_MAX_COLUMNS))),
      m_nRows(static_cast<int16_t>(std::min(rows_shown, static_cast<int>(rows.size())))),
      m_rows(rows.begin(), rows.begin() + m_nRows) {}

void CQVTableListItem::Layout(qvscripthost::layout::Point& cursor, qvscripthost::layout::Size& size,
                              const CQVLetterCell& cell) {
  // The incoming cursor is dropped: the item starts at the lower edge of the size reached so far.
  cursor = {cell.cw, size.cy};
  m_rcTitle = CRect(cursor.x, cursor.y, cursor.x + size.cx, cursor.y + cell.ch);
  cursor.y += 2 * cell.ch;
  // An empty table still gets one line, so the list is 3 cells high; 5 rows make it 7.
  int lines = m_nRows ? m_nRows : 1;
  m_rcList = CRect(cursor.x, cursor.y, cursor.x + size.cx - 2 * cell.cw, cursor.y + (lines + 2) * cell.ch);
  cursor.y += m_rcList.Height() + cell.ch;
}

BOOL CQVTableListItem::Create(int, CQVComposedDialog* dialog) {
  if (!m_title.Create(m_strTitle, WS_CHILD | WS_VISIBLE | SS_CENTER, m_rcTitle, dialog, 0xFFFF)) return FALSE;
  if (!m_list.Create(m_strHeader, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT, m_rcList, dialog, m_wId)) return FALSE;
  // An equal share a column, the last one taking what the division leaves.
  CRect client;
  m_list.GetClientRect(&client);
  int n = std::max<int>(1, m_nColumns);
  int16_t widths[QVLB_MAX_COLUMNS] = {};
  for (int i = 0; i < n; ++i) widths[i] = static_cast<int16_t>(client.Width() / n);
  // A client width of 100 over 3 columns gives 33, 33 and 34.
  widths[n - 1] = static_cast<int16_t>(client.Width() - (n - 1) * (client.Width() / n));
  m_list.SetColumnWidths(widths);
  m_list.SendMessage(WM_SETREDRAW, FALSE);
  m_list.AddRows(m_rows, m_nColumns, m_nRows);
  m_list.SendMessage(WM_SETREDRAW, TRUE);
  return TRUE;
}

BOOL CQVTableListItem::Focus() {
  if (!m_list.m_hWnd) return FALSE;
  m_list.SetFocus();
  return TRUE;
}

void CQVTableListItem::Collect() {
  int at = m_list.m_hWnd ? m_list.GetCurSel() : -1;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I2;
  // LBS_SORT makes the position differ from the row number, so the number comes from the item's
  // data. No selection gives 0.
  v.iVal = at >= 0 ? static_cast<SHORT>(m_list.GetItemData(at)) : 0;
  SetValue(v);
}
