// A host frame for the launcher tests: a top-level window with a File and a Help menu whose
// window procedure hands every message to SKVANE_HANDLEMESSAGE first, as a host does.
#pragma once

#include "skv_test_support.h"

namespace skvtest {

inline CLauncherMenu*& frame_menu() {
  static CLauncherMenu* m = nullptr;
  return m;
}
inline std::vector<UINT>& frame_messages() {
  static std::vector<UINT> m;
  return m;
}

inline LRESULT CALLBACK frame_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  frame_messages().push_back(msg);
  BOOL handled = FALSE;
  LONG r = SKVANE_HANDLEMESSAGE(frame_menu(), hwnd, static_cast<WORD>(msg), wparam, lparam, &handled);
  if (handled) return r;
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class HostFrame {
 public:
  HostFrame() {
    WNDCLASS wc{};
    wc.lpfnWndProc = frame_proc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = "SkvHostFrame";
    RegisterClass(&wc);
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    AppendMenu(file, MF_STRING, 100, "E&xit");
    HMENU help = CreatePopupMenu();
    AppendMenu(help, MF_STRING, 101, "&About");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "&File");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "&Help");
    hwnd = CreateWindow("SkvHostFrame", "Host", WS_OVERLAPPEDWINDOW, 20, 20, 480, 320, nullptr, bar,
                        GetModuleHandle(nullptr), nullptr);
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
  }
  ~HostFrame() {
    if (frame_menu()) SKVANE_UNINITIALIZE(frame_menu());
    frame_menu() = nullptr;
    DestroyWindow(hwnd);
    UnregisterClass("SkvHostFrame", GetModuleHandle(nullptr));
  }
  CLauncherMenu* init(DWORD flags, WORD first = 20000, WORD last = 24000, SKVANE_CALLBACK cb = nullptr,
                      HMENU menu = nullptr) {
    SKVANE_INITRECORD rec{};
    rec.size = sizeof rec;
    rec.hostInstance = GetModuleHandle(nullptr);
    rec.appName = "EDITVIEW";
    rec.hostWindow = hwnd;
    rec.menu = menu;
    rec.firstCommandId = first;
    rec.lastCommandId = last;
    rec.flags = flags;
    rec.hostCallback = cb;
    frame_menu() = SKVANE_INITIALIZE(&rec);
    return frame_menu();
  }
  HWND hwnd;
};

}  // namespace skvtest
