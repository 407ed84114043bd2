// Windows and peer tasks for the layer's tests (header only): every window forwards its
// messages to a handler kept by handle, so each test writes its handlers inline.
#pragma once

#include <gtest/gtest.h>
#include <platform/sched.h>
#include <windows.h>

#include <functional>
#include <map>

namespace testwin {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
inline std::map<HWND, Handler>& handlers() {
  static std::map<HWND, Handler> h;
  return h;
}
inline Handler g_next_handler;

inline LRESULT test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = handlers().find(hwnd);
  if (it == handlers().end() && g_next_handler) {
    handlers()[hwnd] = std::move(g_next_handler);
    g_next_handler = nullptr;
    it = handlers().find(hwnd);
  }
  if (msg == WM_NCDESTROY) {
    Handler fn = it != handlers().end() ? it->second : nullptr;
    handlers().erase(hwnd);
    if (fn) fn(hwnd, msg, wp, lp);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  if (it != handlers().end() && it->second) return it->second(hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

inline HWND make_window(Handler fn, const char* title = "w") {
  static const char* kClass = "QvTestWindow";
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, kClass, &wc)) {
    wc.lpfnWndProc = test_proc;
    wc.lpszClassName = kClass;
    wc.style = CS_GLOBALCLASS;
    RegisterClass(&wc);
  }
  g_next_handler = fn ? std::move(fn) : Handler([](HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); });
  HWND h = CreateWindow(kClass, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  g_next_handler = nullptr;
  return h;
}

inline void pump_loop() {
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Pumps this task's queue (yielding to the others) until pred holds.
inline bool pump_until(const std::function<bool()>& pred, int rounds = 200000) {
  MSG m;
  for (int i = 0; i < rounds && !pred(); ++i) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  return pred();
}

// Ends a task that runs pump_loop and waits until it is gone.
inline void end_task(HTASK task) {
  PostAppMessage(task, WM_QUIT, 0, 0);
  EXPECT_TRUE(pump_until([&] { return !IsTask(task); }));
}

// Starts a task that makes a window with fn and pumps until told to quit; returns the task
// once its window exists.
inline HTASK start_window_task(Handler fn, HWND* window, const char* name = "peer") {
  *window = nullptr;
  platform::Task* t = platform::start_task(
      [fn, window] {
        *window = make_window(fn);
        pump_loop();
      },
      nullptr, name);
  HTASK h = platform::task_handle(t);
  pump_until([&] { return *window != nullptr; });
  return h;
}


}  // namespace testwin
