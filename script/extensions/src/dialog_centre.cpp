// Centring of the statement and composed dialogs.
#include "qvscript_centre.h"

#include <win/sysinfo.h>

#include <algorithm>

namespace qvscripthost {

void centre_dialog(HWND dialog, HWND owner) {
  if (!dialog || !::IsWindow(dialog)) return;
  int screen_w = ::GetSystemMetrics(SM_CXSCREEN), screen_h = ::GetSystemMetrics(SM_CYSCREEN);
  RECT around{0, 0, screen_w, screen_h};
  // An owner that is not on the screen (minimised, or the hidden window the engine makes for a
  // host that gave none) leaves the desktop to centre on.
  if (owner && ::IsWindow(owner) && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &around);
  RECT me{};
  ::GetWindowRect(dialog, &me);
  int w = me.right - me.left, h = me.bottom - me.top;
  int x = (around.left + around.right - w) / 2;
  int y = (around.top + around.bottom - h) / 2;
  // Kept on the screen, its top left corner first.
  x = std::max(0, std::min(x, screen_w - w));
  y = std::max(0, std::min(y, screen_h - h));
  ::SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace qvscripthost
