// Pens, brushes, shapes, raster operations, regions, clipping and coordinate mapping on small
// memory surfaces, checked pixel by pixel.
#include <win/gdi.h>
#include <platform/gdi_internal.h>
#include <platform/gdi_testing.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// A memory DC with a 24-bit bitmap, cleared to white.
class Canvas {
 public:
  // The bitmap stays selected for the canvas's whole life, so both drawing and GetPixel reach it
  // through the one DC. A bitmap created without initial bits has undefined contents, so it is
  // cleared before a test counts or compares pixels.
  Canvas(int w, int h, int bits = 24) : w_(w), h_(h) {
    dc_ = CreateCompatibleDC(nullptr);
    bmp_ = CreateBitmap(w, h, 1, bits, nullptr);
    old_ = SelectObject(dc_, bmp_);
    clear(RGB(255, 255, 255));
  }
  ~Canvas() {
    // The DC's first bitmap goes back in before the delete, since GDI does not delete a bitmap
    // that is still selected into a DC. The DC itself goes last.
    SelectObject(dc_, old_);
    DeleteObject(bmp_);
    DeleteDC(dc_);
  }
  // This paints through FillRect, so the DC's current clip region and coordinate mapping apply.
  // With a clip set, only the clipped part is cleared, and FillRgnAndClipRegionLimitDrawing counts
  // on that.
  void clear(COLORREF c) {
    HBRUSH b = CreateSolidBrush(c);
    RECT r{0, 0, w_, h_};
    FillRect(dc_, &r, b);
    DeleteObject(b);
  }
  HDC dc() const { return dc_; }
  COLORREF at(int x, int y) const { return GetPixel(dc_, x, y); }
  // Rows of '#' (colour c) and '.' (anything else) for a readable comparison.
  std::string picture(COLORREF c) const {
    std::string s;
    for (int y = 0; y < h_; ++y) {
      for (int x = 0; x < w_; ++x) s += at(x, y) == c ? '#' : '.';
      s += '\n';
    }
    return s;
  }
  // The pixels as 32-bit colours, top row first, for comparing two canvases whole.
  std::vector<uint32_t> pixels() const {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w_;
    // A negative height asks for top-down rows, so pixel (x, y) lands at index y * w_ + x.
    bi.bmiHeader.biHeight = -h_;
    bi.bmiHeader.biPlanes = 1;
    // With 32 bits a pixel, each row is already a multiple of four bytes. The rows carry no
    // padding, and w_ * h_ elements hold the image exactly, whatever the canvas's own depth.
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<uint32_t> out(static_cast<size_t>(w_) * h_);
    GetDIBits(dc_, bmp_, 0, h_, out.data(), &bi, DIB_RGB_COLORS);
    return out;
  }
  int count(COLORREF c) const {
    int n = 0;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) n += at(x, y) == c;
    return n;
  }

 private:
  int w_, h_;
  HDC dc_;
  HBITMAP bmp_;
  HGDIOBJ old_;
};

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kWhite = RGB(255, 255, 255);
const COLORREF kRed = RGB(255, 0, 0);
const COLORREF kBlue = RGB(0, 0, 255);

TEST(GdiLines, LineToPaintsFromStartUpToButNotIncludingEnd) {
  Canvas c(8, 3);
  MoveToEx(c.dc(), 1, 1, nullptr);
  // From x = 1 to x = 6 the pixels 1 to 5 are painted, five in all. The current position still
  // moves to 6, so a following LineTo would paint the joint once, not twice.
  LineTo(c.dc(), 6, 1);
  EXPECT_EQ(c.picture(kBlack),
            "........\n"
            ".#####..\n"
            "........\n");
  POINT p;
  GetCurrentPositionEx(c.dc(), &p);
  EXPECT_EQ(p.x, 6);
  EXPECT_EQ(p.y, 1);
  EXPECT_EQ(LOWORD(GetCurrentPosition(c.dc())), 6);
  // MoveTo returns the old position packed.
  DWORD old = MoveTo(c.dc(), 2, 2);
  EXPECT_EQ(LOWORD(old), 6);
  EXPECT_EQ(HIWORD(old), 1);
}

TEST(GdiLines, DiagonalLineAndPenColour) {
  Canvas c(5, 5);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  HGDIOBJ old = SelectObject(c.dc(), red);
  MoveToEx(c.dc(), 0, 0, nullptr);
  // The end point (5, 5) lies just outside the 5x5 canvas. Because the end is left out, this is
  // what it takes to paint the whole diagonal, (0, 0) to (4, 4).
  LineTo(c.dc(), 5, 5);
  EXPECT_EQ(c.picture(kRed),
            "#....\n"
            ".#...\n"
            "..#..\n"
            "...#.\n"
            "....#\n");
  // SelectObject hands back the object it replaces, which shows that the red pen was the one in
  // use. It also frees the pen for the delete that follows.
  EXPECT_EQ(SelectObject(c.dc(), old), red);
  EXPECT_TRUE(DeleteObject(red));
}

TEST(GdiLines, DashedPenLeavesGapsAndNullPenDrawsNothing) {
  Canvas c(40, 1);
  HPEN dash = CreatePen(PS_DASH, 1, kBlack);
  HGDIOBJ old = SelectObject(c.dc(), dash);
  // In OPAQUE mode the gaps would be painted in the background colour. TRANSPARENT leaves the
  // canvas showing through them.
  SetBkMode(c.dc(), TRANSPARENT);
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 40, 0);
  std::string row = c.picture(kBlack);
  // One period of the dash is 18 pixels on and 6 off, so the first 24 pixels cover it completely.
  EXPECT_EQ(row.substr(0, 24), std::string(18, '#') + std::string(6, '.'));
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  // The dashes have to go first, or the zero count below would see the earlier line. Clearing
  // works with the null pen selected because FillRect uses a brush.
  c.clear(kWhite);
  MoveToEx(c.dc(), 0, 0, nullptr);
  LineTo(c.dc(), 40, 0);
  EXPECT_EQ(c.count(kBlack), 0);
  SelectObject(c.dc(), old);
  DeleteObject(dash);
}

