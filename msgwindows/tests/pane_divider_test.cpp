// The pane divider on a parent window with two panes: clamping, hiding, the saved value and
// dragging the bar.
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "msgwindows/pane_divider.h"

namespace pt = platform::testing;

namespace {

class DividerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent.CreateEx(0, "STATIC", "parent", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr, nullptr);
    ::GetClientRect(parent.m_hWnd, &client);
    first.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, parent.m_hWnd, nullptr, nullptr);
    second.CreateEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 0, 0, 10, 10, parent.m_hWnd, nullptr, nullptr);
  }
  void TearDown() override {
    divider.reset();
    parent.DestroyWindow();
  }
  CPaneDivider* make(DWORD style) {
    divider = std::make_unique<CPaneDivider>();
    EXPECT_TRUE(divider->Create(&parent, &first, &second, style));
    return divider.get();
  }
  CRect place_of(CWnd& w) {
    CRect r;
    w.GetWindowRect(&r);
    parent.ScreenToClient(&r);
    return r;
  }
  pt::TempDriveRoot root;
  CWnd parent, first, second;
  CRect client;
  std::unique_ptr<CPaneDivider> divider;
};

}  // namespace

TEST_F(DividerTest, ClampsThicknessAndPositionToTheParent) {
  CPaneDivider* d = make(0x1);
  struct Case {
    int position, thickness;
    int want_position, want_thickness;
  } cases[] = {
      {150, 4, 150, 5}, {150, 25, 150, 5}, {150, 24, 150, 24}, {-30, 6, 0, 6},
      {5000, 6, client.Width() - 6, 6},  // beyond the right edge: it stops at cx - thickness
  };
  for (const Case& c : cases) {
    d->SetBarPosition(c.position, c.thickness);
    EXPECT_EQ(c.want_position, d->GetPosition()) << c.position << "/" << c.thickness;
    EXPECT_EQ(c.want_thickness, d->GetThickness()) << c.position << "/" << c.thickness;
  }
  // Framed, the bar stops at the frame inset.
  d->SetFramed(TRUE);
  EXPECT_TRUE(d->IsFramed());
  d->m_nFrameInset = 4;
  d->SetBarPosition(-10, 5);
  EXPECT_EQ(4, d->GetPosition());
  EXPECT_EQ(4, d->GetBarRect().top);
  EXPECT_EQ(client.Height() - 4, d->GetBarRect().bottom);
}

TEST_F(DividerTest, PlacesBothPanesAndHidingGivesTheOtherTheWholeArea) {
  CPaneDivider* d = make(0x0);  // horizontal: stacked panes
  d->SetBarPosition(200, 5);
  EXPECT_EQ(CRect(0, 0, client.Width(), 200), place_of(first));
  // The second pane has a border, so it is placed one pixel larger all round.
  EXPECT_EQ(CRect(-1, 204, client.Width() + 1, client.Height() + 1), place_of(second));
  d->SetPaneHidden(1, TRUE);
  EXPECT_EQ(CRect(0, 0, client.Width(), client.Height()), place_of(first));
  EXPECT_EQ(0, place_of(*d).Width());  // the bar is out of sight
  d->SetPaneHidden(1, FALSE);
  EXPECT_EQ(200, d->GetPosition());
  EXPECT_EQ(CRect(0, 0, client.Width(), 200), place_of(first));
  EXPECT_EQ(CRect(0, 200, client.Width(), 205), place_of(*d));
}

TEST_F(DividerTest, SavedValueRestoresWhatItHolds) {
  std::string ini = "C:\\LAYOUT.INI";
  CPaneDivider* d = make(0x1);
  EXPECT_FALSE(d->LoadSettings(ini.c_str(), "Read"));  // nothing saved yet
  EXPECT_FALSE(d->SaveSettings(nullptr, "Read"));
  WritePrivateProfileString("Read", "Pane Divider", "200,0,205,300", ini.c_str());
  ASSERT_TRUE(d->LoadSettings(ini.c_str(), "Read"));
  EXPECT_EQ(CRect(200, 0, 205, 300), d->GetBarRect());
  EXPECT_TRUE(d->IsVertical());
  WritePrivateProfileString("Read", "Pane Divider", "200,0,205,300,0,0,0,1", ini.c_str());
  ASSERT_TRUE(d->LoadSettings(ini.c_str(), "Read"));
  EXPECT_FALSE(d->IsVertical());
  EXPECT_EQ(client.Height() / 2, d->GetPosition());  // the bar moved to the middle
  EXPECT_EQ(5, d->GetThickness());
  EXPECT_TRUE(d->IsPaneHidden(1));
  ASSERT_TRUE(d->SaveSettings(ini.c_str(), "Read"));
  char value[128] = "";
  GetPrivateProfileString("Read", "Pane Divider", "", value, sizeof value, ini.c_str());
  CRect bar = d->GetBarRect();
  char want[128];
  snprintf(want, sizeof want, "%d,%d,%d,%d,0,0,0,1", bar.left, bar.top, bar.right, bar.bottom);
  EXPECT_STREQ(want, value);
}

TEST(PaneDividerValue, ParsesOnlyWhileCommasFollow) {
  struct Case {
    const char* text;
    int count;
    int first, last;
  } cases[] = {
      {"200,0,205,300", 4, 200, 300},
      {"1,2,3,4,5,6,7,8,9,10", 8, 1, 8},
      {"7", 1, 7, 7},
      {"7;8", 1, 7, 7},
      {"x,3", 1, 0, 0},  // no number: 0, and no comma right behind it
      {"99999999999,-99999999999", 2, 32767, -32768},  // 16-bit fields saturate
      {"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    int f[8] = {};
    EXPECT_EQ(c.count, CPaneDivider::ParseSettings(c.text, f)) << c.text;
    if (c.count) {
      EXPECT_EQ(c.first, f[0]) << c.text;
      EXPECT_EQ(c.last, f[c.count - 1]) << c.text;
    }
  }
}

TEST_F(DividerTest, DraggingMovesTheBarAndReleasingWithoutMovingKeepsTheLayout) {
  CPaneDivider* d = make(0x1);
  d->SetBarPosition(150, 5);
  CRect before = place_of(first);
  // Press and release on the bar without moving: nothing is laid out again.
  SendMessage(d->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
  EXPECT_EQ(d->m_hWnd, GetCapture());
  SendMessage(d->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2, 10));
  EXPECT_EQ(nullptr, GetCapture());
  EXPECT_EQ(0, d->m_bMoved);
  EXPECT_EQ(before, place_of(first));
  // A drag 100 pixels right moves the bar to the pointer (the bar's border is one pixel);
  // the panes follow at the release.
  SendMessage(d->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
  SendMessage(d->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(2 + 100, 10));
  EXPECT_EQ(150 + 1 + 2 + 100, d->GetPosition());
  EXPECT_EQ(before, place_of(first));  // not while dragging
  SendMessage(d->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(2 + 100, 10));
  EXPECT_EQ(CRect(0, 0, 253, client.Height()), place_of(first));
  // Beyond the right edge the bar stops at cx - thickness.
  SendMessage(d->m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(2, 10));
  SendMessage(d->m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(client.Width() - 253, 10));
  SendMessage(d->m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(0, 0));
  EXPECT_LE(d->GetPosition(), client.Width() - 5);
}
