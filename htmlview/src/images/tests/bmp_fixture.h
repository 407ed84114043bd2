// Little-endian fields and 24-bit BMP files made in memory for the image tests (header only).
#pragma once

#include <win/gdi.h>

#include <cstdint>
#include <functional>
#include <string>

namespace bmp_fixture {

inline std::string Le16(int v) { return std::string{static_cast<char>(v & 255), static_cast<char>((v >> 8) & 255)}; }
inline std::string Le32(int64_t v) {
  return Le16(static_cast<int>(v & 0xFFFF)) + Le16(static_cast<int>((v >> 16) & 0xFFFF));
}

// A bottom-up 24-bit BMP of w by h whose pixel (x, y) is colour(x, y).
inline std::string Bmp24(int w, int h, const std::function<COLORREF(int, int)>& colour) {
  const int stride = (3 * w + 3) & ~3;
  std::string rows(static_cast<size_t>(stride) * h, '\0');
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      COLORREF c = colour(x, y);
      char* p = &rows[static_cast<size_t>(h - 1 - y) * stride + 3 * x];
      p[0] = static_cast<char>(GetBValue(c));
      p[1] = static_cast<char>(GetGValue(c));
      p[2] = static_cast<char>(GetRValue(c));
    }
  std::string s = "BM" + Le32(54 + static_cast<int64_t>(rows.size())) + Le32(0) + Le32(54);
  s += Le32(40) + Le32(w) + Le32(h) + Le16(1) + Le16(24) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0) + Le32(0);
  return s + rows;
}

// Every pixel 0x404040.
inline std::string Bmp24(int w, int h) {
  return Bmp24(w, h, [](int, int) { return RGB(0x40, 0x40, 0x40); });
}

}  // namespace bmp_fixture
