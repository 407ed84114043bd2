// Reading the routing slip dialog's list in tests: the list control, its rows and cells.
#pragma once

#include <qvxlistbox.h>

#include <windows.h>

#include <strings.h>

#include <string>

namespace routingtest {

inline HWND find_list(HWND dialog) {
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[32] = "";
    GetClassName(c, cls, sizeof cls);
    if (strcasecmp(cls, "LISTBOX") == 0) return c;
  }
  return nullptr;
}

inline const CQVXListRow* row_of(HWND list, int i) {
  return reinterpret_cast<const CQVXListRow*>(SendMessage(list, LB_GETITEMDATA, static_cast<WPARAM>(i), 0));
}

// A cell as "kind:value".
inline std::string cell(HWND list, int row, int column) {
  const CQVXListRow* r = row_of(list, row);
  if (!r || r == reinterpret_cast<const CQVXListRow*>(LB_ERR)) return "none";
  const CQVXListCell& c = r->m_cells[column];
  switch (c.kind) {
    case QVX_CELL_EMPTY: return "";
    case QVX_CELL_SHORT: return "#" + std::to_string(c.value.number16);
    case QVX_CELL_ICON: return std::string("icon:") + c.value.text;
    default: return c.value.text;
  }
}

inline int rows(HWND list) { return static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0)); }

}  // namespace routingtest