TEST(GdiLines, WidePenCoversItsWidth) {
  Canvas c(12, 9);
  HPEN wide = CreatePen(PS_SOLID, 3, kBlack);
  HGDIOBJ old = SelectObject(c.dc(), wide);
  MoveToEx(c.dc(), 2, 4, nullptr);
  LineTo(c.dc(), 10, 4);
  // The line is centred on row 4, so a width of 3 covers rows 3 to 5 and leaves rows 2 and 6
  // white. Columns at and beyond the two ends are not checked, which keeps the shape of the pen's
  // caps out of this test.
  for (int x = 3; x < 10; ++x) {
    EXPECT_EQ(c.at(x, 3), kBlack) << x;
    EXPECT_EQ(c.at(x, 4), kBlack) << x;
    EXPECT_EQ(c.at(x, 5), kBlack) << x;
    EXPECT_EQ(c.at(x, 2), kWhite) << x;
    EXPECT_EQ(c.at(x, 6), kWhite) << x;
  }
  SelectObject(c.dc(), old);
  DeleteObject(wide);
}

// One-pixel lines are plotted as runs (rows, columns) or by a walk that looks the clip up only
// when it leaves a band or span; the plain walk tests every point against the clip. Every line of
// the table, in each clip, pen and depth, must leave the same pixels both ways, and polylines the
// same dash positions across their joints.
TEST(GdiLines, FastPlotMatchesPointByPointWalk) {
  struct Line { int x0, y0, x1, y1; };
  // For a 64x48 canvas: lines that stop on, just before or just past an edge, both directions of
  // the same line, single steps, a line of no length, lines that cross the canvas from thousands
  // of pixels away and lines that miss it.
  std::vector<Line> lines = {
      {0, 5, 64, 5},   {63, 7, -1, 7},   {-30, 0, 90, 0},  {10, 47, 50, 47}, {5, 48, 40, 48},
      {20, 20, 21, 20}, {21, 21, 20, 21}, {7, 0, 7, 48},   {9, 47, 9, -1},   {-1, 3, -1, 40},
      {64, 3, 64, 40}, {30, 10, 30, 11}, {0, 0, 64, 48},   {63, 47, 0, 0},   {0, 47, 63, 0},
      {63, 0, 0, 47},  {2, 3, 60, 9},    {60, 9, 2, 3},    {3, 2, 9, 45},    {9, 45, 3, 2},
      {-40, -40, 100, 90}, {-2000, 10, 3000, 30}, {32, -5000, 33, 5000}, {-3000, 24, 3000, 24},
      {5, -3000, 5, 3000}, {-1500, -1400, 1600, 1700}, {20, 20, 20, 20}, {40, 10, 41, 12},
      {100, 100, 120, 130}, {-10, 60, 80, 50}, {31, 23, 33, 24}, {10, 30, 50, 31}};
  // Lines no one chose: the walk's octants, lengths and clip edges.
  uint32_t seed = 12345;
  // A linear congruential generator with a fixed seed, so each run draws the same lines and a
  // reported index can be found again. The shift drops the low bits, which repeat quickly. Results
  // run from lo to hi - 1, and hi must be greater than lo. The unsigned arithmetic wraps without
  // undefined behaviour.
  auto next = [&](int lo, int hi) {
    seed = seed * 1103515245u + 12345u;
    return lo + static_cast<int>((seed >> 8) % static_cast<uint32_t>(hi - lo));
  };
  // Up to 20 pixels outside the canvas on each side. Braced initialisers are evaluated left to
  // right, so the order of the four draws, and with it the table, does not depend on the compiler.
  for (int i = 0; i < 60; ++i) lines.push_back({next(-20, 84), next(-20, 68), next(-20, 84), next(-20, 68)});
  // Rows and columns on the clips' edges, starting and ending on band and span boundaries.
  for (int at : {2, 5, 6, 9, 20, 23, 31, 45, 59, 61}) {
    // Ten positions with seven ranges, each used once as a column and once as a row, give 140
    // lines. Ranges such as 5 to 6 and 6 to 5 paint a single pixel and differ only in which end is
    // left out.
    for (auto [from, to] : {std::pair{4, 24}, {5, 6}, {6, 5}, {23, 47}, {47, 22}, {0, 3}, {44, 42}}) {
      lines.push_back({at, from, at, to});
      lines.push_back({from, at, to, at});
    }
  }

  struct Clip { const char* name; std::vector<RECT> rects; };  // none: the whole canvas
  // Rectangles exclude their right and bottom edges, so {5, 5, 6, 6} is one pixel. The stairs
  // touch only at their corners, which gives each band a different span. The last clip lies beyond
  // the canvas, where neither walk may leave a mark.
  const std::vector<Clip> clips = {
      {"whole", {}},
      {"one rectangle", {{6, 4, 50, 40}}},
      {"two apart", {{0, 0, 20, 48}, {30, 10, 64, 30}}},
      {"side by side", {{3, 3, 20, 20}, {25, 3, 40, 20}, {45, 3, 60, 20}}},
      {"stairs", {{0, 0, 10, 10}, {10, 10, 20, 20}, {20, 20, 30, 30}, {30, 30, 40, 40}, {40, 40, 64, 48}}},
      {"pixels", {{5, 5, 6, 6}, {7, 5, 8, 6}, {31, 23, 32, 24}, {20, 20, 21, 21}, {9, 47, 10, 48}}},
      {"frame", {{2, 2, 62, 5}, {2, 5, 5, 43}, {59, 5, 62, 43}, {2, 43, 62, 46}}},
      {"outside", {{70, 50, 80, 60}}}};
  struct Pen { const char* name; int style; int bk_mode; int rop; };
  // The background mode matters to the broken styles, whose gaps are painted in OPAQUE mode. XOR
  // and NOT also expose a pixel plotted twice, since the second hit undoes the first, which a copy
  // pen would hide.
  const std::vector<Pen> pens = {
      {"solid", PS_SOLID, TRANSPARENT, R2_COPYPEN},  {"xor", PS_SOLID, TRANSPARENT, R2_XORPEN},
      {"merge", PS_SOLID, OPAQUE, R2_MERGEPEN},      {"dash", PS_DASH, TRANSPARENT, R2_COPYPEN},
      {"dot opaque", PS_DOT, OPAQUE, R2_COPYPEN},    {"dash-dot not", PS_DASHDOT, OPAQUE, R2_NOT},
      {"dash-dot-dot", PS_DASHDOTDOT, TRANSPARENT, R2_XORPEN}, {"inside frame", PS_INSIDEFRAME, OPAQUE, R2_COPYPEN}};

  // Each line, and a polyline through the starts of twelve of them, drawn over the same
  // background in turn with the plain walk and without it.
  auto compare = [&](Canvas& c, const Canvas& background, HRGN clip, const Pen& pen) {
    // Returns an empty string when both ways agree, or else names the first line that differs.
    // Pen, modes, ROP and clip are set afresh on each call, so nothing carries over from the pen
    // before.
    HPEN p = CreatePen(pen.style, 1, RGB(200, 30, 90));
    HGDIOBJ old = SelectObject(c.dc(), p);
    SetBkMode(c.dc(), pen.bk_mode);
    SetBkColor(c.dc(), RGB(10, 120, 250));
    SetROP2(c.dc(), pen.rop);
    SelectClipRgn(c.dc(), clip);
    std::string failed;
    // The last 20 rounds are polylines. The loop ends at the first difference, as later ones would
    // add little.
    for (size_t line = 0; line < lines.size() + 20 && failed.empty(); ++line) {
      std::vector<uint32_t> drawn[2];
      // The flag doubles as the index into drawn: 0 holds the fast plot, 1 the point-by-point one.
      for (bool reference : {false, true}) {
        platform::testing::set_reference_line_plotting(reference);
        // The clip is lifted while the background is copied back. Otherwise a stray pixel plotted
        // outside the clip would survive into the next round and could appear in both images.
        SelectClipRgn(c.dc(), nullptr);
        BitBlt(c.dc(), 0, 0, 64, 48, background.dc(), 0, 0, SRCCOPY);
        SelectClipRgn(c.dc(), clip);
        if (line < lines.size()) {
          MoveToEx(c.dc(), lines[line].x0, lines[line].y0, nullptr);
          LineTo(c.dc(), lines[line].x1, lines[line].y1);
        } else {
          std::vector<POINT> pts;
          // Twelve consecutive starts, the first index running from 0 to 19. The highest index
          // used is 30, so these points all come from the hand-written part of the table.
          for (size_t i = line - lines.size(); pts.size() < 12; ++i) pts.push_back({lines[i].x0, lines[i].y0});
          Polyline(c.dc(), pts.data(), static_cast<int>(pts.size()));
        }
        drawn[reference] = c.pixels();
      }
      // The switch takes no DC, so it would also affect drawing elsewhere if it stayed on.
      platform::testing::set_reference_line_plotting(false);
      // The modulo turns a polyline's round back into the index of its first start. The round at
      // lines.size() + 3 is reported as "polyline from 3".
      if (drawn[0] != drawn[1]) failed = (line < lines.size() ? "line " : "polyline from ") + std::to_string(line % lines.size());
    }
    SelectObject(c.dc(), old);
    DeleteObject(p);
    return failed;
  };
  for (int bits : {32, 8}) {
    Canvas c(64, 48, bits), background(64, 48, bits);
    for (int band = 0; band < 6; ++band) {  // a background the ROPs can tell apart
      HBRUSH b = CreateSolidBrush(RGB(40 * band, 255 - 30 * band, band % 2 ? 200 : 30));
      // Six bands of 11 pixels reach column 66, enough to cover all 64 columns.
      RECT r{band * 11, 0, band * 11 + 11, 48};
      FillRect(background.dc(), &r, b);
      DeleteObject(b);
    }
    for (const Clip& clip : clips) {
      // A null region means no clipping to SelectClipRgn, which is how a clip without rectangles
      // stands for the whole canvas.
      HRGN rgn = nullptr;
      if (!clip.rects.empty()) {
        // CombineRgn writes into a region that must already exist, so an empty one is made to
        // collect the rectangles. It may be source and destination at once.
        rgn = CreateRectRgn(0, 0, 0, 0);
        for (const RECT& r : clip.rects) {
          HRGN part = CreateRectRgnIndirect(&r);
          CombineRgn(rgn, rgn, part, RGN_OR);
          DeleteObject(part);
        }
      }
      for (const Pen& pen : pens) {
        // On 8 bits this leaves five of the eight pens: xor, merge, dot opaque, dash-dot not and
        // dash-dot-dot.
        if (bits == 8 && pen.rop == R2_COPYPEN && pen.style != PS_DOT) continue;  // the palette's ROPs, its opaque gaps
        EXPECT_EQ(compare(c, background, rgn, pen), "") << bits << " bits, clip " << clip.name << ", pen " << pen.name;
      }
      if (rgn) DeleteObject(rgn);
    }
    SelectClipRgn(c.dc(), nullptr);
  }
}

