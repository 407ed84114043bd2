// The player's pictures, drawn once at library start into resources: the toolbar's 17 x 17
// button bitmaps (packed 24-bit DIBs on the light grey that the etched look treats as
// background) and icon 3, the Watch dialog's 32 x 32 icon.
#include "player_art.h"

#include <cstdlib>

namespace qvbasic {

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kFace{192, 192, 192}, kBlack{0, 0, 0}, kWhite{255, 255, 255}, kGrey{128, 128, 128},
    kRed{255, 0, 0}, kDarkRed{128, 0, 0}, kGreen{0, 160, 0}, kDarkGreen{0, 96, 0}, kBlue{0, 0, 255},
    kNavy{0, 0, 128}, kYellow{255, 255, 0}, kOlive{128, 128, 0};

void put16(std::vector<uint8_t>& out, unsigned v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

class Canvas {
 public:
  Canvas(int w, int h, Rgb back) : w_(w), h_(h), px_(static_cast<size_t>(w * h), back), set_(static_cast<size_t>(w * h)) {}
  void dot(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) return;
    px_[static_cast<size_t>(y * w_ + x)] = c;
    set_[static_cast<size_t>(y * w_ + x)] = true;
  }
  void box(int x1, int y1, int x2, int y2, Rgb c) {
    for (int y = y1; y <= y2; ++y)
      for (int x = x1; x <= x2; ++x) dot(x, y, c);
  }
  void frame(int x1, int y1, int x2, int y2, Rgb c) {
    for (int x = x1; x <= x2; ++x) dot(x, y1, c), dot(x, y2, c);
    for (int y = y1; y <= y2; ++y) dot(x1, y, c), dot(x2, y, c);
  }
  void line(int x1, int y1, int x2, int y2, Rgb c) {
    int dx = std::abs(x2 - x1), dy = -std::abs(y2 - y1), sx = x1 < x2 ? 1 : -1, sy = y1 < y2 ? 1 : -1, err = dx + dy;
    for (;;) {
      dot(x1, y1, c);
      if (x1 == x2 && y1 == y2) break;
      int e2 = 2 * err;
      if (e2 >= dy) err += dy, x1 += sx;
      if (e2 <= dx) err += dx, y1 += sy;
    }
  }
  // A filled disc with a darker rim.
  void disc(int cx, int cy, int r, Rgb fill, Rgb rim) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        int d = x * x + y * y;
        if (d <= r * r) dot(cx + x, cy + y, d > (r - 1) * (r - 1) ? rim : fill);
      }
  }
  void ring(int cx, int cy, int r, Rgb c) {
    for (int y = -r; y <= r; ++y)
      for (int x = -r; x <= r; ++x) {
        int d = x * x + y * y;
        if (d <= r * r && d > (r - 1) * (r - 1)) dot(cx + x, cy + y, c);
      }
  }
  // Lines of "source text": short grey strokes.
  void text_lines(int x, int y, int count, int width) {
    for (int i = 0; i < count; ++i) line(x, y + 3 * i, x + width - (i % 2) * 3, y + 3 * i, kGrey);
  }

  // The pixels as a packed DIB (bitmap resource body): header, then bottom-up rows of BGR.
  std::vector<uint8_t> dib() const {
    std::vector<uint8_t> v;
    header(v, h_);
    rows(v);
    return v;
  }
  // The pixels as an icon image: the DIB with the doubled height, then the AND mask in which
  // the pixels never painted are transparent.
  std::vector<uint8_t> icon() const {
    std::vector<uint8_t> v;
    header(v, 2 * h_);
    rows(v);
    int stride = ((w_ + 31) / 32) * 4;
    for (int y = h_ - 1; y >= 0; --y) {
      std::vector<uint8_t> row(static_cast<size_t>(stride), 0);
      for (int x = 0; x < w_; ++x)
        if (!set_[static_cast<size_t>(y * w_ + x)]) row[static_cast<size_t>(x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8));
      v.insert(v.end(), row.begin(), row.end());
    }
    return v;
  }

 private:
  void header(std::vector<uint8_t>& v, int height) const {
    put32(v, 40);
    put32(v, static_cast<uint32_t>(w_));
    put32(v, static_cast<uint32_t>(height));
    put16(v, 1);
    put16(v, 24);
    for (int i = 0; i < 6; ++i) put32(v, 0);
  }
  void rows(std::vector<uint8_t>& v) const {
    int pad = (4 - (w_ * 3) % 4) % 4;
    for (int y = h_ - 1; y >= 0; --y) {
      for (int x = 0; x < w_; ++x) {
        const Rgb& p = px_[static_cast<size_t>(y * w_ + x)];
        v.push_back(p.b);
        v.push_back(p.g);
        v.push_back(p.r);
      }
      for (int i = 0; i < pad; ++i) v.push_back(0);
    }
  }
  int w_, h_;
  std::vector<Rgb> px_;
  std::vector<bool> set_;
};

constexpr int kSize = 17;

