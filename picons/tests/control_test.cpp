// The "QVPicon" control in a dialog: its fixed size, the show flag, palettes, the face it owns,
// the notifications, what it paints (read back and saved as a PNG), and CREATEPICONCONTROL.
#include "picon_fixtures.h"

#include <platform/dialog_template.h>
#include <platform/gdi_testing.h>
#include <qvhelpers.h>

#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

using namespace picon_test;

namespace {

// Filled by HostProc and read by the tests. It lives at namespace scope because a dialog procedure
// gets no pointer to the fixture, so SetUp must clear it or a test would count its predecessor's
// notifications.
std::vector<std::pair<WPARAM, LPARAM>> g_commands;

// Returning TRUE for WM_INITDIALOG lets the dialog manager set the initial focus. FALSE for the
// other messages leaves them to default dialog handling.
BOOL CALLBACK HostProc(HWND, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_COMMAND) {
    g_commands.emplace_back(wparam, lparam);
    return TRUE;
  }
  return msg == WM_INITDIALOG;
}

namespace dt = platform::dialog_template;

// Gives each test a fresh modeless dialog holding one control with id 100. The tests drive it
// through window messages and the exported functions, then read back its state, its pixels and the
// recorded commands.
class ControlTest : public PiconTest {
 protected:
  HWND dialog_ = nullptr;
  HWND picon_ = nullptr;
  void SetUp() override {
    g_commands.clear();
    dt::Dialog d;
    d.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    d.cx = 120;
    d.cy = 80;
    d.caption = "Envelope";
    // The 20 by 15 here is in dialog units and is not the size the control ends up with; the first
    // test expects PICON_CONTROL_SIDE both ways.
    d.items = {dt::control(PICON_CLASS, "", 100, 10, 10, 20, 15, WS_CHILD | WS_VISIBLE)};
    std::vector<uint8_t> tmpl = dt::build(d);
    dialog_ = CreateDialogIndirect(nullptr, tmpl.data(), nullptr, HostProc);
    ASSERT_NE(dialog_, nullptr);
    picon_ = GetDlgItem(dialog_, 100);
    ASSERT_NE(picon_, nullptr);
    std::filesystem::create_directories(Host("pic"));
  }
  void TearDown() override {
    // Runs even when an ASSERT in SetUp failed, hence the null test. Destroying the dialog also
    // destroys its child controls, and with them a face that was handed over.
    if (dialog_) DestroyWindow(dialog_);
  }
  // Draws a 48 by 48 PPM, runs the converter with its output redirected to pic/name, and loads the
  // result. It uses EXPECT, since ASSERT cannot be used in a function that returns a value, so
  // callers may get a null face after a failure. The caller owns the face until SETFACE takes it.
  LPFACE Load(const std::string& command, int colours, const char* name) {
    WriteText(Host("pic/src.ppm"), PpmText(48, 48, colours));
    EXPECT_TRUE(Shell(command + " " + Host("pic/src.ppm") + " > " + Host(std::string("pic/") + name)));
    LPFACE face = nullptr;
    EXPECT_EQ(FACEFROMFILE(Dos(std::string("pic\\") + name).c_str(), &face), PICON_OK);
    return face;
  }
  // The control keeps a pointer to its state at offset 0 of the window's extra bytes, which is why
  // the class must reserve room for one pointer.
  LPPICONSTATE State(HWND hwnd) const { return reinterpret_cast<LPPICONSTATE>(GetWindowLongPtr(hwnd, 0)); }
  static SIZE Size(HWND hwnd) {
    RECT r;
    GetWindowRect(hwnd, &r);
    return SIZE{r.right - r.left, r.bottom - r.top};
  }
  // Returns 0 for a null palette; otherwise the number of entries copied, at most 256.
  static UINT PaletteEntries(HPALETTE palette) {
    PALETTEENTRY entries[256];
    return palette ? GetPaletteEntries(palette, 0, 256, entries) : 0;
  }
  // UpdateWindow sends WM_PAINT at once, so the window image can be read as soon as this returns.
  void Repaint(HWND hwnd) {
    InvalidateRect(hwnd, nullptr, TRUE);
    UpdateWindow(hwnd);
  }
  // Two clicks on one spot become a double click only because the class has CS_DBLCLKS.
  void DoubleClick(HWND hwnd) {
    platform::testing::mouse_click_client(hwnd, 20, 20);
    platform::testing::mouse_click_client(hwnd, 20, 20);
    platform::testing::pump_messages();
  }
};

