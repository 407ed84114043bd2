// What the statement dialogs and the composed dialog share in making their controls.
#pragma once

#include <afxwin.h>

namespace qvscripthost {

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr WORD kEditStyleHigh = 0x5081;  // the filtered edits: child, visible, border, tab stop

inline CString window_text(const CWnd& w) {
  CString text;
  w.GetWindowText(text);
  return text;
}

}  // namespace qvscripthost
