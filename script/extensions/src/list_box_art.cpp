// The list control's pictures as resources of the library: the direction arrows "UPARROW" and
// "DOWNARROW" (16 x 16 icons with the 9-pixel arrow at (4, 5)) and the cursors "SZH" (sizing a
// column) and "SZCOL" (moving a column), black on a transparent ground with a white rim.
#include "qvscripthost_internal.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void put16(std::vector<uint8_t>& v, unsigned x) {
  v.push_back(static_cast<uint8_t>(x & 0xFF));
  v.push_back(static_cast<uint8_t>((x >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
  put16(v, x & 0xFFFF);
  put16(v, x >> 16);
}

// A square 1-bit picture: 0 transparent, 1 black, 2 white.
struct Picture {
  explicit Picture(int n) : size(n), px(static_cast<size_t>(n * n), 0) {}
  void set(int x, int y, uint8_t v) {
    if (x >= 0 && y >= 0 && x < size && y < size) px[static_cast<size_t>(y * size + x)] = v;
  }
  uint8_t at(int x, int y) const {
    return x >= 0 && y >= 0 && x < size && y < size ? px[static_cast<size_t>(y * size + x)] : 0;
  }
  // A white rim around every black pixel, so the shape shows on any ground.
  void rim() {
    Picture copy = *this;
    for (int y = 0; y < size; ++y)
      for (int x = 0; x < size; ++x)
        if (!copy.at(x, y))
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              if (copy.at(x + dx, y + dy) == 1) set(x, y, 2);
  }
  // The icon image layout: header, two colours, the colour plane and the mask, bottom-up.
  std::vector<uint8_t> dib() const {
    std::vector<uint8_t> v;
    put32(v, 40);
    put32(v, static_cast<uint32_t>(size));
    put32(v, static_cast<uint32_t>(size * 2));
    put16(v, 1);
    put16(v, 1);
    for (int i = 0; i < 6; ++i) put32(v, 0);
    put32(v, 0x00000000);  // black
    put32(v, 0x00FFFFFF);  // white
    int stride = ((size + 31) / 32) * 4;
    for (int plane = 0; plane < 2; ++plane)
      for (int y = size - 1; y >= 0; --y) {
        std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
        for (int x = 0; x < size; ++x) {
          uint8_t p = at(x, y);
          bool bit = plane == 0 ? p == 2 : p == 0;  // colour: white; mask: transparent
          if (bit) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
        }
        v.insert(v.end(), row.begin(), row.end());
      }
    return v;
  }
  int size;
  std::vector<uint8_t> px;
};

std::vector<uint8_t> arrow(bool up) {
  Picture p(16);
  for (int k = 0; k < 5; ++k) {
    int y = up ? 10 - k : 6 + k;
    for (int x = 4 + k; x <= 12 - k; ++x) p.set(x, y, 1);
  }
  return p.dib();
}

std::vector<uint8_t> cursor(bool moving) {
  Picture p(32);
  // A horizontal double arrow through the hot spot.
  for (int x = 7; x <= 25; ++x) p.set(x, 16, 1);
  for (int k = 1; k <= 3; ++k) {
    p.set(7 + k, 16 - k, 1), p.set(7 + k, 16 + k, 1);
    p.set(25 - k, 16 - k, 1), p.set(25 - k, 16 + k, 1);
  }
  if (moving) {
    // A title box being carried.
    for (int x = 11; x <= 21; ++x) p.set(x, 9, 1), p.set(x, 13, 1);
    for (int y = 9; y <= 13; ++y) p.set(11, y, 1), p.set(21, y, 1);
  } else {
    // The column border being dragged.
    for (int y = 8; y <= 24; ++y) p.set(15, y, 1), p.set(17, y, 1);
  }
  p.rim();
  std::vector<uint8_t> v;
  put16(v, 16);  // hot spot
  put16(v, 16);
  std::vector<uint8_t> image = p.dib();
  v.insert(v.end(), image.begin(), image.end());
  return v;
}

}  // namespace

namespace qvscripthost {
const std::vector<uint8_t>& list_box_picture(int which) {
  static const std::vector<uint8_t> pictures[4] = {arrow(true), arrow(false), cursor(false), cursor(true)};
  return pictures[which & 3];
}
}  // namespace qvscripthost
