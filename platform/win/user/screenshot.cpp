// Saving what a window shows, or the whole screen, as a PNG file: the screen image is the
// desktop surface with every visible top-level window's surface laid over it in z-order.
#include <platform/surface_windows.h>
#include <platform/gdi_testing.h>

#include <windows.h>

#include <algorithm>
#include <vector>

namespace platform::testing {

SurfaceRef window_image(HWND hwnd) {
  WindowInfo w;
  if (!hwnd || !get_window_info(hwnd, &w)) return nullptr;
  POINT org{0, 0};
  SurfaceRef s = paint::window_surface(hwnd, &org);
  if (!s) return nullptr;
  int l = w.window_rect.left - org.x, t = w.window_rect.top - org.y;
  int width = std::max(0, w.window_rect.right - w.window_rect.left);
  int height = std::max(0, w.window_rect.bottom - w.window_rect.top);
  auto out = std::make_shared<Surface>(width, height, 32);
  out->fill(0xFFFFFF);
  for (int y = 0; y < height; ++y) {
    int sy = t + y;
    if (sy < 0 || sy >= s->height()) continue;
    for (int x = 0; x < width; ++x) {
      int sx = l + x;
      if (sx >= 0 && sx < s->width()) out->row(y)[x] = s->pixel(sx, sy);
    }
  }
  return out;
}

SurfaceRef screen_image() {
  SurfaceRef scr = screen_surface();
  auto out = std::make_shared<Surface>(*scr);
  std::vector<HWND> tops;
  for_each_child_window(nullptr, [&](HWND h) {
    tops.push_back(h);
    return true;
  });
  // From the bottom of the z-order up, so windows above cover those below.
  for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
    WindowInfo w;
    if (!get_window_info(*it, &w) || !w.showing) continue;
    SurfaceRef img = window_image(*it);
    if (!img) continue;
    for (int y = 0; y < img->height(); ++y) {
      int dy = w.window_rect.top + y;
      if (dy < 0 || dy >= out->height()) continue;
      for (int x = 0; x < img->width(); ++x) {
        int dx = w.window_rect.left + x;
        if (dx >= 0 && dx < out->width()) out->row(dy)[dx] = out->quantise(img->pixel(x, y));
      }
    }
  }
  return out;
}

bool save_window_png(HWND hwnd, const std::string& host_path) {
  SurfaceRef img = window_image(hwnd);
  return img && save_surface_png(*img, host_path);
}

bool save_screen_png(const std::string& host_path) { return save_surface_png(*screen_image(), host_path); }

}  // namespace platform::testing