// Packs red into the high byte, as the surface pixels are laid out: Rgb(0, 13, 101) is 0x000D65. A
// COLORREF has red in the low byte, so it cannot be compared directly.
uint32_t Rgb(int r, int g, int b) { return static_cast<uint32_t>(r << 16 | g << 8 | b); }

TEST_F(ControlTest, AlwaysFiftyTwoByFiftyTwo) {
  EXPECT_EQ(Size(picon_).cx, PICON_CONTROL_SIDE);
  EXPECT_EQ(Size(picon_).cy, PICON_CONTROL_SIDE);
  // The position must be obeyed while the 100 by 30 size is ignored.
  MoveWindow(picon_, 4, 6, 100, 30, TRUE);
  EXPECT_EQ(Size(picon_).cx, PICON_CONTROL_SIDE);
  EXPECT_EQ(Size(picon_).cy, PICON_CONTROL_SIDE);
  RECT r;
  GetWindowRect(picon_, &r);
  POINT p{r.left, r.top};
  // GetWindowRect answers in screen coordinates, but a child is placed in its parent's client
  // area, so convert before comparing with 4 and 6.
  ScreenToClient(dialog_, &p);
  EXPECT_EQ(p.x, 4);
  EXPECT_EQ(p.y, 6);
  WNDCLASS wc{};
  ASSERT_TRUE(GetClassInfo(nullptr, PICON_CLASS, &wc));
  EXPECT_EQ(wc.style, static_cast<UINT>(CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
  EXPECT_EQ(wc.cbWndExtra, static_cast<int>(sizeof(void*)));
}

TEST_F(ControlTest, ShowClearPaintsAndReportsNothing) {
  LPFACE face = Load("ppmtobmp -bpp 1", 2, "two.bmp");
  SETFACE(picon_, face);
  ASSERT_EQ(State(picon_)->show, 0);
  Repaint(picon_);
  platform::SurfaceRef image = platform::testing::window_image(picon_);
  ASSERT_TRUE(image);
  COLORREF face_colour = GetSysColor(COLOR_BTNFACE);
  uint32_t background = Rgb(GetRValue(face_colour), GetGValue(face_colour), GetBValue(face_colour));
  // A face is set at this point, so a single differing pixel would mean it was drawn in spite of
  // the clear flag.
  for (int y = 0; y < 52; ++y)
    for (int x = 0; x < 52; ++x) ASSERT_EQ(image->pixel(x, y) & 0xFFFFFF, background) << x << "," << y;
  DoubleClick(picon_);
  platform::testing::mouse_down_client(picon_, 10, 10, 1);
  platform::testing::mouse_up_client(picon_, 10, 10, 1);
  platform::testing::pump_messages();
  EXPECT_TRUE(g_commands.empty());
}

TEST_F(ControlTest, FaceFramePalettesAndNotifications) {
  EXPECT_FALSE(HASVALIDFACE(picon_));
  EXPECT_EQ(UPDATEBITMAP(picon_), nullptr);
  Pattern p = SamplePatterns()[0];
  WriteText(Host("pic/p.pbm"), PbmText(p));
  ASSERT_TRUE(Shell("pbmtoxbm " + Host("pic/p.pbm") + " > " + Host("pic/p.xbm")));
  LPFACE face = nullptr;
  ASSERT_EQ(FACEFROMFILE(Dos("pic\\p.xbm").c_str(), &face), PICON_OK);
  EXPECT_NE(SETFACE(picon_, face), nullptr);
  EXPECT_EQ(GETFACE(picon_), face);
  EXPECT_TRUE(HASVALIDFACE(picon_));
  LPPICONSTATE state = State(picon_);
  EXPECT_EQ(state->face, face);
  EXPECT_NE(state->picture, nullptr);
  EXPECT_EQ(PaletteEntries(state->palette), 2u);
  // Writing the state directly does not invalidate the window, so the Repaint below is needed
  // before reading pixels.
  state->show = 1;
  state->foreground = 1;
  Repaint(picon_);
  platform::SurfaceRef image = platform::testing::window_image(picon_);
  ASSERT_TRUE(image);
  // These samples cover a frame two pixels wide: 2 + 48 + 2 makes 52. The outer top edge is dark
  // grey with black inside it; the outer right and bottom edges are white with lighter grey
  // inside.
  EXPECT_EQ(image->pixel(0, 0) & 0xFFFFFF, Rgb(70, 70, 70));
  EXPECT_EQ(image->pixel(30, 0) & 0xFFFFFF, Rgb(70, 70, 70));
  EXPECT_EQ(image->pixel(1, 1) & 0xFFFFFF, 0u);
  EXPECT_EQ(image->pixel(51, 30) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image->pixel(30, 51) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(image->pixel(50, 30) & 0xFFFFFF, Rgb(150, 150, 150));
  // The face starts at (2, 2), just inside the frame. Set pattern bits are black and clear ones
  // are the grey 220 background.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x)
      ASSERT_EQ(image->pixel(x + 2, y + 2) & 0xFFFFFF, p[y][x] ? 0u : Rgb(220, 220, 220)) << x << "," << y;
  std::string shots = platform::testing::program_folder() + "/screenshots";
  std::filesystem::create_directories(shots);
  EXPECT_TRUE(platform::testing::save_window_png(picon_, shots + "/picon_control.png"));
  EXPECT_TRUE(platform::testing::save_window_png(dialog_, shots + "/picon_control_dialog.png"));

  DoubleClick(picon_);
  platform::testing::mouse_down_client(picon_, 10, 10, 1);
  platform::testing::pump_messages();
  // One command comes from the double click and one from the right button going down. The first
  // click of the pair reports nothing, and no button release is needed for the second command.
  ASSERT_EQ(g_commands.size(), 2u);
  // The parameters use the 16-bit Windows layout: the id fills wparam, while lparam holds the
  // notification code in its high word and the low word of the window handle below it.
  EXPECT_EQ(g_commands[0].first, 100u);
  EXPECT_EQ(HIWORD(g_commands[0].second), PICON_NOTIFY_DBLCLK);
  EXPECT_EQ(LOWORD(g_commands[0].second), LOWORD(reinterpret_cast<uintptr_t>(picon_)));
  EXPECT_EQ(HIWORD(g_commands[1].second), PICON_NOTIFY_RBUTTON);

  // A 24-bit face replaces it (the caller releases the old one first): no palette.
  FREEFACE(face);
  LPFACE deep = Load("ppmtobmp -bpp 24", 300, "deep.bmp");
  EXPECT_NE(SETFACE(picon_, deep), nullptr);
  // The state block stays the same across SETFACE, so the pointer fetched earlier still serves.
  EXPECT_EQ(state->palette, nullptr);
  Repaint(picon_);
  image = platform::testing::window_image(picon_);
  EXPECT_EQ(image->pixel(2, 2) & 0xFFFFFF, Rgb(0, 13, 101));  // colour 0 of the PPM
  // The control releases the face with the dialog (ASan reports a second release or a leak).
}

TEST_F(ControlTest, CreatedBySubclassingHasStateAndWorks) {
  // The caller gives only a position and a parent; the size checks below show that the control
  // supplies its own side length.
  HWND made = CREATEPICONCONTROL(nullptr, 3, 4, dialog_);
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(IsWindowVisible(made));
  EXPECT_EQ(Size(made).cx, PICON_CONTROL_SIDE);
  EXPECT_EQ(Size(made).cy, PICON_CONTROL_SIDE);
  EXPECT_FALSE(HASVALIDFACE(made));
  LPFACE face = Load("ppmtobmp -bpp 1", 2, "two.bmp");
  EXPECT_NE(SETFACE(made, face), nullptr);
  EXPECT_EQ(GETFACE(made), face);
  MoveWindow(made, 3, 4, 10, 10, TRUE);
  EXPECT_EQ(Size(made).cx, PICON_CONTROL_SIDE);
  DestroyWindow(made);  // releases the face
}

}  // namespace
