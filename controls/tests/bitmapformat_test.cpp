// The image column formats: rows of images placed by alignment, missing indexes skipped, cut at
// the cell, the constant image, the settings line and the inert editing.
#include "image_test_support.h"

#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <qvcontrols/qvcontrols.h>

namespace {

// Four 16 x 16 images, image k filled with grey level 40 x (k + 1).
VIMAGELIST* four_images() {
  VIMAGELIST* list = CREATEIMAGELIST(1);
  HBITMAP strip = imgtest::paint_bitmap(64, 16, [](int x, int) {
    int k = x / 16 + 1;
    return RGB(40 * k, 40 * k, 40 * k);
  });
  list->ADDIMAGE(strip, 0, 0, 0, 0, 0, 4);
  return list;
}

class BitmapFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::set_screen(800, 600, 24);
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    bmp_ = CreateCompatibleBitmap(screen, 200, 30);
    ReleaseDC(nullptr, screen);
    old_ = SelectObject(dc_, bmp_);
    list_ = four_images();
  }
  void TearDown() override {
    RELEASEIMAGELIST(list_);
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  void clear() {
    RECT all{0, 0, 200, 30};
    FillRect(dc_, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  }
  // The images' grey levels along row 5, one letter per 16-pixel run start: "." is white.
  std::string row(int from, int to, int step) {
    std::string s;
    for (int x = from; x < to; x += step) {
      COLORREF c = GetPixel(dc_, x, 5);
      s += c == RGB(255, 255, 255) ? '.' : static_cast<char>('0' + GetRValue(c) / 40);
    }
    return s;
  }
  HDC dc_ = nullptr;
  HBITMAP bmp_ = nullptr;
  HGDIOBJ old_ = nullptr;
  VIMAGELIST* list_ = nullptr;
};

}  // namespace

TEST_F(BitmapFormatTest, RowOfImagesAlignedSkippedAndCut) {
  VITEMBITMAP f;
  f.SETIMAGELIST(list_);
  f.SETRECINFO(0, 4);
  f.SETVISOFFSETS(RECT{0, 0, 0, 0});
  int16_t rec[2] = {0, 2};
  RECT cell{0, 0, 200, 20};
  clear();
  f.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(rec), 4, 0);
  EXPECT_EQ(row(0, 48, 8), "1133..");
  f.SETDRAWALIGN(2);
  clear();
  f.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(rec), 4, 0);
  EXPECT_EQ(row(168, 200, 8), "1133");
  EXPECT_EQ(GetPixel(dc_, 167, 5), RGB(255, 255, 255));
  // A missing index takes no room; a narrow cell cuts the first image and stops.
  f.SETDRAWALIGN(0);
  int16_t gap[3] = {1, 99, 3};
  VITEMBITMAP g(f);
  g.SETRECINFO(0, 6);
  clear();
  g.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(gap), 6, 0);
  EXPECT_EQ(row(0, 48, 8), "2244..");
  RECT narrow{0, 0, 10, 20};
  clear();
  g.DRAWTITLE(dc_, narrow, narrow, 0, 0, reinterpret_cast<char*>(gap), 6, 0);
  EXPECT_EQ(row(0, 24, 4), "222...");
  // No list: nothing drawn.
  VITEMBITMAP none;
  none.SETRECINFO(0, 4);
  clear();
  none.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(rec), 4, 0);
  EXPECT_EQ(row(0, 48, 8), "......");
}

TEST_F(BitmapFormatTest, ConstantImageSettingsAndInertEditing) {
  VITEMBITMAPCONST c;
  c.SETIMAGELIST(list_);
  c.SETVISOFFSETS(RECT{0, 0, 0, 0});
  c.SETRECINFO(10, 8);  // ignored
  EXPECT_EQ(c.GETDATAOFFS(), 0u);
  EXPECT_EQ(c.GETDATALEN(), 2u);
  STRPP line;
  c.SAVESTR(line);
  EXPECT_STREQ(static_cast<const char*>(line), "0,-1,0,2,0,0,65535");
  RECT cell{0, 0, 100, 20};
  int16_t rec[1] = {1};
  clear();
  c.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(rec), 2, 0);
  EXPECT_EQ(row(0, 32, 8), "....");
  c = static_cast<short>(3);
  clear();
  c.DRAWTITLE(dc_, cell, cell, 0, 0, reinterpret_cast<char*>(rec), 2, 0);
  EXPECT_EQ(row(0, 32, 8), "44..");
  VITEMBITMAP b;
  b.SETDRAWSTYLE(1);
  b.SETDRAWALIGN(6);
  STRPP saved;
  b.SAVESTR(saved);
  VITEMBITMAP back;
  EXPECT_EQ(back.LOADSTR(saved), 6);
  EXPECT_EQ(back.GETDRAWSTYLE(), 1u);
  EXPECT_EQ(back.GETDRAWALIGN(), 6u);
  VITEMBITMAPCONST cb;
  EXPECT_EQ(cb.LOADSTR("0,1,0,2,0,0,3"), 7);
  EXPECT_EQ(cb.GETCONSTIMAGE(), 3);
  EXPECT_STREQ(static_cast<const char*>(b(reinterpret_cast<char*>(rec))), "Bitmap");
  EXPECT_EQ(b.STARTEDIT(nullptr, cell, reinterpret_cast<char*>(rec), 2, nullptr, 0), 1);
  EXPECT_EQ(b.ENDEDIT(reinterpret_cast<char*>(rec), nullptr, 0), 1);
  EXPECT_EQ(rec[0], 1);
  int16_t lo = -32768, hi = 32767;
  EXPECT_LT(b.COMPDATA(reinterpret_cast<char*>(&lo), reinterpret_cast<char*>(&hi), 2), 0);
  RECDRAWENGINE draw(0);
  EXPECT_EQ(draw.ISFORMATEXIST("Bitmap"), 1);
}
