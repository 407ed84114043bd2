// Internal structures of the graphics module: the object table, device contexts, realized
// fonts, palettes and the drawing helpers shared by its source files.
#pragma once

#include <platform/gdi_internal.h>
#include <win/gdi.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace platform::gdi {

enum class ObjType : uint8_t {
  kPen = OBJ_PEN,
  kBrush = OBJ_BRUSH,
  kDc = OBJ_DC,
  kPalette = OBJ_PAL,
  kFont = OBJ_FONT,
  kBitmap = OBJ_BITMAP,
  kRegion = OBJ_REGION,
};

struct Dc;

struct Object {
  explicit Object(ObjType t) : type(t) {}
  virtual ~Object() = default;
  ObjType type;
  bool stock = false;
  HGDIOBJ handle = nullptr;
};
typedef std::shared_ptr<Object> ObjectRef;

struct PenObj : Object {
  PenObj() : Object(ObjType::kPen) {}
  LOGPEN lp{};
};

struct BrushObj : Object {
  BrushObj() : Object(ObjType::kBrush) {}
  LOGBRUSH lb{};
  SurfaceRef pattern;  // BS_PATTERN / BS_DIBPATTERN: a copy of the pattern
  bool pattern_mono = false;
};

struct FontObj : Object {
  FontObj() : Object(ObjType::kFont) {}
  LOGFONT lf{};
};

struct BitmapObj : Object {
  BitmapObj() : Object(ObjType::kBitmap) {}
  SurfaceRef surface;
  Dc* selected_in = nullptr;
  SIZE dimension{0, 0};
  bool planar = false;  // four one-bit planes: GetObject, GetBitmapBits and SetBitmapBits say so
};

struct PaletteObj : Object {
  PaletteObj() : Object(ObjType::kPalette) {}
  std::vector<PALETTEENTRY> entries;
  std::vector<int> system_index;  // after realization: where each entry went (-1: not yet)
  uint32_t id = 0;                // names the palette as an owner of system palette entries
};

struct RegionObj : Object {
  RegionObj() : Object(ObjType::kRegion) {}
  Region region;
};

// ---- object table ----
HGDIOBJ add_object(ObjectRef object);
ObjectRef find_object(HGDIOBJ handle);
// The object a handle names without taking a share of it (no reference count touched): for a
// call that uses the object and deletes nothing, the table's own share keeps it alive.
Object* peek_object(HGDIOBJ handle);
template <class T>
std::shared_ptr<T> find(HGDIOBJ handle, ObjType type) {
  ObjectRef o = find_object(handle);
  if (!o || o->type != type) return nullptr;
  return std::static_pointer_cast<T>(std::move(o));
}
void remove_object(HGDIOBJ handle);
ObjectRef stock_object(int index);

// ---- fonts ----
struct Glyph {
  bool loaded = false;
  int advance = 0;
  int left = 0;  // bitmap offset from the pen position
  int top = 0;   // rows above the baseline
  int width = 0;
  int height = 0;
  std::vector<uint8_t> coverage;  // width*height, 0..255
};

struct RealFont {
  std::string file;
  std::string family;
  int em_pixels = 0;
  double em_size = 0;  // the em as the face was sized, unrounded (vector printing scales by it)
  int ascent = 0;
  int descent = 0;
  int internal_leading = 0;
  int external_leading = 0;
  int ave_width = 0;
  int max_width = 0;
  int underline_pos = 0;  // rows below the baseline
  int underline_thickness = 1;
  int strike_pos = 0;  // rows above the baseline
  bool fixed_pitch = false;
  bool synth_bold = false;
  bool synth_italic = false;
  void* face = nullptr;  // FT_Face
  std::array<Glyph, 256> glyphs;
  const Glyph& glyph(unsigned char ch);
  // The advance alone, without rendering the glyph.
  int advance_of(unsigned char ch);
  // Text in this font is code page 932: single bytes are ASCII or half-width katakana, a lead
  // byte and its trail byte are one double-byte character.
  bool shift_jis = false;
  std::unordered_map<uint32_t, Glyph> wide;  // double-byte characters by lead << 8 | trail
  const Glyph& glyph2(unsigned char lead, unsigned char trail);
};

// What a DC's selected font became at the DC's scale.
struct FontUse {
  RealFont* real = nullptr;
  LOGFONT lf{};
  int weight = FW_NORMAL;
  bool underline = false;
  bool strike = false;
  bool italic = false;
  bool shift_jis = false;  // text is decoded as code page 932
};

// ---- device contexts ----
enum class DcKind { kDisplay, kMemory, kPrinter, kInfo };