TEST(GdiShapes, RectangleFramesWithPenAndFillsWithBrush) {
  Canvas c(7, 6);
  HBRUSH red = CreateSolidBrush(kRed);
  HGDIOBJ old = SelectObject(c.dc(), red);
  // The right and bottom coordinates are excluded: the frame covers columns 1 to 5 and rows 1 to
  // 4. The brush gets what is left inside, columns 2 to 4 of rows 2 and 3.
  Rectangle(c.dc(), 1, 1, 6, 5);
  EXPECT_EQ(c.picture(kBlack),
            ".......\n"
            ".#####.\n"
            ".#...#.\n"
            ".#...#.\n"
            ".#####.\n"
            ".......\n");
  EXPECT_EQ(c.picture(kRed),
            ".......\n"
            ".......\n"
            "..###..\n"
            "..###..\n"
            ".......\n"
            ".......\n");
  SelectObject(c.dc(), old);
  DeleteObject(red);
}

TEST(GdiShapes, RectangleWithNullPenStopsShortOnRightAndBottom) {
  Canvas c(6, 5);
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  // With a pen this box would cover columns 1 to 4 and rows 1 to 3. Without one the fill ends a
  // pixel earlier each way, at column 3 and row 2.
  Rectangle(c.dc(), 1, 1, 5, 4);
  EXPECT_EQ(c.picture(kBlack),
            "......\n"
            ".###..\n"
            ".###..\n"
            "......\n"
            "......\n");
}

