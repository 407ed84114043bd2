// Pictures of the views as a user sees them: a list with selected rows with and without the
// focus, the current row's focus frame and a cell tip; a tree with its lines, boxes and
// pictures. Each scene is checked where a pixel tells, and saved as PNG files in the folder
// QV_SCREENSHOT_DIR names, when it is set, so the pictures can be looked at.
#include "view_test_support.h"

#include <platform/gdi_testing.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Both scenes create their view with this row height, and the list scene derives its pixel probes
// and mouse position from it, so a new value moves them together.
constexpr int kLine = 18;

// Does nothing when the variable is unset or empty, so the pixel checks run without writing files.
// A null window saves the whole screen instead of one view. A failed save marks the test as failed
// but lets it go on.
void save(HWND window, const char* name) {
  const char* dir = std::getenv("QV_SCREENSHOT_DIR");
  if (!dir || !*dir) return;
  std::string path = std::string(dir) + "/" + name;
  if (window)
    EXPECT_TRUE(platform::testing::save_window_png(window, path));
  else
    EXPECT_TRUE(platform::testing::save_screen_png(path));
}

// The fixture's view_ can hold only a list, so the tree scene keeps its view in a local pointer
// and destroys it itself.
class ScreensTest : public ctltest::ViewTest<VLISTVIEW> {};

TEST_F(ScreensTest, ListWithSelectionFocusFrameAndTip) {
  view_ = std::make_unique<VLISTVIEW>(VLS_EXTSEL | VLS_TOOLTIPS);
  VLISTVIEW& v = *view_;
  RECT rc{10, 10, 370, 200};
  ASSERT_EQ(v.CREATE(WS_CHILD | WS_VISIBLE | WS_VSCROLL, owner_, 5, &rc, kLine), 1);
  VHEADER& h = *v.GETHEADER();
  const char* names[] = {"Subject", "From", "Size"};
  const char* types[] = {"String", "String", "DWord"};
  unsigned offsets[] = {0, 40, 80};
  unsigned lengths[] = {40, 40, 4};
  int widths[] = {170, 110, 60};
  for (int c = 0; c < 3; ++c) {
    ASSERT_EQ(h.ADDITEM("Text", c + 1, static_cast<unsigned>(widths[c]), 0), 1);
    *h(c + 1, 2) = names[c];
    ASSERT_EQ(v.GETDRAWENGINE()->ADDITEM(h, c + 1, types[c], offsets[c], lengths[c], 0), 1);
  }
  const char* subjects[] = {"Quarterly figures", "Lunch on Friday?", "Re: build is green", "Holiday photos",
                            "Meeting notes", "A very long subject line that does not fit its column", "Invoice 2207"};
  const char* senders[] = {"Ada", "Brook", "Cyd", "Dale", "Emery", "Flynn", "Gale"};
  for (int k = 0; k < 7; ++k) {
    // The zeroed buffer matters: copying at most 39 characters into each 40-byte text field leaves
    // a terminating zero even for a longer text.
    std::vector<char> r(120, 0);
    std::strncpy(r.data(), subjects[k], 39);
    std::strncpy(r.data() + 40, senders[k], 39);
    int32_t size = 1000 * (k + 1) + 17 * k;
    std::memcpy(r.data() + 80, &size, 4);
    v.ADD(r.data(), 1, 1);
  }
  // Rows 1 and 2 are selected while row 4 becomes current, so the selection and the focus frame
  // show on different rows.
  v.SELECTITEM(1, 1, 0, REC_LINE);
  v.SELECTITEM(2, 1, 0, REC_LINE);
  v.SETNEWCURLINE(4);
  SetFocus(owner_);
  v.REDRAW();
  platform::testing::pump_messages();
  // This is the top pixel line of row 1, where a selection frame shows. The focused check goes
  // kLine / 2 = 9 pixels lower, inside the row, where only a fill gives the highlight colour.
  int y1 = v.GETDISPRECT().top + kLine;
  EXPECT_EQ(pixel(v.HWND(), 300, y1), MAINARTIST.GETCOLOR(13));  // unfocused selection: a frame
  save(v.HWND(), "list_unfocused.png");
  SetFocus(v.HWND());
  v.REDRAW();
  platform::testing::pump_messages();
  EXPECT_EQ(pixel(v.HWND(), 165, y1 + kLine / 2), MAINARTIST.GETCOLOR(13));  // focused: filled
  save(v.HWND(), "list_focused.png");
  // The tip over the long subject.
  platform::testing::mouse_move_client(v.HWND(), 60, v.GETDISPRECT().top + 5 * kLine + kLine / 2);
  platform::testing::pump_messages();
  // The fixture's clock is manual, so the two seconds pass at once; the next calls then let due
  // work and messages run before the tip is checked.
  platform::testing::advance_clock(2000);
  platform::testing::run_until_idle();
  platform::testing::pump_messages();
  ASSERT_TRUE(VLISTVIEW::PLISTTIP->ISWINDOW());
  EXPECT_TRUE(IsWindowVisible(VLISTVIEW::PLISTTIP->HWND()));
  // The column keeps 39 characters; the tip drops the trailing blank.
  EXPECT_STREQ(static_cast<const char*>(VLISTVIEW::PLISTTIP->TEXT()), "A very long subject line that does not");
  // The tip is a window of its own, so the whole screen is saved rather than the list.
  save(nullptr, "list_tip.png");
  // A key takes the tip down. The tip window is static and shared by the list views, so it should
  // not stay up after this test.
  platform::testing::key_press(VK_ESCAPE);
  platform::testing::pump_messages();
}

