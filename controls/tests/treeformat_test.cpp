// The tree column format: geometry of box, picture and text by level, hit codes across a cell,
// the text member's placement and sorting, and records without tree information.
#include "image_test_support.h"

#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

#include <cstring>
#include <vector>

namespace {

class TreeFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    lib_ = LoadLibrary("QVCONTROLS.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    pictures_ = CREATEIMAGELIST(1);
    pictures_->ADDIMAGE(imgtest::paint_bitmap(24, 12, [](int, int) { return RGB(200, 0, 0); }), 0, 0, 0, 0, 0, 2);
  }
  void TearDown() override {
    RELEASEIMAGELIST(pictures_);
    FreeLibrary(lib_);
  }
  // A record: pictures 0 and 1, the text, then the level.
  static std::vector<char> node(const char* text, int16_t level) {
    std::vector<char> r(26, 0);
    int16_t pics[2] = {0, 1};
    std::memcpy(r.data(), pics, 4);
    std::strncpy(r.data() + 4, text, 20);
    std::memcpy(r.data() + 24, &level, 2);
    return r;
  }
  HINSTANCE lib_ = nullptr;
  VIMAGELIST* pictures_ = nullptr;
};

}  // namespace

TEST_F(TreeFormatTest, GeometryAndHitCodes) {
  RECDRAWENGINE draw(0);
  VHEADER header(nullptr, nullptr, 0);
  header.ADDITEM("Text", 1, 300, 0);
  ASSERT_EQ(draw.ADDITEM(header, 1, "HierNode", 0, 24, 0), 1);
  auto* f = dynamic_cast<VITEMHIERTREE*>(draw(0));
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->GETBOXWIDTH(), 16u);
  EXPECT_EQ(f->GETLEVELOFFS(), 16u);
  EXPECT_EQ(f->TEXTMEMBER().GETDATAOFFS(), 4u);
  EXPECT_EQ(f->TEXTMEMBER().GETDATALEN(), 20u);
  auto rec = node("Node", 1);
  EXPECT_STREQ(static_cast<const char*>((*f)(rec.data())), "Node");
  // No user pictures: the text starts after the box.
  EXPECT_EQ(f->GETVISIND(rec.data(), 26), 16u + 16u + 10u);
  f->SETIMAGELIST(pictures_);
  EXPECT_EQ(f->GETVISIND(rec.data(), 26), 16u + 16u + 12u + 10u);
  RECT cell{100, 0, 400, 18};
  // Level 1 from x 100: indentation to 121, box to 137, picture to 149, then the text.
  struct Case {
    int x;
    unsigned state;
    int hit;
  } cases[] = {{100, RECST_HAVECHILDS, 2},   {120, RECST_HAVECHILDS, 2}, {121, RECST_HAVECHILDS, 3},
               {136, 0, 4},                  {137, RECST_HAVECHILDS, 4}, {148, 0, 4},
               {150, 0, 0},                  {399, 0, 1}};
  for (const Case& c : cases)
    EXPECT_EQ(f->TESTPOINT(POINT{c.x, 5}, cell, c.state, rec.data(), 26), c.hit) << c.x;
  auto plain = node("Node", -1);
  EXPECT_EQ(f->TESTPOINT(POINT{150, 5}, cell, 0, plain.data(), 26), 1);
  EXPECT_EQ(f->GETVISIND(plain.data(), 26), 0u);
  // Sorting goes by the text.
  auto a = node("apple", 0), b = node("Banana", 0);
  EXPECT_GT(f->COMPDATA(a.data(), b.data(), 20), 0);
  f->SETOPTIONS(VIT_NOCASE);
  EXPECT_LT(f->COMPDATA(a.data(), b.data(), 20), 0);
  f->SETRECINFO(0, 2);
  EXPECT_EQ(f->TEXTMEMBER().GETDATALEN(), 0u);
  std::unique_ptr<VFORMATITEM> copy(f->CLONE());
  EXPECT_NE(copy, nullptr);
}

TEST_F(TreeFormatTest, DrawsBoxPictureAndTextByLevel) {
  VITEMHIERTREE f;
  f.SETRECINFO(0, 24);
  f.SETIMAGELIST(pictures_);
  HDC screen = GetDC(nullptr);
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 300, 20);
  ReleaseDC(nullptr, screen);
  HGDIOBJ old = SelectObject(dc, bmp);
  RECT all{0, 0, 300, 20};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto rec = node("Text", 0);
  RECT cell{0, 0, 300, 20};
  f.DRAWFACE(dc, cell, cell, RECST_HAVECHILDS, 0, rec.data(), 26, 0);
  f.DRAWTITLE(dc, cell, cell, RECST_HAVECHILDS, 0, rec.data(), 26, 0);
  // The picture (red) starts after the box at r.left + 16.
  EXPECT_EQ(GetPixel(dc, 5 + 16 + 1, 4), RGB(200, 0, 0));
  EXPECT_NE(GetPixel(dc, 5 + 16 - 3, 10), RGB(200, 0, 0));
  // A record without tree information draws nothing but the background.
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  auto plain = node("Text", -1);
  f.DRAWFACE(dc, cell, cell, RECST_HAVECHILDS, 0, plain.data(), 26, 0);
  f.DRAWTITLE(dc, cell, cell, RECST_HAVECHILDS, 0, plain.data(), 26, 0);
  bool blank = true;
  for (int x = 0; x < 300 && blank; x += 3)
    for (int y = 0; y < 20 && blank; y += 2) blank = GetPixel(dc, x, y) == RGB(255, 255, 255);
  EXPECT_TRUE(blank);
  SelectObject(dc, old);
  DeleteObject(bmp);
  DeleteDC(dc);
}
