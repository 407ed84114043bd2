// The splitter cursors: a black figure with a white outline on a transparent ground. A resize
// cursor shows the split bar (two lines) and an arrow to each side it moves to; a crossing
// cursor shows the arrows of the bars it has.
#include "cursor_art.h"

namespace {

constexpr int kSize = 32;
constexpr int kHot = 15;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

struct Figure {
  bool px[kSize][kSize] = {};
  void set(int x, int y) {
    if (x >= 0 && x < kSize && y >= 0 && y < kSize) px[y][x] = true;
  }
  // An arrow from the centre outwards in direction (dx, dy), 9 pixels long with its head.
  void arrow(int dx, int dy) {
    for (int i = 0; i <= 9; ++i) set(kHot + dx * i, kHot + dy * i);
    for (int k = 1; k <= 3; ++k) {
      int tx = kHot + dx * (9 - k), ty = kHot + dy * (9 - k);
      set(tx + dy * k, ty + dx * k);
      set(tx - dy * k, ty - dx * k);
    }
  }
  void vertical_bar() {
    for (int y = kHot - 6; y <= kHot + 6; ++y) {
      set(kHot - 1, y);
      set(kHot + 1, y);
    }
  }
  // A header item being moved: a small frame with the arrows it moves along.
  void header_box() {
    for (int x = kHot - 5; x <= kHot + 5; ++x) {
      set(x, kHot - 4);
      set(x, kHot + 4);
    }
    for (int y = kHot - 4; y <= kHot + 4; ++y) {
      set(kHot - 5, y);
      set(kHot + 5, y);
    }
  }
  void horizontal_bar() {
    for (int x = kHot - 6; x <= kHot + 6; ++x) {
      set(x, kHot - 1);
      set(x, kHot + 1);
    }
  }
};

}  // namespace

std::vector<uint8_t> qvcontrols_cursor_image(VCursorArt art) {
  Figure f;
  bool left = false, right = false, up = false, down = false;
  switch (art) {
    case VCursorArt::HorSplit:
      f.vertical_bar();
      left = right = true;
      break;
    case VCursorArt::VerSplit:
      f.horizontal_bar();
      up = down = true;
      break;
    case VCursorArt::Cross: left = right = up = down = true; break;
    case VCursorArt::CrossUp: left = right = up = true; break;
    case VCursorArt::CrossRight: up = down = right = true; break;
    case VCursorArt::CrossDown: left = right = down = true; break;
    case VCursorArt::CrossLeft: up = down = left = true; break;
    case VCursorArt::MoveHead:
      f.header_box();
      left = right = true;
      break;
  }
  if (left) f.arrow(-1, 0);
  if (right) f.arrow(1, 0);
  if (up) f.arrow(0, -1);
  if (down) f.arrow(0, 1);
  // The outline: every pixel next to the figure that is not part of it.
  bool outline[kSize][kSize] = {};
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      if (f.px[y][x]) continue;
      for (int dy = -1; dy <= 1 && !outline[y][x]; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx >= 0 && nx < kSize && ny >= 0 && ny < kSize && f.px[ny][nx]) {
            outline[y][x] = true;
            break;
          }
        }
    }
  }
  std::vector<uint8_t> out;
  put16(out, kHot);
  put16(out, kHot);
  put32(out, 40);
  put32(out, kSize);
  put32(out, kSize * 2);  // XOR and AND masks
  put16(out, 1);
  put16(out, 1);
  for (int i = 0; i < 6; ++i) put32(out, 0);
  put32(out, 0x00000000);
  put32(out, 0x00FFFFFF);
  // Rows bottom-up, 32 pixels = 4 bytes each: the XOR mask (white outline) then the AND
  // mask (0 where the figure or its outline is opaque).
  for (int pass = 0; pass < 2; ++pass) {
    for (int row = kSize - 1; row >= 0; --row) {
      for (int byte = 0; byte < 4; ++byte) {
        uint8_t bits = 0;
        for (int bit = 0; bit < 8; ++bit) {
          int x = byte * 8 + bit;
          bool on = pass == 0 ? outline[row][x] : !(f.px[row][x] || outline[row][x]);
          if (on) bits |= static_cast<uint8_t>(0x80 >> bit);
        }
        out.push_back(bits);
      }
    }
  }
  return out;
}