TEST(GdiShapes, EllipseIsSymmetricAndInsideItsBox) {
  Canvas c(21, 13);
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  // Both sides of the box are odd, so there is a true centre pixel at (10, 6), and column x
  // mirrors to 20 - x and row y to 12 - y. Pen and brush are both black, so outline and inside
  // read as one shape.
  Ellipse(c.dc(), 0, 0, 21, 13);
  std::string pic = c.picture(kBlack);
  for (int y = 0; y < 13; ++y) {
    for (int x = 0; x < 21; ++x) {
      EXPECT_EQ(c.at(x, y), c.at(20 - x, y)) << x << "," << y;
      EXPECT_EQ(c.at(x, y), c.at(x, 12 - y)) << x << "," << y;
    }
  }
  EXPECT_EQ(c.at(10, 6), kBlack);   // centre
  EXPECT_EQ(c.at(0, 0), kWhite);    // corners stay clear
  EXPECT_EQ(c.at(10, 0), kBlack);   // top of the outline
  EXPECT_EQ(c.at(0, 6), kBlack);    // left of the outline
}

TEST(GdiShapes, PolygonFillModesDifferOnAStar) {
  // A five-pointed star drawn in one stroke: the centre is inside only with WINDING.
  POINT star[5] = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
  Canvas c(41, 41);
  SelectObject(c.dc(), GetStockObject(NULL_PEN));
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  // ALTERNATE has to come first. The second polygon is drawn over the first without clearing, so a
  // centre already filled by WINDING would stay black and hide the difference.
  SetPolyFillMode(c.dc(), ALTERNATE);
  Polygon(c.dc(), star, 5);
  EXPECT_EQ(c.at(20, 22), kWhite);
  EXPECT_EQ(c.at(20, 8), kBlack);
  SetPolyFillMode(c.dc(), WINDING);
  Polygon(c.dc(), star, 5);
  EXPECT_EQ(c.at(20, 22), kBlack);
}

TEST(GdiShapes, HatchBrushRespectsBackgroundMode) {
  Canvas c(8, 8);
  c.clear(kBlue);
  HBRUSH hatch = CreateHatchBrush(HS_HORIZONTAL, kBlack);
  SetBkColor(c.dc(), kRed);
  SetBkMode(c.dc(), TRANSPARENT);
  RECT r{0, 0, 8, 8};
  FillRect(c.dc(), &r, hatch);
  // The horizontal hatch has one line in eight rows: 8 pixels of the 64, leaving 56 for the gaps.
  EXPECT_EQ(c.count(kBlack), 8);
  EXPECT_EQ(c.count(kBlue), 56);
  SetBkMode(c.dc(), OPAQUE);
  FillRect(c.dc(), &r, hatch);
  EXPECT_EQ(c.count(kBlack), 8);
  EXPECT_EQ(c.count(kRed), 56);
  DeleteObject(hatch);
}

TEST(GdiShapes, FrameRectInvertRectAndFocusRectUndoItself) {
  Canvas c(6, 6);
  RECT r{1, 1, 5, 5};
  FrameRect(c.dc(), &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  // The 4x4 rectangle has 16 pixels and a 2x2 inside, so a border one pixel thick is 12.
  EXPECT_EQ(c.count(kBlack), 12);
  InvertRect(c.dc(), &r);
  EXPECT_EQ(c.count(kBlack), 4);  // the inside turned black, the frame white
  EXPECT_EQ(c.at(2, 2), kBlack);
  EXPECT_EQ(c.at(1, 1), kWhite);
  c.clear(kWhite);
  DrawFocusRect(c.dc(), &r);
  EXPECT_GT(c.count(kBlack), 0);
  // The focus rectangle is drawn by XOR, so repeating it at the same place restores what was
  // there.
  DrawFocusRect(c.dc(), &r);
  EXPECT_EQ(c.count(kBlack), 0);
}

TEST(GdiShapes, SetPixelGetPixelAndOutsideIsInvalid) {
  Canvas c(4, 4);
  // A 24-bit surface holds the colour exactly, so SetPixel returns the one asked for. A palette
  // surface could return a nearby one.
  EXPECT_EQ(SetPixel(c.dc(), 2, 3, RGB(10, 20, 30)), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(c.dc(), 2, 3), RGB(10, 20, 30));
  EXPECT_EQ(GetPixel(c.dc(), 4, 0), CLR_INVALID);
  EXPECT_EQ(GetPixel(c.dc(), -1, 0), CLR_INVALID);
  EXPECT_EQ(SetPixel(c.dc(), 9, 9, kRed), CLR_INVALID);
}

// Every ternary raster operation agrees with its boolean definition on the eight
// combinations of pattern, source and destination bits.
TEST(GdiRop3, EveryCodeAgreesWithItsBooleanFunction) {
  // Each channel of one pixel carries the eight combinations in its bits:
  // P = 0xF0, S = 0xCC, D = 0xAA.
  Canvas src(1, 1), dst(1, 1);
  SetPixel(src.dc(), 0, 0, RGB(0xCC, 0xCC, 0xCC));
  HBRUSH pat = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  SelectObject(dst.dc(), pat);
  // The three bytes list the combinations so that bit P * 4 + S * 2 + D of the result is the
  // function's value for them. A code is that same table, so the pixel must equal the code: S & D
  // is 0xCC & 0xAA = 0x88, the code of SRCAND.
  for (int code = 0; code < 256; ++code) {
    // Each blit overwrites the destination, so its bits are put back before the next code.
    SetPixel(dst.dc(), 0, 0, RGB(0xAA, 0xAA, 0xAA));
    ASSERT_TRUE(BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, MAKEROP3(code)));
    COLORREF got = GetPixel(dst.dc(), 0, 0);
    ASSERT_EQ(GetRValue(got), code) << "ROP3 " << code;
    ASSERT_EQ(GetGValue(got), code) << "ROP3 " << code;
    ASSERT_EQ(GetBValue(got), code) << "ROP3 " << code;
  }
  // The brush must leave the DC before it can be deleted.
  SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(pat);
}

