// A stand-in TCP/IP stack window for the tests: a global "LARCHClass" window whose posted
// messages the test reads back in order.
#pragma once

#include "stack_notice.h"

#include <win/module.h>
#include <win/user.h>

#include <vector>

namespace stacktest {

inline constexpr UINT kCoreFreed = WM_USER + 7;

struct Posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
};

inline LRESULT stack_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { return DefWindowProc(hwnd, msg, wp, lp); }

// Registers the class (once per process) and optionally creates the window.
class StackWindow {
 public:
  explicit StackWindow(bool create = true) {
    WNDCLASS wc{};
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = &stack_proc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = qvhelpers::kStackWindowClass;
    RegisterClass(&wc);
    if (create) hwnd_ = CreateWindow(qvhelpers::kStackWindowClass, "stack", 0, 0, 0, 10, 10, nullptr, nullptr,
                                     GetModuleHandle(nullptr), nullptr);
  }
  ~StackWindow() {
    HWND w = FindWindow(qvhelpers::kStackWindowClass, nullptr);
    while (w != nullptr && DestroyWindow(w)) w = FindWindow(qvhelpers::kStackWindowClass, nullptr);
  }
  HWND hwnd() const { return hwnd_ != nullptr ? hwnd_ : FindWindow(qvhelpers::kStackWindowClass, nullptr); }

  // Every message posted to the stack window since the last call, in order.
  std::vector<Posted> take() {
    std::vector<Posted> out;
    HWND w = hwnd();
    if (w == nullptr) return out;
    MSG m;
    while (PeekMessage(&m, w, 0, 0, PM_REMOVE)) {
      if (m.message == WM_LARCH_ATTACH || m.message == WM_LARCH_DETACH || m.message == kCoreFreed) {
        out.push_back({m.message, m.wParam, m.lParam});
      }
    }
    return out;
  }

 private:
  HWND hwnd_ = nullptr;
};

}  // namespace stacktest
