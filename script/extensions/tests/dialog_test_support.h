// What the dialog tests of the statement library share: sessions whose dialogs the test's
// handlers answer, control rectangles in dialog client coordinates, the letter cell measured
// as the dialogs measure it, and retyping a field.
#pragma once

#include "qvscripthost_fixture.h"

#include <platform/ui_testing.h>
#include <win/user.h>

#include <cstring>
#include <string>

namespace qvsh_test {

namespace pt = platform::testing;

inline RECT client_rect_of(HWND dialog, int id) {
  RECT r{};
  HWND item = GetDlgItem(dialog, id);
  if (!item) return r;
  GetWindowRect(item, &r);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
  return r;
}

inline void expect_rect(HWND d, int id, int x, int y, int w, int h) {
  SCOPED_TRACE(id);
  RECT r = client_rect_of(d, id);
  EXPECT_EQ(r.left, x);
  EXPECT_EQ(r.top, y);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
}

inline void expect_size(HWND d, int w, int h) {
  RECT r;
  GetWindowRect(d, &r);
  EXPECT_EQ(r.right - r.left, w);
  EXPECT_EQ(r.bottom - r.top, h);
}

// Empties the field id, gives it the focus and types text into it.
inline void retype(HWND dialog, int id, const std::string& text) {
  HWND edit = GetDlgItem(dialog, id);
  SetWindowText(edit, "");
  SetFocus(edit);
  pt::ui_type(text);
}

// The letter W in a window device context of the desktop, and text widths measured likewise.
struct Cell {
  int cw = 0, ch = 0;
  Cell() {
    SIZE s = extent("W");
    cw = s.cx;
    ch = s.cy;
  }
  static SIZE extent(const char* text) {
    HDC dc = GetWindowDC(nullptr);
    SIZE s{};
    GetTextExtentPoint(dc, text, static_cast<int>(strlen(text)), &s);
    ReleaseDC(nullptr, dc);
    return s;
  }
  int width(const char* text) const { return extent(text).cx; }
  int half(int v) const { return v / 2; }
  int one_half(int v) const { return v * 3 / 2; }
  int two_half(int v) const { return v * 5 / 2; }
};

// A session whose modal dialogs go to the handlers each test registers.
class DialogTest : public StatementTest {
 protected:
  void SetUp() override {
    StatementTest::SetUp();
    pt::clear_dialog_handlers();
    pt::clear_shown_dialogs();
  }
  void TearDown() override {
    pt::clear_dialog_handlers();
    StatementTest::TearDown();
  }
};

}  // namespace qvsh_test