struct DcState {
  std::shared_ptr<PenObj> pen;
  std::shared_ptr<BrushObj> brush;
  std::shared_ptr<FontObj> font;
  std::shared_ptr<PaletteObj> palette;
  std::shared_ptr<BitmapObj> bitmap;
  HGDIOBJ pen_h = nullptr, brush_h = nullptr, font_h = nullptr, palette_h = nullptr,
          bitmap_h = nullptr;
  COLORREF text_color = RGB(0, 0, 0);
  COLORREF bk_color = RGB(255, 255, 255);
  int bk_mode = OPAQUE;
  UINT text_align = TA_LEFT | TA_TOP;
  int rop2 = R2_COPYPEN;
  int stretch_mode = BLACKONWHITE;
  int poly_fill = ALTERNATE;
  int map_mode = MM_TEXT;
  bool palette_background = false;
  POINT win_org{0, 0};
  POINT vp_org{0, 0};
  SIZE win_ext{1, 1};
  SIZE vp_ext{1, 1};
  POINT cur_pos{0, 0};
  POINT brush_org{0, 0};
  int char_extra = 0;
  int break_extra = 0;
  int break_count = 0;
  std::optional<Region> clip;  // device coordinates (relative to the DC origin)
};

struct PrintJob;

struct Dc {
  DcKind kind = DcKind::kMemory;
  HDC handle = nullptr;
  SurfaceRef surface;  // display: the window or screen surface; memory: the bitmap's
  POINT origin{0, 0};  // where device (0,0) is in the surface
  Region visible;      // surface coordinates; display DCs only
  HWND window = nullptr;
  int logpixels_x = 96;
  int logpixels_y = 96;
  int bits = 24;  // the device's depth (memory DCs: the depth they were made compatible with)
  bool rgb565 = false;
  DcState st;
  std::vector<DcState> saved;
  std::shared_ptr<PrintJob> job;
  // Cached effective clip in surface coordinates (visible & app clip & surface bounds).
  bool clip_dirty = true;
  Region clip_cache;
  // Cached realized font.
  bool font_dirty = true;
  FontUse font_use;
  // Printers: page size in device pixels.
  int page_width = 0;
  int page_height = 0;
  // A printer DC in a document with vector pages: drawing also goes to the PDF.
  bool vector_out = false;
};
std::shared_ptr<Dc> find_dc(HDC handle);
// The DC a handle names, without a share of it (see peek_object): for calls that do not
// delete it.
Dc* peek_dc(HDC handle);
HDC add_dc(std::shared_ptr<Dc> dc);
// The effective clip of a DC in surface coordinates.
const Region& dc_clip(Dc& dc);
void invalidate_clip(Dc& dc);
// Sets defaults and stock objects.
void init_dc_state(Dc& dc);
// Device size of the DC's drawing area.
SIZE dc_device_size(const Dc& dc);

// ---- mapping ----
POINT lp_to_dp(const Dc& dc, POINT p);
POINT dp_to_lp(const Dc& dc, POINT p);
// Scales a logical length to device pixels along x or y (absolute values).
int scale_x(const Dc& dc, int len);
int scale_y(const Dc& dc, int len);
// A logical rectangle as a normalised device rectangle (surface coordinates: origin added).
RECT lp_rect_to_surface(const Dc& dc, int left, int top, int right, int bottom);

// ---- colours ----
// The RGB (0x00RRGGBB) a COLORREF stands for in this DC (palette-relative colours resolved).
uint32_t resolve_color(const Dc& dc, COLORREF color);
uint32_t system_palette_nearest(uint32_t rgb);  // the nearest in-use system palette colour
int system_palette_index(uint32_t rgb);
extern const uint32_t kVgaColors[16];
// The system palette (256 entries at 8 bits) as RGB values and whether each is in use.
const std::vector<uint32_t>& system_palette();
void reset_system_palette();
std::vector<bool>& system_palette_in_use();
void system_palette_changed();
int screen_bits();
bool screen_rgb565();
// A 4-bit screen kept as four planes: PLANES 4 and BITSPIXEL 1, and its bitmaps' bits in plane
// order.
bool screen_planar();
SurfaceRef screen();
uint32_t system_palette_generation();