TEST(GdiRop3, NamedCodesMeanWhatTheySay) {
  // The expected byte follows from P = 0xF0, S = 0xCC and D = 0xAA. For SRCERASE, S & ~D is 0xCC &
  // 0x55 = 0x44; for PATPAINT, P | ~S | D is 0xF0 | 0x33 | 0xAA = 0xFB.
  struct Case {
    DWORD rop;
    int expect;  // the function byte
  } cases[] = {{SRCCOPY, 0xCC}, {SRCPAINT, 0xEE}, {SRCAND, 0x88}, {SRCINVERT, 0x66}, {SRCERASE, 0x44},
               {NOTSRCCOPY, 0x33}, {NOTSRCERASE, 0x11}, {MERGECOPY, 0xC0}, {MERGEPAINT, 0xBB},
               {PATCOPY, 0xF0}, {PATPAINT, 0xFB}, {PATINVERT, 0x5A}, {DSTINVERT, 0x55},
               {BLACKNESS, 0x00}, {WHITENESS, 0xFF}};
  Canvas src(1, 1), dst(1, 1);
  SetPixel(src.dc(), 0, 0, RGB(0xCC, 0xCC, 0xCC));
  HBRUSH pat = CreateSolidBrush(RGB(0xF0, 0xF0, 0xF0));
  SelectObject(dst.dc(), pat);
  for (const Case& k : cases) {
    SetPixel(dst.dc(), 0, 0, RGB(0xAA, 0xAA, 0xAA));
    BitBlt(dst.dc(), 0, 0, 1, 1, src.dc(), 0, 0, k.rop);
    EXPECT_EQ(GetRValue(GetPixel(dst.dc(), 0, 0)), k.expect) << std::hex << k.rop;
  }
  SelectObject(dst.dc(), GetStockObject(WHITE_BRUSH));
  DeleteObject(pat);
}

TEST(GdiRop2, EveryBinaryCodeAgreesWithItsFunction) {
  // Pen 0xCC against destination 0xAA: R2 code n draws the function byte of (n - 1).
  Canvas c(2, 1);
  HPEN pen = CreatePen(PS_SOLID, 1, RGB(0xCC, 0xCC, 0xCC));
  SelectObject(c.dc(), pen);
  for (int code = R2_BLACK; code <= R2_WHITE; ++code) {
    SetPixel(c.dc(), 0, 0, RGB(0xAA, 0xAA, 0xAA));
    SetROP2(c.dc(), code);
    MoveToEx(c.dc(), 0, 0, nullptr);
    // The end is left out, so this line is exactly the pixel at (0, 0).
    LineTo(c.dc(), 1, 0);
    // The four low bits of f are the results for pen and destination, indexed by p * 2 + d.
    // R2_XORPEN is 7, so f is 6, binary 0110: set where exactly one of p and d is set, which gives
    // 0x66.
    int f = code - 1;
    int expect = 0;
    for (int bit = 0; bit < 8; ++bit) {
      int p = (0xCC >> bit) & 1, d = (0xAA >> bit) & 1;
      if ((f >> (p * 2 + d)) & 1) expect |= 1 << bit;
    }
    EXPECT_EQ(GetRValue(GetPixel(c.dc(), 0, 0)), expect) << "R2 " << code;
  }
  SetROP2(c.dc(), R2_COPYPEN);
  SelectObject(c.dc(), GetStockObject(BLACK_PEN));
  DeleteObject(pen);
}

