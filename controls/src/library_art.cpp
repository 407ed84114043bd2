// Bitmap 101: four 16 x 16 images side by side on blue. The boxes are the tree's expand and
// collapse marks (a grey-framed white square with a black plus or minus); the documents are a
// white page with a folded corner, the second one written on.
#include "library_art.h"

namespace {

constexpr int kCell = 16;
constexpr int kWidth = 4 * kCell;

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kBlue{0, 0, 255}, kWhite{255, 255, 255}, kBlack{0, 0, 0}, kGrey{128, 128, 128};

void put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

struct Strip {
  Rgb px[kCell][kWidth];
  Strip() {
    for (auto& row : px)
      for (Rgb& p : row) p = kBlue;
  }
  void set(int cell, int x, int y, Rgb c) { px[y][cell * kCell + x] = c; }
  void box(int cell, bool plus) {
    for (int y = 3; y <= 11; ++y)
      for (int x = 3; x <= 11; ++x)
        set(cell, x, y, (x == 3 || x == 11 || y == 3 || y == 11) ? kGrey : kWhite);
    for (int x = 5; x <= 9; ++x) set(cell, x, 7, kBlack);
    if (plus)
      for (int y = 5; y <= 9; ++y) set(cell, 7, y, kBlack);
  }
  void document(int cell, bool written) {
    // The page from (3, 1) to (12, 14) with its top-right corner folded over 3 pixels.
    for (int y = 1; y <= 14; ++y) {
      for (int x = 3; x <= 12; ++x) {
        bool fold = x > 9 && y < 1 + (x - 9);
        if (fold) continue;
        bool edge = x == 3 || x == 12 || y == 1 || y == 14 || (x > 9 && y == 1 + (x - 9));
        set(cell, x, y, edge ? kBlack : kWhite);
      }
    }
    for (int y = 1; y <= 4; ++y) set(cell, 9, y, kBlack);
    for (int x = 9; x <= 12; ++x) set(cell, x, 4, kBlack);
    if (written)
      for (int y = 6; y <= 12; y += 2)
        for (int x = 5; x <= 10; ++x) set(cell, x, y, kGrey);
  }
};

}  // namespace

std::vector<uint8_t> qvcontrols_box_strip() {
  Strip s;
  s.box(0, true);
  s.box(1, false);
  s.document(2, false);
  s.document(3, true);
  std::vector<uint8_t> out;
  put32(out, 40);
  put32(out, kWidth);
  put32(out, kCell);
  put32(out, 1 | (24u << 16));  // planes, bit count
  for (int i = 0; i < 6; ++i) put32(out, 0);
  // Rows bottom-up; a 64-pixel row of 3 bytes each is a multiple of 4 bytes already.
  for (int y = kCell - 1; y >= 0; --y)
    for (int x = 0; x < kWidth; ++x) {
      out.push_back(s.px[y][x].b);
      out.push_back(s.px[y][x].g);
      out.push_back(s.px[y][x].r);
    }
  return out;
}
