// Keeps the desktop pumping while an entry waits for the network.
#pragma once

#include <windows.h>

namespace hsqapi {

// Dispatches this task's waiting messages; false when WM_QUIT was met (it is posted again so
// the task's own loop still sees it, and the caller gives up its work).
inline bool pump_messages() {
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  return true;
}

}  // namespace hsqapi