TEST(GdiRegions, CombineModesAndQueries) {
  HRGN a = CreateRectRgn(0, 0, 10, 10);
  HRGN b = CreateRectRgn(5, 5, 15, 15);
  // Only a destination for CombineRgn, which replaces its contents on each call.
  HRGN d = CreateRectRgn(0, 0, 0, 0);
  struct Case {
    int mode;
    int result;
    POINT in;
    POINT out;
  } cases[] = {{RGN_AND, SIMPLEREGION, {7, 7}, {2, 2}},
               {RGN_OR, COMPLEXREGION, {12, 12}, {12, 2}},
               {RGN_XOR, COMPLEXREGION, {2, 2}, {7, 7}},
               {RGN_DIFF, COMPLEXREGION, {2, 2}, {12, 12}}};
  // The squares overlap in 5 to 9 both ways. Only the intersection is a single rectangle, hence
  // SIMPLEREGION for RGN_AND and COMPLEXREGION for the rest.
  for (const Case& k : cases) {
    EXPECT_EQ(CombineRgn(d, a, b, k.mode), k.result) << k.mode;
    EXPECT_TRUE(PtInRegion(d, k.in.x, k.in.y)) << k.mode;
    EXPECT_FALSE(PtInRegion(d, k.out.x, k.out.y)) << k.mode;
  }
  RECT box;
  // The loop left the difference in d, so the union is built again before its box is read.
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), COMPLEXREGION);
  GetRgnBox(d, &box);
  EXPECT_EQ(box.left, 0);
  EXPECT_EQ(box.bottom, 15);
  EXPECT_EQ(CombineRgn(d, a, a, RGN_DIFF), NULLREGION);
  HRGN c = CreateRectRgn(0, 0, 10, 10);
  EXPECT_TRUE(EqualRgn(a, c));
  EXPECT_EQ(OffsetRgn(c, 3, 0), SIMPLEREGION);
  EXPECT_FALSE(EqualRgn(a, c));
  // The probe shares just the pixel (9, 9) with a, and one pixel is enough for RectInRegion.
  RECT probe{9, 9, 20, 20};
  EXPECT_TRUE(RectInRegion(a, &probe));
  for (HRGN r : {a, b, c, d}) EXPECT_TRUE(DeleteObject(r));
  EXPECT_EQ(CombineRgn(d, a, b, RGN_OR), ERROR);  // deleted handles are refused
}

TEST(GdiRegions, PolygonRegionFillModes) {
  POINT star[5] = {{20, 2}, {32, 38}, {2, 14}, {38, 14}, {8, 38}};
  HRGN alt = CreatePolygonRgn(star, 5, ALTERNATE);
  HRGN wind = CreatePolygonRgn(star, 5, WINDING);
  // The same star and probe points as in the polygon drawing test, so regions and filled polygons
  // are held to the same fill rule.
  EXPECT_FALSE(PtInRegion(alt, 20, 22));
  EXPECT_TRUE(PtInRegion(wind, 20, 22));
  EXPECT_TRUE(PtInRegion(alt, 20, 8));
  // An unknown fill mode or a single point yields no region at all, not an empty one.
  EXPECT_EQ(CreatePolygonRgn(star, 5, 7), nullptr);
  EXPECT_EQ(CreatePolygonRgn(star, 1, ALTERNATE), nullptr);
  DeleteObject(alt);
  DeleteObject(wind);
}

