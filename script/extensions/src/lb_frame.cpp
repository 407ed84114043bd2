// The table list window of TABLELIST: a frame around the list control (child 5) that keeps the
// columns in proportion when it is sized and answers the row chosen by selection, double click
// or closing the window.
#include "qvscripthost_internal.h"

#include <algorithm>

namespace {
// CreateList records which share of the list's client width each column has, and WM_SIZE turns
// those shares back into pixels. A choice travels out through m_nResult, with m_wDone as the
// signal that the window is finished. The frame owns the list and drops it on closing, so from
// then on the answer is found in m_nResult alone.
constexpr UINT kListId = 5;
}

CLBFrame::~CLBFrame() {
  drop_list();
  if (m_hWnd) DestroyWindow();
}

BOOL CLBFrame::CreateList(LPCSTR header, int columns, int width_each) {
  CRect client;
  GetClientRect(&client);
  auto* list = new CQVListBox;
  if (!list->Create(header, WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_SORT, client, this, kListId)) {
    delete list;
    return FALSE;
  }
  m_pList = list;
  m_nColumns = static_cast<int16_t>(std::min(columns, QVLB_MAX_COLUMNS));
  int16_t widths[QVLB_MAX_COLUMNS] = {};
  for (int i = 0; i < m_nColumns; ++i) widths[i] = static_cast<int16_t>(width_each);
  list->SetColumnWidths(widths);
  CRect inner;
  list->GetClientRect(&inner);
  // The shares come from the list's own widths, because SetColumnWidths stretches the last column:
  // three columns of 80 in a client width of 300 become 80, 80 and 140.
  for (int i = 0; i < m_nColumns; ++i)
    m_fractions[i] = inner.Width() > 0 ? static_cast<double>(list->m_widths[i]) / inner.Width() : 0.0;
  return TRUE;
}

int16_t CLBFrame::selected_data() const {
  if (!m_pList) return 0;
  int at = m_pList->GetCurSel();
  if (at < 0) return 0;
  return static_cast<int16_t>(m_pList->GetItemData(at));
}

void CLBFrame::drop_list() {
  if (!m_pList) return;
  CQVListBox* list = m_pList;
  // The pointer is cleared first, so messages that reach the frame while the list's window is
  // destroyed find no list.
  m_pList = nullptr;
  delete list;  // its window and rows with it
}

LRESULT CLBFrame::WindowProc(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (m_pList && m_pList->m_hWnd) {
        int w = LOWORD(lparam), h = HIWORD(lparam);
        m_pList->MoveWindow(0, 0, w, h);
        CRect inner;
        m_pList->GetClientRect(&inner);
        int16_t widths[QVLB_MAX_COLUMNS] = {};
        for (int i = 0; i < m_nColumns; ++i) widths[i] = static_cast<int16_t>(inner.Width() * m_fractions[i]);
        m_pList->SetColumnWidths(widths);
      }
      break;
    case WM_CLOSE:
      if (m_pList) {
        // The row must be read before the list goes, since selected_data gives 0 without one.
        m_nResult = selected_data();
        drop_list();
      }
      m_wDone = 1;
      // Returning here keeps the default handling from destroying the frame, which stays for its
      // owner to delete.
      return 0;
    case WM_DRAWITEM:
    case WM_MEASUREITEM:
    case WM_COMPAREITEM:
      if (wparam == kListId && m_pList && m_pList->m_hWnd) return m_pList->SendMessage(message, wparam, lparam);
      break;
    case WM_COMMAND:
      if (wparam == kListId && m_pList) {
        if (HIWORD(lparam) == LBN_SELCHANGE) m_nResult = selected_data();
        if (HIWORD(lparam) == LBN_DBLCLK) {
          m_nResult = selected_data();
          m_wDone = 1;
        }
        return 0;
      }
      break;
    default:
      break;
  }
  return CFrameWnd::WindowProc(message, wparam, lparam);
}