TEST_F(ScreensTest, TreeWithLinesBoxesAndPictures) {
  auto tree = std::make_unique<VHIERVIEW>(0);
  VHIERVIEW& v = *tree;
  RECT rc{10, 10, 370, 250};
  ASSERT_EQ(v.CREATE(WS_CHILD | WS_VISIBLE, owner_, 6, &rc, kLine), 1);
  VHEADER& h = *v.GETHEADER();
  ASSERT_EQ(h.ADDITEM("Text", 1, 250, 0), 1);
  *h(1, 2) = "Folder";
  ASSERT_EQ(h.ADDITEM("Text", 2, 90, 0), 1);
  *h(2, 2) = "Unread";
  // The 34 bytes are two 16-bit picture indexes followed by 30 bytes of text, the layout the add
  // lambda writes.
  ASSERT_EQ(v.GETDRAWENGINE()->ADDITEM(h, 1, "HierNode", 0, 34, 0), 1);
  ASSERT_EQ(v.GETDRAWENGINE()->ADDITEM(h, 2, "Word", 40, 2, 0), 1);
  // Two 16 x 16 pictures: a closed (yellow) and an open (orange) folder.
  HDC screen = GetDC(nullptr);
  // Made from the screen's DC because a bitmap compatible with a fresh memory DC would be
  // monochrome.
  HBITMAP strip = CreateCompatibleBitmap(screen, 32, 16);
  ReleaseDC(nullptr, screen);
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(dc, strip);
  for (int x = 0; x < 32; ++x)
    for (int y = 0; y < 16; ++y) {
      // Pixels 2 to 13 across and 4 to 12 down form the folder; the blue around it is the colour
      // passed to ADDIMAGE as transparent.
      bool inside = (x % 16) > 1 && (x % 16) < 14 && y > 3 && y < 13;
      SetPixel(dc, x, y, inside ? (x < 16 ? RGB(230, 200, 40) : RGB(240, 140, 20)) : RGB(0, 0, 255));
    }
  // A bitmap can be selected into only one DC at a time, so the strip is freed from this one
  // before further use.
  SelectObject(dc, old);
  DeleteDC(dc);
  VIMAGELIST* images = CREATEIMAGELIST(1);
  ASSERT_NE(images, nullptr);
  images->ADDIMAGE(strip, VIL_TRANSPARENT, 0, 0, RGB(0, 0, 255), 0, 2);
  static_cast<VITEMHIERTREE*>((*v.GETDRAWENGINE())(0))->SETIMAGELIST(images);
  // Returns the new record's index, which later calls pass as the parent; -1 adds a root.
  auto add = [&](const char* text, long parent, int unread) {
    std::vector<char> r(120, 0);
    int16_t pics[2] = {0, 1};
    std::memcpy(r.data(), pics, 4);
    std::strncpy(r.data() + 4, text, 29);
    int16_t n = static_cast<int16_t>(unread);
    std::memcpy(r.data() + 40, &n, 2);
    return v.ADD(r.data(), parent, 1, 1);
  };
  long inbox = add("Inbox", -1, 12);
  long work = add("Work", inbox, 3);
  add("Projects", work, 1);
  add("Reviews", work, 0);
  add("Family", inbox, 5);
  long archive = add("Archive", -1, 0);
  add("2025", archive, 0);
  add("Sent", -1, 0);
  v.EXPANDBRUNCH(inbox, REC_ITEM);
  v.SETNEWCURLINE(1);
  v.SELECTITEM(1, 1, 0, REC_LINE);
  SetFocus(v.HWND());
  v.REDRAW();
  platform::testing::pump_messages();
  // Eight records were added, but "2025" stays hidden under the unexpanded Archive. Expanding
  // Inbox also opened Work, which gives seven lines.
  EXPECT_EQ(v.GETCOUNT(REC_LINE), 7);
  save(v.HWND(), "tree.png");
  v.DESTROY();
  // The tree goes before the image list its node item was given.
  tree.reset();
  RELEASEIMAGELIST(images);
}

}  // namespace
