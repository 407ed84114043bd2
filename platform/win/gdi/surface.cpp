// Pixel surfaces, colour quantisation at each depth, the system palette and the screen.
#include "gdi_private.h"

#include <algorithm>
#include <unordered_map>

namespace platform {
namespace gdi {

// Holds the process's one screen with its 256-entry palette, and maps colours to those each depth
// can show. Pixels are stored as 32-bit RGB at every depth, so quantise snaps a colour to a
// displayable one instead of packing it, while the raster operations at 4 and 8 bits go through
// colour indexes and back. The palette and the screen surface are made on first use. Code that
// edits the palette has to call system_palette_changed, or the cache of nearest colours goes on
// answering from the old entries.
const uint32_t kVgaColors[16] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

namespace {

// The twenty colours a palette device reserves: ten at the bottom, ten at the top.
const uint32_t kStaticLow[10] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080,
                                 0x800080, 0x008080, 0xC0C0C0, 0xC0DCC0, 0xA6CAF0};
const uint32_t kStaticHigh[10] = {0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000, 0x00FF00,
                                  0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

struct ScreenState {
  int width = 1024;
  int height = 768;
  int bits = 24;
  bool rgb565 = false;
  bool planar = false;  // a 4-bit screen of four one-bit planes
  SurfaceRef surface;
  std::vector<uint32_t> palette = std::vector<uint32_t>(256, 0);
  // Marks the palette entries that take part in matching; the rest are black but must not be
  // chosen for it.
  std::vector<bool> in_use = std::vector<bool>(256, false);
  uint32_t generation = 1;
  std::unordered_map<uint32_t, uint8_t> nearest_cache;
  // Starts different from generation, so the first lookup clears the cache and adopts the current
  // number.
  uint32_t cache_generation = 0;
};

// Allocated once and never freed, so it remains valid while other static objects are destroyed.
ScreenState& state() {
  static ScreenState* s = [] {
    auto* st = new ScreenState();
    return st;
  }();
  return *s;
}

// Squared distance over the three channels, at most 3 * 255 * 255 = 195075; the top byte is
// ignored.
int distance(uint32_t a, uint32_t b) {
  int dr = int((a >> 16) & 0xFF) - int((b >> 16) & 0xFF);
  int dg = int((a >> 8) & 0xFF) - int((b >> 8) & 0xFF);
  int db = int(a & 0xFF) - int(b & 0xFF);
  return dr * dr + dg * dg + db * db;
}

}  // namespace

// On a tie the lower index wins: 0x404040 is 12288 from both 0x000000 and 0x808080 and becomes
// black.
uint32_t nearest_vga(uint32_t rgb) {
  int best = 0, best_d = INT32_MAX;
  for (int i = 0; i < 16; ++i) {
    int d = distance(rgb, kVgaColors[i]);
    if (d < best_d) {
      best_d = d;
      best = i;
    }
  }
  return kVgaColors[best];
}

namespace {

}  // namespace

// Repeating the high bits at the bottom stretches the range fully: 31 becomes 255 and 16 becomes
// 132, where a plain shift would stop at 248.
uint32_t expand5(uint32_t v) { return (v << 3) | (v >> 2); }
uint32_t expand6(uint32_t v) { return (v << 2) | (v >> 4); }

void reset_system_palette() {
  ScreenState& s = state();
  std::fill(s.palette.begin(), s.palette.end(), 0);
  std::fill(s.in_use.begin(), s.in_use.end(), false);
  for (int i = 0; i < 10; ++i) {
    s.palette[i] = kStaticLow[i];
    s.in_use[i] = true;
    s.palette[246 + i] = kStaticHigh[i];
    s.in_use[246 + i] = true;
  }
  ++s.generation;
}

const std::vector<uint32_t>& system_palette() {
  ScreenState& s = state();
  // Entry 0 doubles as the sign that the palette has been set up. Clearing its in_use flag would
  // make the next call rebuild everything.
  if (!s.in_use[0]) reset_system_palette();
  return s.palette;
}

std::vector<bool>& system_palette_in_use() {
  system_palette();
  return state().in_use;
}

void system_palette_changed() { ++state().generation; }

uint32_t system_palette_generation() { return state().generation; }

int system_palette_index(uint32_t rgb) {
  ScreenState& s = state();
  system_palette();
  rgb &= 0xFFFFFF;
  // A changed palette makes the remembered indexes meaningless, and the size limit stops an image
  // of many colours from growing the map without end.
  if (s.cache_generation != s.generation || s.nearest_cache.size() > 65536) {
    s.nearest_cache.clear();
    s.cache_generation = s.generation;
  }
  auto it = s.nearest_cache.find(rgb);
  if (it != s.nearest_cache.end()) return it->second;
  int best = 0, best_d = INT32_MAX;
  for (int i = 0; i < 256; ++i) {
    if (!s.in_use[i]) continue;
    int d = distance(rgb, s.palette[i]);
    if (d < best_d) {
      best_d = d;
      best = i;
      if (d == 0) break;
    }
  }
  s.nearest_cache.emplace(rgb, static_cast<uint8_t>(best));
  return best;
}

uint32_t system_palette_nearest(uint32_t rgb) { return system_palette()[system_palette_index(rgb)]; }

uint32_t to_mono(uint32_t rgb) { return luminance_white(rgb); }

namespace {
int vga_index(uint32_t rgb) {
  uint32_t q = nearest_vga(rgb);
  for (int i = 0; i < 16; ++i) {
    if (kVgaColors[i] == q) return i;
  }
  return 0;
}
}  // namespace

// At 8 and 4 bits the operation works on indexes, not on RGB. On a 4-bit surface, XOR of white
// (15) and 0x800000 (1) gives index 14, 0x00FFFF. The masks keep results such as complements
// within the tables.
uint32_t surface_rop3(const Surface& s, uint8_t code, uint32_t p, uint32_t src, uint32_t d) {
  if (s.bits() == 8) {
    uint32_t r = rop3(code, system_palette_index(p), system_palette_index(src), system_palette_index(d)) & 0xFF;
    return system_palette()[r];
  }
  if (s.bits() == 4) return kVgaColors[rop3(code, vga_index(p), vga_index(src), vga_index(d)) & 0x0F];
  return s.quantise(rop3(code, p, src, d));
}

uint32_t surface_rop2(const Surface& s, int code, uint32_t p, uint32_t d) {
  if (s.bits() == 8) return system_palette()[rop2(code, system_palette_index(p), system_palette_index(d)) & 0xFF];
  if (s.bits() == 4) return kVgaColors[rop2(code, vga_index(p), vga_index(d)) & 0x0F];
  return s.quantise(rop2(code, p, d));
}

int screen_bits() { return state().bits; }
bool screen_rgb565() { return state().rgb565; }
bool screen_planar() { return state().planar && state().bits == 4; }

SurfaceRef screen() {
  ScreenState& s = state();
  if (!s.surface) {
    system_palette();
    s.surface = std::make_shared<Surface>(s.width, s.height, s.bits, s.rgb565);
    s.surface->fill(s.surface->quantise(0x008080));  // the desktop's plain teal
  }
  return s.surface;
}

}  // namespace gdi

Surface::Surface(int width, int height, int bits, bool rgb565)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      bits_(bits),
      rgb565_(rgb565 && bits == 16),
      pixels_(static_cast<size_t>(width_) * height_, 0) {}

void Surface::fill(uint32_t rgb) { std::fill(pixels_.begin(), pixels_.end(), quantise(rgb)); }

// At 16 bits 0x008080 becomes 0x008284 with six green bits and 0x008484 with five. Quantising a
// result again changes nothing at this depth.
uint32_t Surface::quantise(uint32_t rgb) const {
  rgb &= 0xFFFFFF;
  switch (bits_) {
    case 1: return gdi::luminance_white(rgb);
    case 4: return gdi::nearest_vga(rgb);
    case 8: return gdi::system_palette_nearest(rgb);
    case 16: {
      uint32_t r = (rgb >> 19) & 0x1F, b = (rgb >> 3) & 0x1F;
      uint32_t g = rgb565_ ? gdi::expand6((rgb >> 10) & 0x3F) : gdi::expand5((rgb >> 11) & 0x1F);
      return (gdi::expand5(r) << 16) | (g << 8) | gdi::expand5(b);
    }
    default: return rgb;
  }
}

// Keeps the top left part common to both sizes and fills the rest. An unchanged size returns
// early, so fill_rgb is then not applied.
void Surface::resize(int width, int height, uint32_t fill_rgb) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (width == width_ && height == height_) return;
  std::vector<uint32_t> next(static_cast<size_t>(width) * height, quantise(fill_rgb));
  int w = std::min(width, width_), h = std::min(height, height_);
  for (int y = 0; y < h; ++y) {
    std::copy(row(y), row(y) + w, next.data() + static_cast<size_t>(y) * width);
  }
  pixels_.swap(next);
  width_ = width;
  height_ = height;
}

// An invalid size or depth leaves the current mode alone. Otherwise the palette is reset before
// the new surface is made; holders of the old SurfaceRef keep the old pixels.
void set_screen_mode(int width, int height, int bits, bool rgb565) {
  auto& s = gdi::state();
  if (width <= 0 || height <= 0) return;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return;
  s.width = width;
  s.height = height;
  s.bits = bits;
  s.rgb565 = rgb565 && bits == 16;
  s.planar = false;
  gdi::reset_system_palette();
  s.surface.reset();
  gdi::screen();
}

SurfaceRef screen_surface() { return gdi::screen(); }

SurfaceRef create_screen_compatible_surface(int width, int height) {
  return std::make_shared<Surface>(width, height, gdi::screen_bits(), gdi::screen_rgb565());
}

namespace testing {
QV_EXPORT void set_screen(int width, int height, int bits, bool rgb565) {
  set_screen_mode(width, height, bits, rgb565);
}
QV_EXPORT void set_planar_screen(int width, int height) {
  set_screen_mode(width, height, 4);
  // Has to follow set_screen_mode, which clears the flag.
  gdi::state().planar = true;
}
}  // namespace testing

}  // namespace platform