Canvas open_picture() {  // an open folder
  Canvas c(kSize, kSize, kFace);
  c.box(2, 5, 7, 6, kOlive);
  c.box(1, 6, 13, 14, kOlive);
  c.frame(1, 6, 13, 14, kBlack);
  for (int y = 9; y <= 14; ++y) c.line(4 + (14 - y) / 2, y, 15 - (14 - y) / 2 + 0, y, kYellow);
  c.line(4, 9, 15, 9, kBlack);
  c.line(15, 9, 13, 14, kBlack);
  c.line(4, 9, 1, 14, kBlack);
  c.line(9, 2, 13, 2, kBlack);
  c.line(14, 3, 14, 5, kBlack);
  c.dot(13, 5, kBlack);
  c.dot(15, 4, kBlack);
  return c;
}

Canvas go_picture() {  // a green triangle pointing right
  Canvas c(kSize, kSize, kFace);
  for (int x = 0; x <= 9; ++x) c.line(4 + x, 3 + x / 2 + (x % 2), 4 + x, 13 - x / 2 - (x % 2), kGreen);
  c.line(4, 2, 4, 14, kDarkGreen);
  c.line(4, 2, 13, 8, kDarkGreen);
  c.line(4, 14, 13, 8, kDarkGreen);
  return c;
}

Canvas break_picture() {  // two bars: a pause
  Canvas c(kSize, kSize, kFace);
  c.box(4, 3, 7, 13, kBlue);
  c.box(10, 3, 13, 13, kBlue);
  c.frame(4, 3, 7, 13, kNavy);
  c.frame(10, 3, 13, 13, kNavy);
  return c;
}

Canvas stop_picture() {  // a red square
  Canvas c(kSize, kSize, kFace);
  c.box(4, 4, 12, 12, kRed);
  c.frame(4, 4, 12, 12, kDarkRed);
  return c;
}

Canvas step_into_picture() {  // an arrow going down into the lines
  Canvas c(kSize, kSize, kFace);
  c.text_lines(3, 10, 3, 11);
  c.box(7, 1, 9, 6, kBlue);
  for (int i = 0; i <= 3; ++i) c.line(5 + i, 6 + i, 11 - i, 6 + i, kBlue);
  return c;
}

Canvas step_over_picture() {  // an arrow jumping over a line
  Canvas c(kSize, kSize, kFace);
  c.text_lines(3, 8, 3, 11);
  c.line(3, 6, 3, 3, kBlue);
  c.line(4, 2, 11, 2, kBlue);
  c.line(4, 3, 11, 3, kBlue);
  c.line(12, 3, 12, 5, kBlue);
  for (int i = 0; i <= 3; ++i) c.line(9 + i, 6 + i, 15 - i, 6 + i, kBlue);
  return c;
}

Canvas toggle_picture() {  // a breakpoint dot beside the lines
  Canvas c(kSize, kSize, kFace);
  c.text_lines(8, 4, 4, 7);
  c.disc(4, 8, 3, kRed, kDarkRed);
  return c;
}

Canvas clear_picture() {  // a crossed-out breakpoint dot
  Canvas c(kSize, kSize, kFace);
  c.disc(8, 8, 5, kRed, kDarkRed);
  c.line(3, 3, 13, 13, kBlack);
  c.line(4, 3, 14, 13, kBlack);
  c.line(13, 3, 3, 13, kBlack);
  c.line(14, 3, 4, 13, kBlack);
  return c;
}

Canvas watch_picture() {  // a pair of glasses
  Canvas c(kSize, kSize, kFace);
  c.disc(4, 10, 3, kWhite, kBlack);
  c.disc(12, 10, 3, kWhite, kBlack);
  c.line(7, 9, 9, 9, kBlack);
  c.line(1, 9, 1, 5, kBlack);
  c.line(15, 9, 15, 5, kBlack);
  return c;
}

Canvas watch_icon() {  // a page of source under a magnifying glass
  Canvas icon(32, 32, kWhite);
  icon.box(4, 2, 22, 28, kWhite);
  icon.frame(4, 2, 22, 28, kBlack);
  for (int y = 6; y <= 24; y += 3) icon.line(7, y, 19 - (y % 2) * 4, y, kGrey);
  icon.disc(20, 16, 7, kYellow, kNavy);
  icon.ring(20, 16, 6, kNavy);
  for (int i = 0; i < 3; ++i) icon.line(24 + i, 22, 29 + i, 27, kBlack);
  icon.line(25, 21, 30, 26, kBlack);
  return icon;
}

}  // namespace

std::vector<ButtonPicture> button_pictures() {
  return {
      {24833, open_picture().dib()},     {4, go_picture().dib()},          {5, break_picture().dib()},
      {6, stop_picture().dib()},         {7, step_into_picture().dib()},   {8, step_over_picture().dib()},
      {13, toggle_picture().dib()},      {14, clear_picture().dib()},      {15, watch_picture().dib()},
  };
}

std::vector<uint8_t> watch_icon_image() { return watch_icon().icon(); }

std::vector<uint8_t> icon_group(WORD image_id, size_t image_size) {
  std::vector<uint8_t> g;
  put16(g, 0);
  put16(g, 1);  // icons
  put16(g, 1);  // one image
  g.push_back(32);
  g.push_back(32);
  g.push_back(0);
  g.push_back(0);
  put16(g, 1);
  put16(g, 24);
  put32(g, static_cast<uint32_t>(image_size));
  put16(g, image_id);
  return g;
}

}  // namespace qvbasic
