// What the item bar family's tests share: the loaded library, an owner window that records
// every control notification and answers chosen codes, and pixel and text-width helpers.
#pragma once

#include "controls_test_support.h"

#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace hdrtest {

struct Note {
  WPARAM sender;
  UINT code;
  WORD value;
  LPARAM data;
};

inline std::vector<Note>& notes() {
  static std::vector<Note> n;
  return n;
}

inline std::map<UINT, LRESULT>& answers() {
  static std::map<UINT, LRESULT> a;
  return a;
}

// Called with each notification before it is answered (tests clear it themselves).
inline std::function<void(const Note&)>& on_note() {
  static std::function<void(const Note&)> f;
  return f;
}

// Keys and other messages the owner saw, in order.
inline std::vector<UINT>& owner_messages() {
  static std::vector<UINT> m;
  return m;
}

inline LRESULT CALLBACK owner_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == VWM_NOTIFY) {
    auto* r = reinterpret_cast<VNOTIFYRECORD*>(lp);
    notes().push_back({wp, r->msg.message, static_cast<WORD>(r->msg.wParam), r->msg.lParam});
    if (on_note()) on_note()(notes().back());
    auto it = answers().find(r->msg.message);
    return it == answers().end() ? 0 : it->second;
  }
  if (msg == WM_KEYDOWN || msg == WM_TIMER || msg == WM_USER + 7) owner_messages().push_back(msg);
  return DefWindowProc(hwnd, msg, wp, lp);
}

// The codes recorded, optionally without the cursor codes 111 to 114.
inline std::vector<UINT> codes(bool without_cursor = true) {
  std::vector<UINT> out;
  for (const Note& n : notes()) {
    if (without_cursor && n.code >= 111 && n.code <= 114) continue;
    out.push_back(n.code);
  }
  return out;
}

// A fixture with the library loaded and an owner window of the given client size.
class OwnerTest : public ::testing::Test {
 protected:
  void open_owner(int width, int height) {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    ctltest::register_owner_class("QvHeaderOwner", owner_proc,
                                  static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    owner_ = CreateWindow("QvHeaderOwner", "Owner", WS_POPUP | WS_VISIBLE, 20, 30, width, height,
                          nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner_, nullptr);
    UpdateWindow(owner_);
    platform::testing::pump_messages();
    notes().clear();
    answers().clear();
    owner_messages().clear();
  }
  void close_owner() {
    if (owner_ && IsWindow(owner_)) DestroyWindow(owner_);
    platform::testing::pump_messages();
    if (lib_) FreeLibrary(lib_);
    lib_ = nullptr;
    owner_ = nullptr;
  }
  void TearDown() override {
    on_note() = nullptr;
    close_owner();
  }

  static COLORREF pixel(HWND hwnd, int x, int y) {
    HDC dc = GetDC(hwnd);
    COLORREF c = GetPixel(dc, x, y);
    ReleaseDC(hwnd, dc);
    return c;
  }
  // The pixel width of text in font, measured by the layer.
  static int text_width(HFONT font, const char* text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE s{};
    GetTextExtentPoint(dc, text, lstrlen(text), &s);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return s.cx;
  }
  static RECT child_rect(HWND parent, HWND child) {
    RECT r{};
    GetWindowRect(child, &r);
    POINT a{r.left, r.top}, b{r.right, r.bottom};
    ScreenToClient(parent, &a);
    ScreenToClient(parent, &b);
    return RECT{a.x, a.y, b.x, b.y};
  }

  HINSTANCE lib_ = nullptr;
  HWND owner_ = nullptr;
};

}  // namespace hdrtest
