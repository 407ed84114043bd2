// What the control library's tests share: the global class of a test's owner window.
#pragma once

#include <windows.h>

namespace ctltest {

// Registers the owner class once for the whole test program; a null background paints none.
inline void register_owner_class(const char* name, WNDPROC proc, HBRUSH background) {
  WNDCLASS wc{};
  if (GetClassInfo(nullptr, name, &wc)) return;
  wc.lpfnWndProc = proc;
  wc.lpszClassName = name;
  wc.style = CS_GLOBALCLASS;
  wc.hbrBackground = background;
  RegisterClass(&wc);
}

}  // namespace ctltest
