// What the statement dialogs and the composed dialog share in making their controls.
#pragma once

#include "qvscript_centre.h"

#include <afxwin.h>

#include <cstring>
#include <vector>

namespace qvscripthost {

constexpr DWORD kChildStyle = WS_CHILD | WS_VISIBLE;
constexpr WORD kEditStyleHigh = 0x5081;  // the filtered edits: child, visible, border, tab stop

inline CString window_text(const CWnd& w) {
  CString text;
  w.GetWindowText(text);
  return text;
}

// The widths of n texts in a window device context of owner; an empty text is 0 wide.
inline std::vector<int> text_widths(CWnd* owner, const CString* texts, int n) {
  std::vector<int> widths;
  CWindowDC dc(owner);
  for (int k = 0; k < n; ++k) {
    LPCSTR text = texts[k];
    widths.push_back(*text ? dc.GetTextExtent(text, static_cast<int>(strlen(text))).cx : 0);
  }
  return widths;
}

// A button's size on its dialog; nothing when the dialog has no such button.
inline SIZE button_size(HWND dialog, UINT id) {
  RECT r{};
  if (HWND b = ::GetDlgItem(dialog, static_cast<int>(id))) ::GetWindowRect(b, &r);
  return {r.right - r.left, r.bottom - r.top};
}

inline void place_button(HWND dialog, UINT id, int x, int y) {
  if (HWND b = ::GetDlgItem(dialog, static_cast<int>(id)))
    ::SetWindowPos(b, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The dialog's final size and title, and its place over its owner.
inline void finish_dialog(HWND dialog, int width, int height, LPCSTR title, HWND owner) {
  ::SetWindowPos(dialog, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  ::SetWindowText(dialog, title);
  centre_dialog(dialog, owner);
}

// The focus is set now and again once the dialog is shown, since showing activates the dialog
// and that would move the focus to its first tab stop.
inline void hold_focus(HWND dialog, CWnd& focus) {
  focus.SetFocus();
  ::PostMessage(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus.m_hWnd), TRUE);
}

}  // namespace qvscripthost
