// A frame window holding QVEditor controls, for the control's tests: creation with style bits,
// the line store read back byte for byte, and the record of a control.
#pragma once

#include "editor.h"
#include "qvtextedit.h"

#include <gtest/gtest.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace tetest {

// One line of the store: its characters and whether a paragraph end closes it.
using Line = std::pair<std::string, bool>;
inline Line P(const std::string& text) { return {text, true}; }  // ended by the user
inline Line S(const std::string& text) { return {text, false}; }  // soft (or the open last line)

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // A QVEditor child of the frame, focused; style is the control's own bits.
  HWND make(DWORD style = 0, int width = 400, int height = 300, int x = 0, int y = 0);
  qvtextedit::EditorRecord* rec(HWND edit) { return qvtextedit::testing::record(edit); }
  std::vector<Line> lines(HWND edit);
  // Replaces the whole store with the given lines (caret to 0, 0).
  void load(HWND edit, const std::vector<Line>& text);
  void caret(HWND edit, int32_t line, int column);
  void type(const std::string& text) {
    platform::testing::ui_type(text);
    snap_.reset();
  }
  void key(UINT vk, UINT mods = 0) {
    platform::testing::ui_key(vk, mods);
    snap_.reset();
  }
  // The key pressed while the modifiers are held, each step taken by the loop before the next,
  // as a user's keystrokes arrive.
  void held(UINT vk, UINT mods);
  void pump() {
    platform::testing::pump_messages();
    snap_.reset();
  }
  // Saves the frame as a PNG under build/bin/screenshots and returns the path.
  std::string shot(HWND window, const std::string& name);
  // A pixel of the control (client coordinates), read from a picture taken at the first read
  // after the last pump (fresh() takes a new one).
  COLORREF pixel(HWND edit, int x, int y);
  void fresh() { snap_.reset(); }
  platform::SurfaceRef snap_;
  HWND snap_window_ = nullptr;
  int snap_dx_ = 0, snap_dy_ = 0;

  HINSTANCE lib_ = nullptr;
  HWND frame_ = nullptr;
};

}  // namespace tetest
