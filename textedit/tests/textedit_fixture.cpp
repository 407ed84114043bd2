#include "textedit_fixture.h"

#include <platform/windows_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace tetest {

void EditorTest::SetUp() {
  platform::testing::set_screen(800, 600, 24);
  platform::testing::clear_message_boxes();
  lib_ = LoadLibrary("QVTEXTEDIT.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, "QvTeFrame", &wc)) {
    wc.lpfnWndProc = DefWindowProc;
    wc.lpszClassName = "QvTeFrame";
    wc.style = CS_GLOBALCLASS;
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<intptr_t>(COLOR_WINDOW + 1));
    RegisterClass(&wc);
  }
  frame_ = CreateWindow("QvTeFrame", "Compose", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                        nullptr, nullptr, nullptr);
  ASSERT_NE(frame_, nullptr);
  pump();
}

void EditorTest::TearDown() {
  qvtextedit::testing::fail_allocation(0);
  if (frame_ && IsWindow(frame_)) DestroyWindow(frame_);
  pump();
  if (reinterpret_cast<uintptr_t>(lib_) > 32) FreeLibrary(lib_);
}

HWND EditorTest::make(DWORD style, int width, int height, int x, int y) {
  HWND h = CreateWindow(QVE_CLASS_NAME, "", WS_CHILD | WS_VISIBLE | style, x, y, width, height, frame_,
                        reinterpret_cast<HMENU>(100), nullptr, nullptr);
  if (h) {
    SetFocus(h);
    UpdateWindow(h);
    pump();
  }
  return h;
}

void EditorTest::held(UINT vk, UINT mods) {
  using namespace platform::testing;
  if (mods & kControl) platform::deliver_key(VK_CONTROL, true);
  if (mods & kShift) platform::deliver_key(VK_SHIFT, true);
  if (mods & kAlt) platform::deliver_key(VK_MENU, true);
  ui_pump();
  platform::deliver_key(vk, true);
  ui_pump();
  platform::deliver_key(vk, false);
  if (mods & kAlt) platform::deliver_key(VK_MENU, false);
  if (mods & kShift) platform::deliver_key(VK_SHIFT, false);
  if (mods & kControl) platform::deliver_key(VK_CONTROL, false);
  ui_pump();
}

std::vector<Line> EditorTest::lines(HWND edit) {
  std::vector<Line> out;
  qvtextedit::EditorRecord* r = rec(edit);
  if (!r) return out;
  for (int32_t i = 0; i < r->line_count; ++i) {
    std::string t(r->line_text[i] ? r->line_text[i] : "", r->line_length[i]);
    out.emplace_back(t, r->line_end[i] != 0);
  }
  return out;
}

void EditorTest::load(HWND edit, const std::vector<Line>& text) {
  qvtextedit::EditorRecord* r = rec(edit);
  ASSERT_NE(r, nullptr);
  qvtextedit::testing::shift_lines(edit, r->line_count, -r->line_count);
  qvtextedit::testing::shift_lines(edit, 0, static_cast<int32_t>(text.size()) - 1);
  for (size_t i = 0; i < text.size(); ++i) {
    qvtextedit::testing::set_line(edit, static_cast<int32_t>(i), text[i].first.data(),
                                  static_cast<int>(text[i].first.size()), text[i].second);
  }
  r->current_line = 0;
  r->caret_column = 0;
  r->first_visible_line = 0;
  r->modified = 0;
  InvalidateRect(edit, nullptr, FALSE);
  pump();
}

void EditorTest::caret(HWND edit, int32_t line, int column) {
  qvtextedit::EditorRecord* r = rec(edit);
  r->current_line = line;
  r->caret_column = static_cast<int16_t>(column);
  if (line < r->first_visible_line || line >= r->first_visible_line + r->visible_rows)
    r->first_visible_line = std::max<int32_t>(line - r->visible_rows / 2, 0);
  r->caret_row = line - r->first_visible_line;
}

std::string EditorTest::shot(HWND window, const std::string& name) {
  mkdir("screenshots", 0755);
  std::string path = "screenshots/" + name + ".png";
  EXPECT_TRUE(platform::testing::save_window_png(window, path));
  return path;
}

COLORREF EditorTest::pixel(HWND edit, int x, int y) {
  if (snap_window_ != edit || !snap_) {
    snap_ = platform::testing::window_image(edit);
    snap_window_ = edit;
    RECT wr;
    GetWindowRect(edit, &wr);
    POINT p{0, 0};
    ClientToScreen(edit, &p);
    snap_dx_ = p.x - wr.left;
    snap_dy_ = p.y - wr.top;
  }
  platform::SurfaceRef img = snap_;
  if (!img) return CLR_INVALID;
  int px = x + snap_dx_, py = y + snap_dy_;
  if (px < 0 || py < 0 || px >= img->width() || py >= img->height()) return CLR_INVALID;
  return platform::colorref_of_rgb(img->pixel(px, py)) & 0xFFFFFF;
}

}  // namespace tetest
