// QVNUMBOXClass: a numeric edit field for dialogs of the suite (a dialog template names the
// class). It is the system edit control that takes only decimal digits and one leading minus
// sign; pasted or set text is left as it is, so the dialog still checks the number it reads.
#include "qvcore.h"
#include "qvcore_internal.h"

#include <win/controls.h>
#include <win/sysinfo.h>
#include <win/user.h>

namespace qvcore::detail {

namespace {
WNDPROC g_edit_proc = nullptr;

LRESULT CALLBACK number_box_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CHAR) {
    char c = static_cast<char>(wparam);
    bool digit = c >= '0' && c <= '9';
    bool control = static_cast<unsigned char>(c) < 0x20;
    bool minus = false;
    if (c == '-') {
      DWORD selection = static_cast<DWORD>(CallWindowProc(g_edit_proc, hwnd, EM_GETSEL, 0, 0));
      char text[2] = {0};
      GetWindowText(hwnd, text, sizeof text);
      minus = LOWORD(selection) == 0 && text[0] != '-';
    }
    if (!digit && !control && !minus) {
      MessageBeep(0);
      return 0;
    }
  }
  return CallWindowProc(g_edit_proc, hwnd, message, wparam, lparam);
}
}  // namespace

bool register_number_box(HINSTANCE instance) {
  WNDCLASS edit{};
  if (!GetClassInfo(nullptr, "EDIT", &edit)) return false;
  g_edit_proc = edit.lpfnWndProc;
  WNDCLASS wc = edit;
  wc.style |= CS_GLOBALCLASS;
  wc.hInstance = instance;
  wc.lpfnWndProc = number_box_proc;
  wc.lpszClassName = QVNUMBOX_CLASS;
  return RegisterClass(&wc) != 0;
}

void unregister_number_box(HINSTANCE instance) { UnregisterClass(QVNUMBOX_CLASS, instance); }

}  // namespace qvcore::detail