// ---- raster operations ----
inline uint32_t rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
  switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0xAA: return d;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFF;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x66: return s ^ d;
    case 0x5A: return p ^ d;
    case 0x55: return ~d & 0xFFFFFF;
    case 0x33: return ~s & 0xFFFFFF;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 8; ++i) {
    if ((code >> i) & 1) r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
  }
  return r & 0xFFFFFF;
}
inline uint32_t rop2(int code, uint32_t p, uint32_t d) {
  unsigned bits = static_cast<unsigned>(code - 1) & 15;
  switch (bits) {
    case 12: return p;
    case 10: return d;
    default: break;
  }
  uint32_t r = 0;
  for (int i = 0; i < 4; ++i) {
    if ((bits >> i) & 1) r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
  }
  return r & 0xFFFFFF;
}
// Raster operations on a surface's pixels. Palette and 16-colour surfaces combine colour
// indices, as their devices did, so inverting twice gives back the colour; the others combine
// RGB bits. The result is a colour the surface can show.
uint32_t surface_rop3(const Surface& s, uint8_t code, uint32_t p, uint32_t src, uint32_t d);
uint32_t surface_rop2(const Surface& s, int code, uint32_t p, uint32_t d);
inline bool rop_uses_source(uint8_t code) { return ((code >> 2) & 0x33) != (code & 0x33); }
inline bool rop_uses_pattern(uint8_t code) { return ((code >> 4) & 0x0F) != (code & 0x0F); }

// ---- drawing helpers (surface coordinates; clip applied) ----
// Brush colour at a surface pixel; false when the pixel is transparent (hatch gaps with a
// transparent background, a null brush).
struct BrushSampler {
  BrushSampler(Dc& dc, const BrushObj* brush);
  bool null = true;
  bool solid = false;
  uint32_t color = 0;
  int hatch = -1;
  uint32_t back = 0;
  bool back_opaque = true;
  const Surface* pattern = nullptr;
  bool pattern_mono = false;
  uint32_t mono_fore = 0, mono_back = 0;
  int org_x = 0, org_y = 0;
  bool sample(int x, int y, uint32_t* out) const;
};

// Fills a region (surface coordinates) with the brush through a ROP2.
void fill_region(Dc& dc, const Region& region, const BrushObj* brush, int rop2_code);
// Applies a ROP3 pattern-destination operation over a region.
void pat_region(Dc& dc, const Region& region, const BrushObj* brush, uint8_t rop);
// Plots one pixel through the ROP2 if inside the clip.
void plot(Dc& dc, int x, int y, uint32_t color, int rop2_code);
// Lines of one-pixel pens walked point by point with a clip test at each (set by tests).
extern bool reference_line_plotting;
// A line from (x0,y0) to (x1,y1) in surface coordinates, last point excluded, with the DC's
// pen; dash_phase carries the dash position across a polyline.
void draw_line(Dc& dc, int x0, int y0, int x1, int y1, int* dash_phase);

// ---- fonts (text.cpp) ----
const FontUse& dc_font(Dc& dc);
// The layer's FreeType library (an FT_Library), made on first use.
void* freetype_library();
void invalidate_font(Dc& dc);
int text_width(Dc& dc, const char* text, int count);
// Draws text at a logical point as ExtTextOut does; returns the device width.
int draw_text(Dc& dc, int x, int y, UINT options, const RECT* rect, const char* text, int count, const int* dx);
int logical_width(Dc& dc, int device_len);
int logical_height(Dc& dc, int device_len);

// ---- printing (print.cpp) ----
HDC create_printer_dc(LPCSTR device, LPCSTR output, const DEVMODE* mode, bool info_only);
void printer_dc_deleted(Dc& dc);

// ---- vector printing (print_vector.cpp) ----
// A printer DC in a document draws every call twice: into its page surface (the picture tests
// look at, and what raster operations read) and into the PDF as text, paths and images. The
// raster code calls these after it has drawn; they return at once for any other DC.
inline bool vector_target(const Dc& dc) { return dc.vector_out; }
// A region already clipped to the DC, filled with one colour.
void vector_fill(Dc& dc, const Region& clipped, uint32_t rgb);
// The page's pixels in a surface rectangle (clipped to the DC), as an image: for what raster
// operations, patterns and hatches made.
void vector_patch(Dc& dc, const RECT& rect);
// A one-pixel solid line (surface coordinates, last point excluded).
void vector_line(Dc& dc, int x0, int y0, int x1, int y1, uint32_t rgb);
// A run of characters: each its Unicode value and its pen position on the baseline.
struct PlacedChar {
  uint32_t code;
  int x;
};
void vector_text(Dc& dc, const Region& clip, const RealFont& font, const std::vector<PlacedChar>& chars,
                 int baseline, uint32_t rgb);
// A source picture stretched onto dest (surface coordinates, dest at least the source's size),
// clipped to the DC; false when it cannot be written so (the caller patches instead).
bool vector_image(Dc& dc, const RECT& dest, const Surface& src, const RECT& src_rect);

// ---- helpers ----
uint32_t to_mono(uint32_t rgb);  // black or white
inline uint32_t luminance_white(uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) >= 384 ? 0xFFFFFF : 0;
}

}  // namespace platform::gdi
