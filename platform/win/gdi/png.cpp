// PNG output of surfaces (libpng).
#include "gdi_private.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>

namespace platform {

bool save_surface_png(const Surface& surface, const RECT& area, const std::string& host_path) {
  int l = std::max(area.left, 0), t = std::max(area.top, 0);
  int r = std::min(area.right, surface.width()), b = std::min(area.bottom, surface.height());
  if (r <= l || b <= t || host_path.empty()) return false;
  FILE* f = std::fopen(host_path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  std::vector<png_byte> row(static_cast<size_t>(r - l) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(host_path.c_str());
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, r - l, b - t, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = t; y < b; ++y) {
    const uint32_t* src = surface.row(y);
    for (int x = l; x < r; ++x) {
      uint32_t p = src[x];
      row[(x - l) * 3] = (p >> 16) & 0xFF;
      row[(x - l) * 3 + 1] = (p >> 8) & 0xFF;
      row[(x - l) * 3 + 2] = p & 0xFF;
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

bool save_surface_png(const Surface& surface, const std::string& host_path) {
  return save_surface_png(surface, RECT{0, 0, surface.width(), surface.height()}, host_path);
}

}  // namespace platform