TEST(GdiRegions, FillRgnAndClipRegionLimitDrawing) {
  Canvas c(10, 10);
  HRGN clip = CreateRectRgn(2, 2, 5, 5);
  EXPECT_EQ(SelectClipRgn(c.dc(), clip), SIMPLEREGION);
  DeleteObject(clip);  // the DC keeps its own copy
  SelectObject(c.dc(), GetStockObject(BLACK_BRUSH));
  PatBlt(c.dc(), 0, 0, 10, 10, PATCOPY);
  // The blit asks for 100 pixels, and the 3x3 clip lets 9 through.
  EXPECT_EQ(c.count(kBlack), 9);
  RECT box;
  EXPECT_EQ(GetClipBox(c.dc(), &box), SIMPLEREGION);
  EXPECT_EQ(box.left, 2);
  EXPECT_EQ(box.right, 5);
  // Taking the middle pixel out of the 3x3 clip leaves a ring of 8 that no single rectangle
  // describes.
  EXPECT_EQ(ExcludeClipRect(c.dc(), 3, 3, 4, 4), COMPLEXREGION);
  c.clear(kWhite);
  SelectClipRgn(c.dc(), nullptr);
  EXPECT_EQ(c.count(kWhite), 99);  // FillRect is clipped too: only the clip area was cleared
  EXPECT_EQ(c.at(3, 3), kBlack);
  // With the clip gone this whitens the whole canvas, the leftover pixel at (3, 3) included.
  c.clear(kWhite);
  HRGN r = CreateRectRgn(1, 1, 4, 3);
  FillRgn(c.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  EXPECT_EQ(c.count(kBlack), 6);
  c.clear(kWhite);
  FrameRgn(c.dc(), r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
  EXPECT_EQ(c.count(kBlack), 6);  // a 3x2 region is all frame
  DeleteObject(r);
}

TEST(GdiMapping, OriginsExtentsAndConversions) {
  Canvas c(20, 20);
  SetViewportOrgEx(c.dc(), 5, 5, nullptr);
  SetPixel(c.dc(), 0, 0, kBlack);
  // Canvas::at goes through GetPixel and so takes logical coordinates too. The same pixel reads as
  // (0, 0) under the moved origin and as (5, 5) once it is back at zero.
  EXPECT_EQ(c.at(0, 0), kBlack);
  SetViewportOrgEx(c.dc(), 0, 0, nullptr);
  EXPECT_EQ(c.at(5, 5), kBlack);
  SetViewportOrgEx(c.dc(), 5, 5, nullptr);
  SetWindowOrgEx(c.dc(), 2, 2, nullptr);
  POINT p{2, 2};
  // Device x is the logical x minus the window origin plus the viewport origin: 2 - 2 + 5 = 5.
  LPtoDP(c.dc(), &p, 1);
  EXPECT_EQ(p.x, 5);
  DPtoLP(c.dc(), &p, 1);
  EXPECT_EQ(p.x, 2);
  // Both origins go back to zero, as they would otherwise shift the conversions below.
  SetWindowOrgEx(c.dc(), 0, 0, nullptr);
  SetViewportOrgEx(c.dc(), 0, 0, nullptr);

  // MM_HIMETRIC: 0.01 mm units, y grows upwards.
  SetMapMode(c.dc(), MM_HIMETRIC);
  // 2540 hundredths of a millimetre are one inch, so the result must be the device's pixels per
  // inch. The y value is negative because device rows grow downwards.
  POINT q{2540, -2540};
  LPtoDP(c.dc(), &q, 1);
  EXPECT_EQ(q.x, GetDeviceCaps(c.dc(), LOGPIXELSX));
  EXPECT_EQ(q.y, GetDeviceCaps(c.dc(), LOGPIXELSY));

  // MM_ANISOTROPIC: a 10x10 logical window on a 20x40 viewport.
  SetMapMode(c.dc(), MM_ANISOTROPIC);
  // Extents can be set only in the scalable mapping modes, so the mode comes first. The scale is
  // 20 / 10 = 2 across and 40 / 10 = 4 down, which takes (5, 5) to (10, 20).
  SetWindowExtEx(c.dc(), 10, 10, nullptr);
  SetViewportExtEx(c.dc(), 20, 40, nullptr);
  POINT r{5, 5};
  LPtoDP(c.dc(), &r, 1);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, 20);
  SIZE ext;
  GetViewportExtEx(c.dc(), &ext);
  EXPECT_EQ(ext.cy, 40);
  EXPECT_EQ(LOWORD(GetWindowExt(c.dc())), 10);
  SetMapMode(c.dc(), MM_TEXT);
}

TEST(GdiState, SaveAndRestoreBringBackAttributesAndObjects) {
  Canvas c(4, 4);
  HPEN red = CreatePen(PS_SOLID, 1, kRed);
  SetTextColor(c.dc(), kBlue);
  int level = SaveDC(c.dc());
  EXPECT_EQ(level, 1);
  SelectObject(c.dc(), red);
  SetTextColor(c.dc(), kRed);
  SetBkMode(c.dc(), TRANSPARENT);
  SetViewportOrgEx(c.dc(), 3, 3, nullptr);
  // This second level saves the already changed state, so the two restores below can be told
  // apart.
  EXPECT_EQ(SaveDC(c.dc()), 2);
  // A negative number counts back from the newest save, a positive one names a level. Here -1
  // undoes only level 2, and red is still the text colour.
  EXPECT_TRUE(RestoreDC(c.dc(), -1));
  EXPECT_EQ(GetTextColor(c.dc()), kRed);
  EXPECT_TRUE(RestoreDC(c.dc(), level));
  EXPECT_EQ(GetTextColor(c.dc()), kBlue);
  EXPECT_EQ(GetBkMode(c.dc()), OPAQUE);
  EXPECT_EQ(GetCurrentObject(c.dc(), OBJ_PEN), GetStockObject(BLACK_PEN));
  EXPECT_EQ(LOWORD(GetViewportOrg(c.dc())), 0);
  EXPECT_FALSE(RestoreDC(c.dc(), 1));  // nothing saved any more
  // The restore put the black pen back, so the red one is no longer selected and can go.
  DeleteObject(red);
}

TEST(GdiObjects, GetObjectDescribesEachKind) {
  HPEN pen = CreatePen(PS_DASH, 1, kRed);
  LOGPEN lp;
  EXPECT_EQ(GetObject(pen, sizeof lp, &lp), static_cast<int>(sizeof lp));
  EXPECT_EQ(lp.lopnStyle, static_cast<UINT>(PS_DASH));
  EXPECT_EQ(lp.lopnColor, kRed);
  HBRUSH br = CreateHatchBrush(HS_CROSS, kBlue);
  LOGBRUSH lb;
  GetObject(br, sizeof lb, &lb);
  EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_HATCHED));
  EXPECT_EQ(lb.lbHatch, HS_CROSS);
  HBITMAP bmp = CreateBitmap(13, 7, 1, 1, nullptr);
  BITMAP bm;
  GetObject(bmp, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 13);
  EXPECT_EQ(bm.bmHeight, 7);
  EXPECT_EQ(bm.bmBitsPixel, 1);
  // Thirteen one-bit pixels need two bytes, and rows of a device-dependent bitmap are padded to 16
  // bits, so it stays at 2.
  EXPECT_EQ(bm.bmWidthBytes, 2);
  EXPECT_EQ(GetObjectType(pen), static_cast<DWORD>(OBJ_PEN));
  EXPECT_EQ(GetObjectType(bmp), static_cast<DWORD>(OBJ_BITMAP));
  // Without a buffer, GetObject reports the size it would need.
  EXPECT_EQ(GetObject(pen, 0, nullptr), static_cast<int>(sizeof(LOGPEN)));
  for (HGDIOBJ o : {static_cast<HGDIOBJ>(pen), static_cast<HGDIOBJ>(br), static_cast<HGDIOBJ>(bmp)}) {
    EXPECT_TRUE(DeleteObject(o));
    EXPECT_FALSE(DeleteObject(o));  // a second delete is refused, not a crash
    EXPECT_EQ(GetObjectType(o), 0u);
  }
  EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_PEN)));  // stock objects survive deletes
  EXPECT_NE(GetObjectType(GetStockObject(BLACK_PEN)), 0u);
  // Index 9 is a gap in GDI's numbering of stock objects.
  EXPECT_EQ(GetStockObject(9), nullptr);
  EXPECT_EQ(CreatePen(99, 1, 0), nullptr);
}

TEST(GdiObjects, ForeignAndStaleHandlesAreRefused) {
  HDC bogus = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x12345678));
  EXPECT_EQ(SelectObject(bogus, GetStockObject(BLACK_PEN)), nullptr);
  EXPECT_FALSE(Rectangle(bogus, 0, 0, 1, 1));
  EXPECT_EQ(GetPixel(bogus, 0, 0), CLR_INVALID);
  EXPECT_FALSE(DeleteDC(bogus));
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_TRUE(DeleteDC(dc));
  EXPECT_FALSE(DeleteDC(dc));
  // Each kind of call has its own failure value: null for SelectObject, FALSE for drawing and
  // deleting, CLR_INVALID for colours. A deleted DC must give the same answers as a handle that
  // never existed.
  EXPECT_EQ(SetTextColor(dc, 0), CLR_INVALID);
}

