// What the window manager's painting code (and tests) need from the graphics module beyond the
// Windows API of win/gdi.h: pixel surfaces, regions as values, device contexts on a piece of a
// surface, the screen, PNG output and the palette-change hook. Implemented in libgdi.
//
// Pixels are 32-bit values 0x00RRGGBB whatever the depth a surface stands for; a surface of a
// smaller depth stores only the colours that depth can show (quantise() is applied on every
// write), so reading back a pixel gives what the device would show.
#pragma once

#include <win/types.h>
#include <win/gdi.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// ---- regions ----
// A set of pixels as horizontal bands of disjoint spans ([left, right) x [top, bottom)).
class QV_EXPORT Region {
 public:
  struct Band {
    int top;
    int bottom;
    std::vector<std::pair<int, int>> spans;  // sorted, disjoint, non-touching [left, right)
  };

  Region() = default;
  explicit Region(const RECT& rect);
  static Region from_polygon(const POINT* points, const int* counts, int polygons, int fill_mode);
  // The same with fractional vertices (pixel centres at +0.5), one list per polygon.
  static Region from_polygons(const std::vector<std::vector<std::pair<double, double>>>& polygons, int fill_mode);
  static Region from_ellipse(const RECT& box);
  static Region from_round_rect(const RECT& box, int ellipse_w, int ellipse_h);

  bool empty() const { return bands_.empty(); }
  RECT box() const;
  int complexity() const;  // NULLREGION, SIMPLEREGION or COMPLEXREGION
  bool contains(int x, int y) const;
  bool intersects(const RECT& rect) const;
  std::vector<RECT> rects() const;
  const std::vector<Band>& bands() const { return bands_; }
  // The band holding row y, or nullptr.
  const Band* band_at(int y) const;

  void offset(int dx, int dy);
  // mode is RGN_AND, RGN_OR, RGN_XOR, RGN_DIFF or RGN_COPY.
  static Region combine(const Region& a, const Region& b, int mode);
  Region intersect(const Region& other) const { return combine(*this, other, RGN_AND); }
  Region unite(const Region& other) const { return combine(*this, other, RGN_OR); }
  Region subtract(const Region& other) const { return combine(*this, other, RGN_DIFF); }
  bool operator==(const Region& other) const;

  // Builds from bands given in order (adjacent equal bands are merged).
  void append_band(int top, int bottom, std::vector<std::pair<int, int>> spans);

 private:
  std::vector<Band> bands_;
};

// ---- surfaces ----
class QV_EXPORT Surface {
 public:
  // bits: 1, 4, 8, 16, 24 or 32; rgb565 picks 5-6-5 for 16 bits (otherwise 5-5-5).
  Surface(int width, int height, int bits, bool rgb565 = false);

  int width() const { return width_; }
  int height() const { return height_; }
  int bits() const { return bits_; }
  bool rgb565() const { return rgb565_; }
  uint32_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
  const uint32_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
  uint32_t pixel(int x, int y) const { return row(y)[x]; }
  void set_pixel(int x, int y, uint32_t rgb) { row(y)[x] = quantise(rgb); }
  void fill(uint32_t rgb);
  // The colour this surface can show nearest to rgb (0x00RRGGBB).
  uint32_t quantise(uint32_t rgb) const;
  // New size; keeps the overlapping top-left content, fills the rest with fill_rgb.
  void resize(int width, int height, uint32_t fill_rgb);
  std::vector<uint32_t>& pixels() { return pixels_; }
  const std::vector<uint32_t>& pixels() const { return pixels_; }

 private:
  int width_;
  int height_;
  int bits_;
  bool rgb565_;
  std::vector<uint32_t> pixels_;
};
typedef std::shared_ptr<Surface> SurfaceRef;

// Colour conversions between COLORREF (0x00BBGGRR) and surface pixels (0x00RRGGBB).
inline uint32_t rgb_of_colorref(COLORREF c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}
inline COLORREF colorref_of_rgb(uint32_t p) {
  return ((p >> 16) & 0xFF) | (p & 0xFF00) | ((p & 0xFF) << 16);
}

