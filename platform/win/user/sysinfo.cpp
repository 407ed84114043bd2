// System metrics and colours: the fixed values of a 1024x768 screen and the Windows 3.1
// default colour scheme.
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>
#include <platform/system_metrics.h>
#include <platform/text.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Answers the programs' questions about screen size, window metrics, system colours and keyboard,
// mostly from constants. The changeable state is small: two atomic screen dimensions, which
// set_screen_size writes and GetSystemMetrics reads, and a colour table that a mutex guards for
// GetSysColor and SetSysColors. A colour change is stored first and announced to the top-level
// windows afterwards, with the mutex already released.
std::atomic<int> g_screen_cx{1024};
std::atomic<int> g_screen_cy{768};

std::mutex g_colour_mutex;
// The position in this table is the colour index, so entries must keep the order of the COLOR_
// constants. COLOR_ENDCOLORS is itself a valid index, hence the extra element.
COLORREF g_colours[COLOR_ENDCOLORS + 1] = {
    RGB(192, 192, 192),  // COLOR_SCROLLBAR
    RGB(192, 192, 192),  // COLOR_BACKGROUND
    RGB(0, 0, 128),      // COLOR_ACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_INACTIVECAPTION
    RGB(255, 255, 255),  // COLOR_MENU
    RGB(255, 255, 255),  // COLOR_WINDOW
    RGB(0, 0, 0),        // COLOR_WINDOWFRAME
    RGB(0, 0, 0),        // COLOR_MENUTEXT
    RGB(0, 0, 0),        // COLOR_WINDOWTEXT
    RGB(255, 255, 255),  // COLOR_CAPTIONTEXT
    RGB(192, 192, 192),  // COLOR_ACTIVEBORDER
    RGB(192, 192, 192),  // COLOR_INACTIVEBORDER
    RGB(255, 255, 255),  // COLOR_APPWORKSPACE
    RGB(0, 0, 128),      // COLOR_HIGHLIGHT
    RGB(255, 255, 255),  // COLOR_HIGHLIGHTTEXT
    RGB(192, 192, 192),  // COLOR_BTNFACE
    RGB(128, 128, 128),  // COLOR_BTNSHADOW
    RGB(128, 128, 128),  // COLOR_GRAYTEXT
    RGB(0, 0, 0),        // COLOR_BTNTEXT
    RGB(0, 0, 0),        // COLOR_INACTIVECAPTIONTEXT
    RGB(255, 255, 255),  // COLOR_BTNHIGHLIGHT
};

BOOL collect_window(HWND hwnd, LPARAM lparam) {
  reinterpret_cast<std::vector<HWND>*>(lparam)->push_back(hwnd);
  return TRUE;
}

}  // namespace

namespace platform {
// Each dimension is checked by itself: set_screen_size(800, 0) makes the width 800 and keeps the
// height.
void set_screen_size(int width, int height) {
  if (width > 0) g_screen_cx = width;
  if (height > 0) g_screen_cy = height;
}
}  // namespace platform

QV_CAPI int GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXSCREEN: return g_screen_cx;
    case SM_CYSCREEN: return g_screen_cy;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 20;
    case SM_CXBORDER:
    case SM_CYBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME:
    case SM_CXFRAME:
    case SM_CYFRAME: return 4;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 18;
    case SM_CXFULLSCREEN: return g_screen_cx;
    // The height without a caption of 20: 748 on a 768-line screen.
    case SM_CYFULLSCREEN: return g_screen_cy - 20;
    case SM_MOUSEPRESENT: return 1;
    case SM_CXSIZE:
    case SM_CYSIZE: return 18;
    case SM_CXMIN:
    case SM_CXMINTRACK: return 100;
    case SM_CYMIN:
    case SM_CYMINTRACK: return 28;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 4;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 64;
    case SM_DBCSENABLED: return platform::code_page() == 932 ? 1 : 0;
    case SM_CMOUSEBUTTONS: return 2;
    default: return 0;
  }
}

QV_CAPI COLORREF GetSysColor(int index) {
  // An index out of range gives 0, which a caller cannot tell from black.
  if (index < 0 || index > COLOR_ENDCOLORS) return 0;
  std::lock_guard<std::mutex> g(g_colour_mutex);
  return g_colours[index];
}

QV_CAPI void SetSysColors(int count, const int* indexes, const COLORREF* colours) {
  if (count <= 0 || !indexes || !colours) return;
  {
    // The lock ends with this block because a window handling WM_SYSCOLORCHANGE may call
    // GetSysColor, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> g(g_colour_mutex);
    // Bad indexes are skipped and the rest still apply. The mask clears the top byte, so
    // 0x02FF0000 is stored as 0x00FF0000.
    for (int i = 0; i < count; ++i)
      if (indexes[i] >= 0 && indexes[i] <= COLOR_ENDCOLORS) g_colours[indexes[i]] = colours[i] & 0x00FFFFFF;
  }
  // Handles are gathered before sending, and each is tested again, since a handler may destroy
  // other windows.
  std::vector<HWND> windows;
  EnumWindows(&collect_window, reinterpret_cast<LPARAM>(&windows));
  for (HWND w : windows)
    if (IsWindow(w)) SendMessage(w, WM_SYSCOLORCHANGE, 0, 0);
}

QV_CAPI int GetKeyboardType(int type_kind) {
  switch (type_kind) {
    case 0: return 4;   // enhanced 101/102-key keyboard
    case 1: return 0;   // subtype
    case 2: return 12;  // function keys
    default: return 0;
  }
}

QV_CAPI void MessageBeep(UINT type) {
  std::string line = "MessageBeep(" + std::to_string(static_cast<int>(type)) + ")\n";
  OutputDebugString(line.c_str());
}