TEST(GdiObjects, BitmapSelectsIntoOneDcAtATime) {
  HDC a = CreateCompatibleDC(nullptr);
  HDC b = CreateCompatibleDC(nullptr);
  HBITMAP bmp = CreateBitmap(4, 4, 1, 24, nullptr);
  HGDIOBJ old = SelectObject(a, bmp);
  EXPECT_NE(old, nullptr);
  // The bitmap is still selected in a. Selecting the old one back below releases it, and the same
  // call then succeeds.
  EXPECT_EQ(SelectObject(b, bmp), nullptr);
  SelectObject(a, old);
  EXPECT_NE(SelectObject(b, bmp), nullptr);
  // Deleting b releases the bitmap, so it can be deleted afterwards.
  DeleteDC(b);
  DeleteDC(a);
  DeleteObject(bmp);
}

TEST(GdiRobustness, HugeCoordinatesAndPenWidthsStayBounded) {
  Canvas c(16, 16);
  HPEN huge = CreatePen(PS_SOLID, 100000, kBlack);
  HGDIOBJ old = SelectObject(c.dc(), huge);
  MoveToEx(c.dc(), -2000000000, 5, nullptr);
  // The ends are four billion apart, more than a signed 32-bit difference can hold. The pen is far
  // wider than the canvas, so all 16 * 16 pixels turn black.
  LineTo(c.dc(), 2000000000, 5);
  EXPECT_EQ(c.count(kBlack), 256);  // the whole canvas, and the call returned
  SelectObject(c.dc(), old);
  DeleteObject(huge);
  c.clear(kWhite);
  MoveToEx(c.dc(), -2000000000, 3, nullptr);
  LineTo(c.dc(), 2000000000, 3);  // a thin pen too: only the visible part is walked
  EXPECT_EQ(c.count(kBlack), 16);
  EXPECT_EQ(c.at(0, 3), kBlack);
  // A triangle whose edges span up to two billion units. At row 100 it is about a billion wide, so
  // (0, 100) is well inside.
  POINT far_away[3] = {{0, -1000000000}, {1000000000, 1000000000}, {-1000000000, 1000000000}};
  HRGN r = CreatePolygonRgn(far_away, 3, ALTERNATE);
  ASSERT_NE(r, nullptr);
  EXPECT_TRUE(PtInRegion(r, 0, 100));
  DeleteObject(r);
  // No pixels are checked here; the point is that the call comes back.
  Ellipse(c.dc(), -1000000000, -1000000000, 1000000000, 1000000000);
  Canvas src(4, 4);
  EXPECT_TRUE(StretchBlt(c.dc(), -1000000000, -1000000000, 2000000000, 2000000000, src.dc(), 0, 0, 4, 4, SRCCOPY));
  // This would take 100000 * 100000 * 4 bytes, about 40 GB, a size that also overflows 32-bit
  // arithmetic.
  EXPECT_EQ(CreateBitmap(100000, 100000, 1, 32, nullptr), nullptr);  // refused, not attempted
  EXPECT_EQ(CreateBitmap(-1, 5, 1, 1, nullptr), nullptr);
}

TEST(GdiDeviceCaps, ScreenAnswersForItsDepth) {
  struct Case {
    int bits;
    int numcolors;
    int sizepalette;
    bool palette;
  } cases[] = {{1, 2, 0, false}, {4, 16, 0, false}, {8, 20, 256, true}, {16, -1, 0, false},
               {24, -1, 0, false}, {32, -1, 0, false}};
  // Only the 8-bit screen has a palette: 256 entries, while NUMCOLORS gives the 20 reserved system
  // colours. Above 8 bits NUMCOLORS is -1.
  for (const Case& k : cases) {
    // The mode is set before the DC is created, so the DC describes the depth under test.
    platform::set_screen_mode(640, 480, k.bits);
    HDC dc = CreateDC("DISPLAY", nullptr, nullptr, nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), k.bits);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    EXPECT_EQ(GetDeviceCaps(dc, NUMCOLORS), k.numcolors);
    EXPECT_EQ(GetDeviceCaps(dc, SIZEPALETTE), k.sizepalette);
    EXPECT_EQ((GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE) != 0, k.palette);
    EXPECT_NE(GetDeviceCaps(dc, RASTERCAPS) & RC_STRETCHBLT, 0);
    EXPECT_EQ(GetDeviceCaps(dc, TECHNOLOGY), DT_RASDISPLAY);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 480);
    EXPECT_EQ(GetDeviceCaps(dc, LOGPIXELSY), 96);
    DeleteDC(dc);
  }
  // The screen mode outlives the DCs, so the last case's 640x480 at 32 bits is not left behind for
  // other tests.
  platform::set_screen_mode(1024, 768, 24);
}

}  // namespace

// An outline at pixel n covers n - 1 and n: the left side at 2 paints columns 1 and 2, the right
// side at 7 paints 6 and 7. The null brush keeps the inside white, so the picture shows the pen
// alone.
TEST(GdiShapes, EvenWidthPenFramesCentreOnTheOutlineWithTheExtraPixelAboveAndLeft) {
  Canvas c(10, 9);
  HPEN pen = CreatePen(PS_SOLID, 2, kBlack);
  HGDIOBJ old_pen = SelectObject(c.dc(), pen);
  HGDIOBJ old_brush = SelectObject(c.dc(), GetStockObject(NULL_BRUSH));
  // Outline pixels 2 and 7 across, 2 and 6 down; each side two pixels wide.
  Rectangle(c.dc(), 2, 2, 8, 7);
  EXPECT_EQ(c.picture(kBlack),
            "..........\n"
            ".#######..\n"
            ".#######..\n"
            ".##...##..\n"
            ".##...##..\n"
            ".#######..\n"
            ".#######..\n"
            "..........\n"
            "..........\n");
  SelectObject(c.dc(), old_brush);
  SelectObject(c.dc(), old_pen);
  DeleteObject(pen);
}
