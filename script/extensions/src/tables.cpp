// The table layer's tables: declaring, appending, removing and reading rows, and showing a
// table in the table list window or as a list item of the open composed dialog. Tables stay
// from one run of the session to the next; the layer frees them with the executer.
#include "qvscripthost_internal.h"
#include "script_args.h"

#include <platform/ascii.h>

#include <algorithm>

namespace {

constexpr UINT kNoTable = 2161;         // "Table was not declared"
constexpr UINT kNoRecord = 2162;        // "Record not found"
constexpr UINT kNoListbox = 2199;       // "Can not create listbox."
constexpr UINT kIdInUse = 2193;         // "CtrlID into GetItemValue must be unique ..."
constexpr int kColumnWidth = 80;

using qvscripthost::LentArray;
using qvscripthost::kNotDeclared;

}  // namespace

CString CQVTable::Header(size_t columns) const {
  CString header;
  for (size_t k = 0; k < std::min(columns, m_titles.size()); ++k) {
    if (k) header += '\t';
    header += m_titles[k];
  }
  return header;
}

CQVTable* CQVEXECTABLE::FINDTABLE(LPCSTR name) const {
  const char* wanted = name ? name : "";
  POSITION pos = m_tables.GetHeadPosition();
  while (pos) {
    auto* table = static_cast<CQVTable*>(m_tables.GetNext(pos));
    if (platform::ascii::iequals(static_cast<LPCSTR>(table->m_strName), wanted)) return table;
  }
  return nullptr;
}

BOOL CQVEXECTABLE::EXECTABLE(LPCSTR name, SAFEARRAY** titles) {
  LentArray list(titles, VT_BSTR);
  if (!list.ok()) return REFUSE(kNotDeclared);
  if (CQVTable* table = FINDTABLE(name)) {
    // Declared again: emptied, with the titles of its first declaration.
    table->m_rows.clear();
    return TRUE;
  }
  auto* table = new CQVTable;
  table->m_strName = name ? name : "";
  for (LONG k = 0; k < list.count(); ++k) table->m_titles.emplace_back(list.text(k));
  m_tables.AddTail(table);
  return TRUE;
}

BOOL CQVEXECTABLE::EXECTABLEADD(LPCSTR name, SAFEARRAY** cells) {
  CQVTable* table = FINDTABLE(name);
  if (!table) return REFUSE(kNoTable);
  LentArray list(cells, VT_BSTR);
  if (!list.ok()) return REFUSE(kNotDeclared);
  std::vector<CString> row;
  row.reserve(static_cast<size_t>(list.count()));
  for (LONG k = 0; k < list.count(); ++k) row.emplace_back(list.text(k));
  table->m_rows.push_back(std::move(row));
  return TRUE;
}

BOOL CQVEXECTABLE::EXECTABLEDELETE(LPCSTR name) {
  CQVTable* table = FINDTABLE(name);
  if (!table) return REFUSE(kNoTable);
  if (table->m_rows.empty()) return REFUSE(kNoRecord);
  table->m_rows.pop_back();
  return TRUE;
}

BOOL CQVEXECTABLE::EXECTABLEERASE(LPCSTR name) {
  CQVTable* table = FINDTABLE(name);
  if (!table) return REFUSE(kNoTable);
  table->m_rows.clear();
  return TRUE;
}

BOOL CQVEXECTABLE::EXECTABLEGET(LPCSTR name, int16_t row, SAFEARRAY** cells) {
  CQVTable* table = FINDTABLE(name);
  if (!table) return REFUSE(kNoTable);
  // A negative row number reads the first row.
  size_t index = row < 0 ? 0 : static_cast<size_t>(row);
  if (index >= table->m_rows.size()) return REFUSE(kNoRecord);
  LentArray list(cells, VT_BSTR);
  if (!list.ok()) return REFUSE(kNotDeclared);
  // Never past the script's array: cells beyond its last element are not written.
  const std::vector<CString>& found = table->m_rows[index];
  LONG n = std::min<LONG>(list.count(), static_cast<LONG>(found.size()));
  for (LONG k = 0; k < n; ++k)
    if (!SysReAllocString(list.slot(k), found[static_cast<size_t>(k)])) AfxThrowMemoryException();
  return TRUE;
}

BOOL CQVEXECTABLE::EXECTABLELIST(LPCSTR name, int16_t* choice, int16_t id, int16_t item) {
  CQVComposedDialog* composed = GETCOMPOSEDDIALOG();
  if (item && !composed) return TRUE;
  CQVTable* table = FINDTABLE(name);
  if (!table) return REFUSE(kNoTable);
  // The list control holds at most 20 columns; titles past the 20th are not shown.
  CString header = table->Header();
  int columns = static_cast<int>(std::min<size_t>(table->m_titles.size(), QVLB_MAX_COLUMNS));
  int rows = static_cast<int>(std::min<size_t>(table->m_rows.size(), QVSH_TABLE_LIST_ROWS));

  if (item) {
    // The dialog keeps the item even when its id is taken; the script stops then.
    if (!composed->SetTableListItem(new CQVTableListItem(static_cast<WORD>(id), table->m_rows, header, columns, rows,
                                                         table->m_strName))) {
      return REFUSE(kIdInUse);
    }
    return TRUE;
  }

  HWND parent = GETPARENTWINDOW();
  int line = 16;
  if (HDC dc = ::GetWindowDC(parent)) {
    SIZE w{};
    ::GetTextExtentPoint(dc, "W", 1, &w);
    line = w.cy;
    ::ReleaseDC(parent, dc);
  }
  if (!parent || ::IsIconic(parent)) parent = ::GetDesktopWindow();
  int shown_rows = rows ? rows : 1;
  int shown_columns = std::max(1, columns);
  CRect rect(0, 0, kColumnWidth * shown_columns,
             shown_rows * line + 2 * ::GetSystemMetrics(SM_CYCAPTION) + 2 * ::GetSystemMetrics(SM_CYFRAME));

  CLBFrame frame;
  if (!frame.Create(nullptr, table->m_strName, WS_OVERLAPPEDWINDOW, rect, CWnd::FromHandle(parent))) {
    return REFUSE(kNoListbox);
  }
  frame.ShowWindow(SW_SHOW);
  frame.CenterWindow();
  if (!frame.CreateList(header, columns, kColumnWidth)) {
    frame.DestroyWindow();
    return REFUSE(kNoListbox);
  }
  CQVListBox* list = frame.m_pList;
  list->SendMessage(WM_SETREDRAW, FALSE);
  list->AddRows(table->m_rows, columns, rows);
  list->SendMessage(WM_SETREDRAW, TRUE);
  list->Invalidate();

  // Waits for the user: the loop sleeps until the next message, and ends on the script's stop
  // (answer 0) as the statement dialogs do. A quit request stops the script and stays queued
  // for the host's own loop.
  frame.m_wDone = 0;
  bool stopped = false;
  CWinApp* app = AfxGetApp();
  while (!frame.m_wDone) {
    if (ISSTOPPING()) {
      stopped = true;
      break;
    }
    MSG msg;
    if (!::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      ::WaitMessage();
      continue;
    }
    if (msg.message == WM_QUIT) {
      ::PostQuitMessage(static_cast<int>(msg.wParam));
      STOPEXECUTE();
      stopped = true;
      break;
    }
    if (app && app->PreTranslateMessage(&msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessage(&msg);
  }
  if (choice) *choice = stopped ? 0 : frame.m_nResult;
  frame.DestroyWindow();
  return TRUE;
}