// ---- the screen ----
// The desktop's screen: 1024x768 at 24 bits until a test chooses otherwise. Changing the mode
// resets the system palette and replaces the screen surface (window surfaces made after the
// change get the new depth).
QV_EXPORT void set_screen_mode(int width, int height, int bits, bool rgb565 = false);
QV_EXPORT SurfaceRef screen_surface();
// A new surface of the screen's depth.
QV_EXPORT SurfaceRef create_screen_compatible_surface(int width, int height);

// ---- device contexts on surfaces ----
// A display DC drawing on surface, with its logical (0,0) at origin (surface coordinates) and
// everything outside visible (surface coordinates) clipped away. window is what WindowFromDC
// answers.
QV_EXPORT HDC create_display_dc(SurfaceRef surface, POINT origin, const Region& visible, HWND window);
// Moves an existing display DC onto a new area (own DCs after a move, cached DCs on reuse).
QV_EXPORT bool set_display_dc_area(HDC dc, SurfaceRef surface, POINT origin, const Region& visible);
// Deletes a display DC made by create_display_dc (DeleteDC refuses window DCs).
QV_EXPORT bool delete_display_dc(HDC dc);
// Back to the default attributes and objects (a common DC handed out again).
QV_EXPORT bool reset_dc(HDC dc);
QV_EXPORT HWND display_dc_window(HDC dc);
QV_EXPORT bool is_display_dc(HDC dc);
// The DC's origin in its surface and its application clip (device coordinates relative to the
// origin; false when it has none).
QV_EXPORT POINT dc_origin(HDC dc);
QV_EXPORT SurfaceRef dc_surface(HDC dc);

// ---- drawing through a mask ----
// Draws the w x h pixels of image at (sx, sy) onto dest at logical (x, y) through the one-bit
// mask at (mx, my), in one pass over the destination: where the mask is 1 (white) dest keeps
// its pixel, where it is 0 (black) it takes the image's. Pixels outside either source, or
// outside dest's clip, stay as they are. This is the pixels the classic three blits through a
// mask give (SRCINVERT, SRCAND of the mask under black text on white, SRCINVERT) at one read and
// write of each destination pixel. It draws where that needs no conversion and otherwise returns
// false having drawn nothing, for the caller to take its general road: dest must be a
// true-colour raster device (no printer) mapped MM_TEXT, image of dest's pixel format, mask one
// bit a pixel, and neither source dest's own surface.
QV_EXPORT bool blit_through_mask(HDC dest, int x, int y, int w, int h, HDC image, int sx, int sy, HDC mask,
                                 int mx, int my);

// ---- regions behind handles ----
QV_EXPORT HRGN create_region_handle(const Region& region);
// The region of a live HRGN (nullptr for a bad handle); the pointer is valid until the handle
// is deleted.
QV_EXPORT Region* region_of(HRGN region);
// A bitmap's surface (nullptr for a bad handle) — icons and cursors read their images here.
QV_EXPORT SurfaceRef bitmap_surface(HBITMAP bitmap);
// A device-dependent bitmap made from a packed DIB (BITMAPINFOHEADER or BITMAPCOREHEADER, the
// colour table, then the bits), as resources store them; nullptr when malformed. size bounds
// the read (0: trust the header).
QV_EXPORT HBITMAP bitmap_from_packed_dib(const void* packed, size_t size);

// ---- palettes ----
// Called after a RealizePalette on a palette device changed system palette entries, with the
// DC that realized it (the window manager sends WM_PALETTECHANGED).
QV_EXPORT void set_palette_changed_hook(std::function<void(HDC dc)> hook);

// ---- images ----
// Writes area (surface coordinates; clipped to the surface) of surface as an RGB PNG file at a
// host path. false when the file cannot be written or the area is empty.
QV_EXPORT bool save_surface_png(const Surface& surface, const RECT& area, const std::string& host_path);
QV_EXPORT bool save_surface_png(const Surface& surface, const std::string& host_path);

}  // namespace platform
