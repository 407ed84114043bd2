// Device contexts: creation, attributes, saved states, object selection, coordinate mapping,
// clipping and device capabilities.
#include "gdi_private.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace platform::gdi {

namespace {

// Turns HDC handles into Dc objects and carries out the calls that read or change them. The handle
// table holds a DcObject, which owns a share of the Dc. Creation here sets the kind, surface and
// pixel format first, then runs init_dc_state and add_dc in that order. Later calls mostly edit
// dc.st, which SaveDC copies and RestoreDC puts back. Clip changes just mark a cache stale, and
// dc_clip rebuilds it on the next query. Points go from logical to device units in lp_to_dp, and
// adding dc.origin then gives surface pixels.
struct DcObject : Object {
  DcObject() : Object(ObjType::kDc) {}
  std::shared_ptr<Dc> dc;
};

// Half the side of the square that stands for "no application clip". It stays well below the int
// limit, so adding a DC origin to its edges has room before overflowing.
constexpr int kHuge = 1 << 28;

// Whether printers report that they stretch bitmaps (a test turns it off to reach the
// device-independent path callers take for printers that cannot).
std::atomic<bool> g_printer_stretches{true};
// Relaxed order is enough because the flag stands alone and no other data is published through it.
bool printer_stretches() { return g_printer_stretches.load(std::memory_order_relaxed); }

// Built once, on first use, and shared by the memory DCs that have no bitmap of their own. The
// heap-held pointer is never freed, so the bitmap outlives static destruction at exit.
std::shared_ptr<BitmapObj> default_bitmap() {
  static std::shared_ptr<BitmapObj>* b = [] {
    auto* p = new std::shared_ptr<BitmapObj>(std::make_shared<BitmapObj>());
    (*p)->surface = std::make_shared<Surface>(1, 1, 1);
    (*p)->surface->fill(0);
    (*p)->stock = true;
    // The bitmap needs a handle because set_bitmap copies bmp->handle into the state, and
    // SelectObject later returns it as the old object.
    add_object(*p);
    return p;
  }();
  return *b;
}

// Computes a * b / c rounded to nearest, halves away from zero, and returns 0 for a zero divisor.
// For example 5 * 96 / 254 is (480 + 127) / 254 = 2, and with -5 the other branch gives (-480 -
// 127) / 254 = -2.
int64_t muldiv(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  int64_t n = a * b;
  // Rounded to nearest, as MulDiv does.
  if ((n < 0) != (c < 0)) return (n - c / 2) / c;
  return (n + c / 2) / c;
}

// Makes bmp the drawing target of dc and keeps the back pointer selected_in, the handle and the
// surface in step. SelectObject and RestoreDC check beforehand that no other DC holds the bitmap;
// this function does not.
void set_bitmap(Dc& dc, std::shared_ptr<BitmapObj> bmp) {
  // The old bitmap is released only if this DC is its recorded holder, so another DC's claim is
  // left alone.
  if (dc.st.bitmap && dc.st.bitmap != bmp && dc.st.bitmap->selected_in == &dc) dc.st.bitmap->selected_in = nullptr;
  dc.st.bitmap = bmp;
  dc.st.bitmap_h = bmp->handle;
  // Stock bitmaps never record a holder, which is what lets default_bitmap sit in many DCs at
  // once.
  if (!bmp->stock) bmp->selected_in = &dc;
  dc.surface = bmp->surface;
  // The clip is bounded by the surface size, so a new surface makes the cached clip stale.
  invalidate_clip(dc);
}

}  // namespace

// Returns a share of the DC, so it stays alive even if its handle is removed meanwhile. Null means
// an unknown handle or an object of another type; the type test is what makes the downcast valid.
std::shared_ptr<Dc> find_dc(HDC handle) {
  Object* o = peek_object(handle);
  if (!o || o->type != ObjType::kDc) return nullptr;
  return static_cast<DcObject*>(o)->dc;
}

// Same lookup without taking a share: the pointer is good only while the handle table still holds
// the DC.
Dc* peek_dc(HDC handle) {
  Object* o = peek_object(handle);
  if (!o || o->type != ObjType::kDc) return nullptr;
  return static_cast<DcObject*>(o)->dc.get();
}

// Must follow any change to the surface, origin, visible region or st.clip, since dc_clip returns
// its cache until this flag is set.
void invalidate_clip(Dc& dc) { dc.clip_dirty = true; }

// Size of the drawable area in device units. A page size wins for printer and information
// contexts; a display DC measures from its origin to the far edge of the visible box, so a right
// edge of 300 with origin 100 gives 200. Without a surface the result is 0 by 0.
SIZE dc_device_size(const Dc& dc) {
  if (dc.kind == DcKind::kPrinter || dc.kind == DcKind::kInfo) {
    if (dc.page_width > 0) return SIZE{dc.page_width, dc.page_height};
  }
  if (dc.kind == DcKind::kDisplay) {
    RECT b = dc.visible.box();
    return SIZE{std::max(0, b.right - dc.origin.x), std::max(0, b.bottom - dc.origin.y)};
  }
  if (!dc.surface) return SIZE{0, 0};
  return SIZE{dc.surface->width(), dc.surface->height()};
}

// Returns the effective clip in surface coordinates: surface bounds, cut by the visible region for
// display DCs, then by the application clip. A DC without a surface gets an empty clip. The
// reference is to the cache, so its contents change at the next rebuild.
const Region& dc_clip(Dc& dc) {
  if (!dc.clip_dirty) return dc.clip_cache;
  Region base;
  if (dc.surface) {
    Region bounds(RECT{0, 0, dc.surface->width(), dc.surface->height()});
    base = dc.kind == DcKind::kDisplay ? dc.visible.intersect(bounds) : bounds;
  }
  if (dc.st.clip) {
    // Shifts a copy, because st.clip must stay relative to the DC origin. With origin (100, 50), a
    // clip starting at (0, 0) starts at (100, 50) on the surface.
    Region c = *dc.st.clip;
    c.offset(dc.origin.x, dc.origin.y);
    base = base.intersect(c);
  }
  dc.clip_cache = std::move(base);
  dc.clip_dirty = false;
  return dc.clip_cache;
}

// Resets attributes, clip, mapping and saved levels to defaults, leaving kind, surface placement
// and window as they are. The kind must be set before the call, since it decides whether the
// default bitmap is selected.
void init_dc_state(Dc& dc) {
  std::shared_ptr<BitmapObj> keep_bitmap = dc.st.bitmap;
  // Done before the state is overwritten; otherwise the bitmap would still name this DC as its
  // holder and SelectObject would refuse it elsewhere.
  if (keep_bitmap && keep_bitmap->selected_in == &dc) keep_bitmap->selected_in = nullptr;
  dc.st = DcState();
  dc.saved.clear();
  dc.st.pen = std::static_pointer_cast<PenObj>(stock_object(BLACK_PEN));
  dc.st.brush = std::static_pointer_cast<BrushObj>(stock_object(WHITE_BRUSH));
  dc.st.font = std::static_pointer_cast<FontObj>(stock_object(SYSTEM_FONT));
  dc.st.palette = std::static_pointer_cast<PaletteObj>(stock_object(DEFAULT_PALETTE));
  // Handles are kept beside the object pointers so that SelectObject and GetCurrentObject can
  // return them without a search.
  dc.st.pen_h = dc.st.pen->handle;
  dc.st.brush_h = dc.st.brush->handle;
  dc.st.font_h = dc.st.font->handle;
  dc.st.palette_h = dc.st.palette->handle;
  if (dc.kind == DcKind::kMemory) set_bitmap(dc, default_bitmap());
  // Needed here as well because set_bitmap, which also marks the clip, runs just for memory DCs.
  invalidate_clip(dc);
  invalidate_font(dc);
}

// Registers the DC and stores the new handle in it; from here on the table's DcObject keeps the DC
// alive.
HDC add_dc(std::shared_ptr<Dc> dc) {
  auto o = std::make_shared<DcObject>();
  o->dc = dc;
  dc->handle = static_cast<HDC>(add_object(o));
  return dc->handle;
}

// Gives device units relative to the DC origin; dc.origin is not added here. In MM_LOENGLISH at 96
// dpi with zero origins, (50, 100) becomes (48, -96), the y sign coming from the negative viewport
// extent. MM_TEXT skips the extents and only shifts.
POINT lp_to_dp(const Dc& dc, POINT p) {
  const DcState& s = dc.st;
  if (s.map_mode == MM_TEXT) return POINT{p.x - s.win_org.x + s.vp_org.x, p.y - s.win_org.y + s.vp_org.y};
  return POINT{static_cast<int>(muldiv(p.x - s.win_org.x, s.vp_ext.cx, s.win_ext.cx) + s.vp_org.x),
               static_cast<int>(muldiv(p.y - s.win_org.y, s.vp_ext.cy, s.win_ext.cy) + s.vp_org.y)};
}

// The inverse of lp_to_dp, with the roles of the extents swapped. Rounding makes the round trip
// lossy: in MM_TWIPS at 96 dpi, logical 2 maps to pixel 0 and comes back as 0.
POINT dp_to_lp(const Dc& dc, POINT p) {
  const DcState& s = dc.st;
  if (s.map_mode == MM_TEXT) return POINT{p.x - s.vp_org.x + s.win_org.x, p.y - s.vp_org.y + s.win_org.y};
  return POINT{static_cast<int>(muldiv(p.x - s.vp_org.x, s.win_ext.cx, s.vp_ext.cx) + s.win_org.x),
               static_cast<int>(muldiv(p.y - s.vp_org.y, s.win_ext.cy, s.vp_ext.cy) + s.win_org.y)};
}

// Scales a length rather than a position, so origins play no part and the sign is dropped: -50 in
// MM_LOENGLISH at 96 dpi gives 48. A short length can round to 0.
int scale_x(const Dc& dc, int len) {
  if (dc.st.map_mode == MM_TEXT) return std::abs(len);
  return static_cast<int>(std::llabs(muldiv(len, dc.st.vp_ext.cx, dc.st.win_ext.cx)));
}

int scale_y(const Dc& dc, int len) {
  if (dc.st.map_mode == MM_TEXT) return std::abs(len);
  return static_cast<int>(std::llabs(muldiv(len, dc.st.vp_ext.cy, dc.st.win_ext.cy)));
}

// Maps two logical corners to a surface rectangle. The corners are sorted after mapping because a
// negative extent swaps top and bottom; the origin is added last.
RECT lp_rect_to_surface(const Dc& dc, int left, int top, int right, int bottom) {
  POINT a = lp_to_dp(dc, POINT{left, top});
  POINT b = lp_to_dp(dc, POINT{right, bottom});
  RECT r{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
  r.left += dc.origin.x;
  r.right += dc.origin.x;
  r.top += dc.origin.y;
  r.bottom += dc.origin.y;
  return r;
}

}  // namespace platform::gdi

namespace platform {

using namespace gdi;

// Origin and visible region are in surface coordinates. A non-null window makes DeleteDC refuse
// the handle, so such a DC has to go through delete_display_dc.
HDC create_display_dc(SurfaceRef surface, POINT origin, const Region& visible, HWND window) {
  auto dc = std::make_shared<Dc>();
  dc->kind = DcKind::kDisplay;
  dc->surface = surface;
  dc->origin = origin;
  dc->visible = visible;
  dc->window = window;
  // With no surface yet, the DC takes the screen's pixel format.
  dc->bits = surface ? surface->bits() : screen_bits();
  dc->rgb565 = surface ? surface->rgb565() : screen_rgb565();
  init_dc_state(*dc);
  return add_dc(dc);
}

// Points an existing display DC at a new place while keeping its handle, attributes and selected
// objects. A null surface leaves the pixel format as it was, and the clip becomes empty.
bool set_display_dc_area(HDC h, SurfaceRef surface, POINT origin, const Region& visible) {
  auto dc = find_dc(h);
  if (!dc || dc->kind != DcKind::kDisplay) return false;
  dc->surface = surface;
  dc->origin = origin;
  dc->visible = visible;
  if (surface) {
    dc->bits = surface->bits();
    dc->rgb565 = surface->rgb565();
  }
  invalidate_clip(*dc);
  return true;
}

// Drops attributes and saved levels, but surface, origin, visible region and window survive, so
// the handle can be used again in place.
bool reset_dc(HDC h) {
  auto dc = find_dc(h);
  if (!dc) return false;
  init_dc_state(*dc);
  return true;
}

HWND display_dc_window(HDC h) {
  auto dc = find_dc(h);
  return dc ? dc->window : nullptr;
}

bool is_display_dc(HDC h) {
  auto dc = find_dc(h);
  return dc && dc->kind == DcKind::kDisplay;
}

POINT dc_origin(HDC h) {
  auto dc = find_dc(h);
  return dc ? dc->origin : POINT{0, 0};
}

SurfaceRef dc_surface(HDC h) {
  auto dc = find_dc(h);
  return dc ? dc->surface : nullptr;
}

}  // namespace platform

using namespace platform::gdi;
using platform::Region;

// The calls below read or change a DC and delete none (DeleteDC takes a share of its own), so
// they look it up without touching its reference count.
#define GET_DC(name, h, fail)   \
  Dc* name##_ptr = peek_dc(h); \
  if (!name##_ptr) return fail; \
  Dc& name = *name##_ptr

// Opens a DC on the whole screen. The information variant has no surface, so its clip is empty and
// drawing has no target; the page size is filled in instead, so that dc_device_size still has an
// answer.
static HDC make_info_or_display(bool info) {
  auto dc = std::make_shared<Dc>();
  auto scr = screen();
  dc->kind = info ? DcKind::kInfo : DcKind::kDisplay;
  dc->surface = info ? nullptr : scr;
  dc->visible = Region(RECT{0, 0, scr->width(), scr->height()});
  dc->bits = scr->bits();
  dc->rgb565 = scr->rgb565();
  if (info) {
    dc->page_width = scr->width();
    dc->page_height = scr->height();
  }
  init_dc_state(*dc);
  return add_dc(dc);
}

static bool is_display_name(LPCSTR s) { return s && strcasecmp(s, "DISPLAY") == 0; }

// The name "DISPLAY", in any letter case, is looked for in driver, and in device only when driver
// is null. Anything else is taken as a printer, named by device if given and by driver if not.
QV_CAPI HDC CreateDC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data) {
  if (is_display_name(driver) || (!driver && is_display_name(device))) return make_info_or_display(false);
  if (!driver && !device) return nullptr;
  return create_printer_dc(device ? device : driver, output, static_cast<const DEVMODE*>(init_data), false);
}

// Chooses like CreateDC, but asks for an information context in both branches.
QV_CAPI HDC CreateIC(LPCSTR driver, LPCSTR device, LPCSTR output, const void* init_data) {
  if (is_display_name(driver) || (!driver && is_display_name(device))) return make_info_or_display(true);
  if (!driver && !device) return nullptr;
  return create_printer_dc(device ? device : driver, output, static_cast<const DEVMODE*>(init_data), true);
}

// Copies pixel format and resolution from the source, not its attributes or objects; a null handle
// means the screen's format, while an unknown one fails. The new DC draws into the shared 1 by 1
// bitmap until another is selected.
QV_CAPI HDC CreateCompatibleDC(HDC h) {
  auto dc = std::make_shared<Dc>();
  dc->kind = DcKind::kMemory;
  dc->bits = screen_bits();
  dc->rgb565 = screen_rgb565();
  if (h) {
    auto src = find_dc(h);
    if (!src) return nullptr;
    dc->bits = src->bits;
    dc->rgb565 = src->rgb565;
    dc->logpixels_x = src->logpixels_x;
    dc->logpixels_y = src->logpixels_y;
  }
  init_dc_state(*dc);
  return add_dc(dc);
}

QV_CAPI BOOL DeleteDC(HDC h) {
  auto dc_ref = find_dc(h);  // keeps the DC alive until the end, past its removal
  if (!dc_ref) return FALSE;
  Dc& dc = *dc_ref;
  if (dc.kind == DcKind::kDisplay && dc.window) return FALSE;  // window DCs go back through ReleaseDC
  // Called while the DC is still registered and its state intact.
  if (dc.kind == DcKind::kPrinter) printer_dc_deleted(dc);
  // Clears the back pointers, in saved levels too, since selected_in would otherwise point at a
  // destroyed DC and keep the bitmap from being selected elsewhere.
  if (dc.st.bitmap && dc.st.bitmap->selected_in == &dc) dc.st.bitmap->selected_in = nullptr;
  for (auto& s : dc.saved) {
    if (s.bitmap && s.bitmap->selected_in == &dc) s.bitmap->selected_in = nullptr;
  }
  remove_object(h);
  return TRUE;
}

namespace platform {
// Deletes a DC whatever its kind (the window manager's own window DCs).
QV_EXPORT bool delete_display_dc(HDC h) {
  auto dc = find_dc(h);
  if (!dc) return false;
  // Without this, DeleteDC would refuse a display DC that belongs to a window.
  dc->window = nullptr;
  return DeleteDC(h);
}
}  // namespace platform

// Copies the whole state, sharing the selected objects rather than duplicating them. The result is
// the 1-based level to give RestoreDC, so 0 can mean failure.
QV_CAPI int SaveDC(HDC h) {
  GET_DC(dc, h, 0);
  dc.saved.push_back(dc.st);
  return static_cast<int>(dc.saved.size());
}

QV_CAPI BOOL RestoreDC(HDC h, int saved) {
  GET_DC(dc, h, FALSE);
  int n = static_cast<int>(dc.saved.size());
  // Positive values name a level and negative ones count back from the newest: with 3 saved, -1
  // gives 3 and -3 gives 1. Zero gives level 0 and is refused below.
  int level = saved < 0 ? n + saved + 1 : saved;
  if (level < 1 || level > n) return FALSE;
  // Copied out first, because the resize destroys this level along with those above it.
  DcState st = dc.saved[level - 1];
  dc.saved.resize(level - 1);
  std::shared_ptr<BitmapObj> bmp = st.bitmap;
  // Releases the current bitmap before its pointer is overwritten; set_bitmap below then starts
  // from an empty slot.
  if (dc.st.bitmap && dc.st.bitmap->selected_in == &dc) dc.st.bitmap->selected_in = nullptr;
  dc.st = st;
  if (dc.kind == DcKind::kMemory && bmp) {
    dc.st.bitmap = nullptr;
    // The saved bitmap may have been selected into another DC since the save. The default takes
    // its place, keeping a bitmap in one DC at a time.
    if (bmp->selected_in && bmp->selected_in != &dc) bmp = default_bitmap();
    set_bitmap(dc, bmp);
  }
  // The clip and the font both come from the restored state, so neither cached result can be kept.
  invalidate_clip(dc);
  invalidate_font(dc);
  return TRUE;
}

// ---- attributes ----
QV_CAPI COLORREF SetTextColor(HDC h, COLORREF c) {
  // Failure returns CLR_INVALID, which cannot be mistaken for an earlier colour such as black (0).
  GET_DC(dc, h, CLR_INVALID);
  COLORREF old = dc.st.text_color;
  dc.st.text_color = c;
  return old;
}
QV_CAPI COLORREF GetTextColor(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.text_color;
}
QV_CAPI COLORREF SetBkColor(HDC h, COLORREF c) {
  GET_DC(dc, h, CLR_INVALID);
  COLORREF old = dc.st.bk_color;
  dc.st.bk_color = c;
  return old;
}
QV_CAPI COLORREF GetBkColor(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.bk_color;
}
QV_CAPI int SetBkMode(HDC h, int mode) {
  GET_DC(dc, h, 0);
  // An unknown mode leaves the state untouched and returns 0; the other mode setters below reject
  // bad values the same way.
  if (mode != TRANSPARENT && mode != OPAQUE) return 0;
  int old = dc.st.bk_mode;
  dc.st.bk_mode = mode;
  return old;
}
QV_CAPI int GetBkMode(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.bk_mode;
}
QV_CAPI UINT SetTextAlign(HDC h, UINT align) {
  GET_DC(dc, h, 0);
  UINT old = dc.st.text_align;
  // The three flags together cover bits 0 to 4, including TA_RIGHT and TA_BOTTOM, which are parts
  // of TA_CENTER and TA_BASELINE. Higher bits are dropped: 0x106 is stored as 6.
  dc.st.text_align = align & (TA_UPDATECP | TA_CENTER | TA_BASELINE);
  return old;
}
QV_CAPI UINT GetTextAlign(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.text_align;
}
QV_CAPI int SetROP2(HDC h, int rop) {
  GET_DC(dc, h, 0);
  if (rop < R2_BLACK || rop > R2_WHITE) return 0;
  int old = dc.st.rop2;
  dc.st.rop2 = rop;
  return old;
}
QV_CAPI int GetROP2(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.rop2;
}
QV_CAPI int SetStretchBltMode(HDC h, int mode) {
  GET_DC(dc, h, 0);
  // Accepts 1 to 3, so HALFTONE (4) is refused.
  if (mode < BLACKONWHITE || mode > COLORONCOLOR) return 0;
  int old = dc.st.stretch_mode;
  dc.st.stretch_mode = mode;
  return old;
}
QV_CAPI int GetStretchBltMode(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.stretch_mode;
}
QV_CAPI int SetPolyFillMode(HDC h, int mode) {
  GET_DC(dc, h, 0);
  if (mode != ALTERNATE && mode != WINDING) return 0;
  int old = dc.st.poly_fill;
  dc.st.poly_fill = mode;
  return old;
}
QV_CAPI int GetPolyFillMode(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.poly_fill;
}
QV_CAPI int SetTextCharacterExtra(HDC h, int extra) {
  // Zero is an ordinary spacing, so failure needs a value of its own.
  GET_DC(dc, h, 0x80000000);
  int old = dc.st.char_extra;
  dc.st.char_extra = extra;
  return old;
}
QV_CAPI int GetTextCharacterExtra(HDC h) {
  GET_DC(dc, h, 0x80000000);
  return dc.st.char_extra;
}
QV_CAPI int SetTextJustification(HDC h, int break_extra, int break_count) {
  GET_DC(dc, h, 0);
  // Without break characters there is nothing to carry the extra width, so a count of zero or less
  // clears both fields.
  dc.st.break_extra = break_count > 0 ? break_extra : 0;
  dc.st.break_count = break_count > 0 ? break_count : 0;
  return 1;
}

// Packs x into the low word and y into the high word, keeping 16 bits of each: (-1, 2) becomes
// 0x0002FFFF. Larger coordinates are cut, so the Ex calls are the ones that return full values.
static DWORD pack(POINT p) { return static_cast<DWORD>(MAKELONG(p.x, p.y)); }
static DWORD pack(SIZE s) { return static_cast<DWORD>(MAKELONG(s.cx, s.cy)); }

QV_CAPI BOOL SetBrushOrgEx(HDC h, int x, int y, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.brush_org;
  dc.st.brush_org = POINT{x, y};
  return TRUE;
}
// A result of 0 can mean either a failed call or an old origin of (0, 0); the packed setters
// further down share this.
QV_CAPI DWORD SetBrushOrg(HDC h, int x, int y) {
  POINT old{0, 0};
  if (!SetBrushOrgEx(h, x, y, &old)) return 0;
  return pack(old);
}
QV_CAPI DWORD GetBrushOrg(HDC h) {
  GET_DC(dc, h, 0);
  return pack(dc.st.brush_org);
}
QV_CAPI BOOL GetDCOrgEx(HDC h, LPPOINT origin) {
  GET_DC(dc, h, FALSE);
  if (!origin) return FALSE;
  *origin = dc.origin;
  return TRUE;
}
QV_CAPI DWORD GetDCOrg(HDC h) {
  POINT p{0, 0};
  GetDCOrgEx(h, &p);
  return pack(p);
}

// ---- mapping ----
static void fix_isotropic(Dc& dc) {
  DcState& s = dc.st;
  // Zero window extents would be divisors below.
  if (s.map_mode != MM_ISOTROPIC || s.win_ext.cx == 0 || s.win_ext.cy == 0) return;
  // Keep one scale on both axes: shrink the axis that would be larger.
  double sx = std::abs(double(s.vp_ext.cx) / s.win_ext.cx);
  double sy = std::abs(double(s.vp_ext.cy) / s.win_ext.cy);
  // With window 100 by 100 and viewport 200 by 100 the scales are 2 and 1, so the second branch
  // cuts the viewport width to 100. Signs are kept, so an upward y axis stays upward.
  if (sx < sy) {
    int v = static_cast<int>(std::abs(s.win_ext.cy) * sx + 0.5);
    // At least 1, because dp_to_lp divides by the viewport extent.
    s.vp_ext.cy = s.vp_ext.cy < 0 ? -std::max(v, 1) : std::max(v, 1);
  } else if (sy < sx) {
    int v = static_cast<int>(std::abs(s.win_ext.cx) * sy + 0.5);
    s.vp_ext.cx = s.vp_ext.cx < 0 ? -std::max(v, 1) : std::max(v, 1);
  }
}

QV_CAPI int SetMapMode(HDC h, int mode) {
  GET_DC(dc, h, 0);
  if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
  int old = dc.st.map_mode;
  DcState& s = dc.st;
  // Logical units per inch for the fixed modes: 254 tenths of a millimetre, or 1440 twips, make
  // one inch. Zero means the mode has no fixed scale.
  int units = 0;
  switch (mode) {
    case MM_TEXT: s.win_ext = SIZE{1, 1}; s.vp_ext = SIZE{1, 1}; break;
    case MM_LOMETRIC: units = 254; break;
    case MM_HIMETRIC: units = 2540; break;
    case MM_LOENGLISH: units = 100; break;
    case MM_HIENGLISH: units = 1000; break;
    case MM_TWIPS: units = 1440; break;
    default: break;  // the scalable modes keep the current extents
  }
  if (units) {
    s.win_ext = SIZE{units, units};
    // An inch of logical units maps to an inch of pixels; the minus sign makes y grow upward.
    s.vp_ext = SIZE{dc.logpixels_x, -dc.logpixels_y};
  }
  // Must be stored before fix_isotropic, which acts only when it sees MM_ISOTROPIC.
  s.map_mode = mode;
  fix_isotropic(dc);
  invalidate_font(dc);
  return old;
}
QV_CAPI int GetMapMode(HDC h) {
  GET_DC(dc, h, 0);
  return dc.st.map_mode;
}

QV_CAPI BOOL SetWindowOrgEx(HDC h, int x, int y, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.win_org;
  // Moving an origin changes neither the scale nor the clip, which is held in device units, so no
  // cache is marked stale.
  dc.st.win_org = POINT{x, y};
  return TRUE;
}
QV_CAPI BOOL GetWindowOrgEx(HDC h, LPPOINT out) {
  GET_DC(dc, h, FALSE);
  if (out) *out = dc.st.win_org;
  return out != nullptr;
}
QV_CAPI BOOL SetViewportOrgEx(HDC h, int x, int y, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.vp_org;
  dc.st.vp_org = POINT{x, y};
  return TRUE;
}
QV_CAPI BOOL GetViewportOrgEx(HDC h, LPPOINT out) {
  GET_DC(dc, h, FALSE);
  if (out) *out = dc.st.vp_org;
  return out != nullptr;
}
QV_CAPI BOOL SetWindowExtEx(HDC h, int x, int y, LPSIZE old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.win_ext;
  // The other modes own their extents: the request is ignored yet reported as success, with the
  // old extent already handed back.
  if (dc.st.map_mode != MM_ISOTROPIC && dc.st.map_mode != MM_ANISOTROPIC) return TRUE;
  // Zero is refused because lp_to_dp divides by the window extent.
  if (x == 0 || y == 0) return FALSE;
  dc.st.win_ext = SIZE{x, y};
  // In isotropic mode this can shrink the viewport for good. From window 100 by 100 and viewport
  // 200 by 200, a window of 200 by 100 cuts the viewport to 200 by 100; going back to 100 by 100
  // then leaves 100 by 100.
  fix_isotropic(dc);
  invalidate_font(dc);
  return TRUE;
}
QV_CAPI BOOL GetWindowExtEx(HDC h, LPSIZE out) {
  GET_DC(dc, h, FALSE);
  if (out) *out = dc.st.win_ext;
  return out != nullptr;
}
QV_CAPI BOOL SetViewportExtEx(HDC h, int x, int y, LPSIZE old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.vp_ext;
  if (dc.st.map_mode != MM_ISOTROPIC && dc.st.map_mode != MM_ANISOTROPIC) return TRUE;
  if (x == 0 || y == 0) return FALSE;
  dc.st.vp_ext = SIZE{x, y};
  // The stored extent may be smaller than requested: 300 by 200 over a 100 by 100 window becomes
  // 200 by 200 in isotropic mode.
  fix_isotropic(dc);
  invalidate_font(dc);
  return TRUE;
}
QV_CAPI BOOL GetViewportExtEx(HDC h, LPSIZE out) {
  GET_DC(dc, h, FALSE);
  if (out) *out = dc.st.vp_ext;
  return out != nullptr;
}
QV_CAPI BOOL OffsetWindowOrgEx(HDC h, int dx, int dy, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.win_org;
  // The shift is in logical units here, and in device units for the viewport version below.
  dc.st.win_org.x += dx;
  dc.st.win_org.y += dy;
  return TRUE;
}
QV_CAPI BOOL OffsetViewportOrgEx(HDC h, int dx, int dy, LPPOINT old) {
  GET_DC(dc, h, FALSE);
  if (old) *old = dc.st.vp_org;
  dc.st.vp_org.x += dx;
  dc.st.vp_org.y += dy;
  return TRUE;
}

QV_CAPI DWORD SetWindowOrg(HDC h, int x, int y) {
  POINT p{0, 0};
  return SetWindowOrgEx(h, x, y, &p) ? pack(p) : 0;
}
QV_CAPI DWORD GetWindowOrg(HDC h) {
  POINT p{0, 0};
  // For an unknown handle p keeps its zeros, so the packed result is 0.
  GetWindowOrgEx(h, &p);
  return pack(p);
}
QV_CAPI DWORD SetWindowExt(HDC h, int x, int y) {
  SIZE s{0, 0};
  return SetWindowExtEx(h, x, y, &s) ? pack(s) : 0;
}
QV_CAPI DWORD GetWindowExt(HDC h) {
  SIZE s{0, 0};
  GetWindowExtEx(h, &s);
  return pack(s);
}
QV_CAPI DWORD SetViewportOrg(HDC h, int x, int y) {
  POINT p{0, 0};
  return SetViewportOrgEx(h, x, y, &p) ? pack(p) : 0;
}
QV_CAPI DWORD GetViewportOrg(HDC h) {
  POINT p{0, 0};
  GetViewportOrgEx(h, &p);
  return pack(p);
}
QV_CAPI DWORD SetViewportExt(HDC h, int x, int y) {
  SIZE s{0, 0};
  return SetViewportExtEx(h, x, y, &s) ? pack(s) : 0;
}
QV_CAPI DWORD GetViewportExt(HDC h) {
  SIZE s{0, 0};
  GetViewportExtEx(h, &s);
  return pack(s);
}
QV_CAPI DWORD OffsetWindowOrg(HDC h, int dx, int dy) {
  POINT p{0, 0};
  return OffsetWindowOrgEx(h, dx, dy, &p) ? pack(p) : 0;
}
QV_CAPI DWORD OffsetViewportOrg(HDC h, int dx, int dy) {
  POINT p{0, 0};
  return OffsetViewportOrgEx(h, dx, dy, &p) ? pack(p) : 0;
}

// Converts the array in place. Device points are relative to the DC origin, not the surface, and a
// count of 0 succeeds.
QV_CAPI BOOL DPtoLP(HDC h, LPPOINT points, int count) {
  GET_DC(dc, h, FALSE);
  if (!points || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = dp_to_lp(dc, points[i]);
  return TRUE;
}
QV_CAPI BOOL LPtoDP(HDC h, LPPOINT points, int count) {
  GET_DC(dc, h, FALSE);
  if (!points || count < 0) return FALSE;
  for (int i = 0; i < count; ++i) points[i] = lp_to_dp(dc, points[i]);
  return TRUE;
}

// ---- objects ----
QV_CAPI HGDIOBJ SelectObject(HDC h, HGDIOBJ handle) {
  GET_DC(dc, h, nullptr);
  // Takes a share, unlike the DC lookup, because the state keeps the object: it stays alive while
  // selected even if its handle is deleted.
  ObjectRef o = find_object(handle);
  if (!o) return nullptr;
  HGDIOBJ old = nullptr;
  switch (o->type) {
    case ObjType::kPen:
      old = dc.st.pen_h;
      dc.st.pen = std::static_pointer_cast<PenObj>(o);
      dc.st.pen_h = handle;
      return old;
    case ObjType::kBrush:
      old = dc.st.brush_h;
      dc.st.brush = std::static_pointer_cast<BrushObj>(o);
      dc.st.brush_h = handle;
      return old;
    case ObjType::kFont:
      old = dc.st.font_h;
      dc.st.font = std::static_pointer_cast<FontObj>(o);
      dc.st.font_h = handle;
      // The font cache belongs to the previous selection.
      invalidate_font(dc);
      return old;
    case ObjType::kBitmap: {
      // Other kinds get their surface at creation, so bitmaps can be selected into memory DCs
      // only.
      if (dc.kind != DcKind::kMemory) return nullptr;
      auto bmp = std::static_pointer_cast<BitmapObj>(std::move(o));
      if (bmp->selected_in && bmp->selected_in != &dc) return nullptr;  // one DC at a time
      // Read before set_bitmap overwrites the handle.
      old = dc.st.bitmap_h;
      // The bitmap the context already draws into: nothing changes, the clip stays valid.
      if (dc.st.bitmap == bmp && dc.surface == bmp->surface) return old;
      set_bitmap(dc, std::move(bmp));
      return old;
    }
    case ObjType::kRegion: {
      // For a region the result is the clip's complexity code cast to a handle, not a previous
      // object, so it must not be selected back.
      int r = SelectClipRgn(h, static_cast<HRGN>(handle));
      return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(r));
    }
    default: return nullptr;
  }
}

QV_CAPI HGDIOBJ GetCurrentObject(HDC h, UINT type) {
  GET_DC(dc, h, nullptr);
  switch (type) {
    case OBJ_PEN: return dc.st.pen_h;
    case OBJ_BRUSH: return dc.st.brush_h;
    case OBJ_FONT: return dc.st.font_h;
    case OBJ_PAL: return dc.st.palette_h;
    case OBJ_BITMAP: return dc.st.bitmap_h;
    default: return nullptr;
  }
}

// ---- clipping ----
static int clip_result(Dc& dc) { return dc_clip(dc).complexity(); }

QV_CAPI int SelectClipRgn(HDC h, HRGN rgn) {
  GET_DC(dc, h, ERROR);
  if (!rgn) {
    // A null region removes the application clip; surface bounds and visible region still apply.
    dc.st.clip.reset();
  } else {
    Region* r = platform::region_of(rgn);
    if (!r) return ERROR;
    // Stores a copy, so the caller may change or delete the region afterwards.
    dc.st.clip = *r;
  }
  invalidate_clip(dc);
  return clip_result(dc);
}

// Gives the clip calls below a region to work on when none is set: intersecting with the huge
// square yields just the new rectangle, and subtracting from it leaves everything but a hole.
static Region current_app_clip(Dc& dc) {
  if (dc.st.clip) return *dc.st.clip;
  return Region(RECT{-kHuge, -kHuge, kHuge, kHuge});
}

// Takes the origin off again, because st.clip is kept relative to it; what remains is the mapped
// rectangle with its corners in order.
static RECT device_rect(Dc& dc, int l, int t, int r, int b) {
  RECT s = lp_rect_to_surface(dc, l, t, r, b);
  return RECT{s.left - dc.origin.x, s.top - dc.origin.y, s.right - dc.origin.x, s.bottom - dc.origin.y};
}

QV_CAPI int IntersectClipRect(HDC h, int l, int t, int r, int b) {
  GET_DC(dc, h, ERROR);
  dc.st.clip = current_app_clip(dc).intersect(Region(device_rect(dc, l, t, r, b)));
  invalidate_clip(dc);
  return clip_result(dc);
}

QV_CAPI int ExcludeClipRect(HDC h, int l, int t, int r, int b) {
  GET_DC(dc, h, ERROR);
  dc.st.clip = current_app_clip(dc).subtract(Region(device_rect(dc, l, t, r, b)));
  invalidate_clip(dc);
  return clip_result(dc);
}

QV_CAPI int OffsetClipRgn(HDC h, int dx, int dy) {
  GET_DC(dc, h, ERROR);
  if (dc.st.clip) {
    // Scales the offset without the origins and truncates toward zero: in MM_LOENGLISH at 96 dpi,
    // 5 moves the clip 4 pixels. With no application clip nothing moves.
    int sx = dc.st.map_mode == MM_TEXT ? dx : static_cast<int>(dx * double(dc.st.vp_ext.cx) / dc.st.win_ext.cx);
    int sy = dc.st.map_mode == MM_TEXT ? dy : static_cast<int>(dy * double(dc.st.vp_ext.cy) / dc.st.win_ext.cy);
    dc.st.clip->offset(sx, sy);
    invalidate_clip(dc);
  }
  return clip_result(dc);
}

QV_CAPI int GetClipBox(HDC h, LPRECT box) {
  GET_DC(dc, h, ERROR);
  if (!box) return ERROR;
  const Region& c = dc_clip(dc);
  RECT b = c.box();
  // From surface pixels back to logical units: the origin comes off first, then the mapping is
  // undone. The corners are sorted below, as a negative extent reverses them.
  POINT a = dp_to_lp(dc, POINT{b.left - dc.origin.x, b.top - dc.origin.y});
  POINT z = dp_to_lp(dc, POINT{b.right - dc.origin.x, b.bottom - dc.origin.y});
  *box = RECT{std::min(a.x, z.x), std::min(a.y, z.y), std::max(a.x, z.x), std::max(a.y, z.y)};
  // An empty clip is reported as all zeros, since mapping its box could have produced some other
  // point.
  if (c.empty()) *box = RECT{0, 0, 0, 0};
  return c.complexity();
}

QV_CAPI BOOL PtVisible(HDC h, int x, int y) {
  GET_DC(dc, h, FALSE);
  POINT p = lp_to_dp(dc, POINT{x, y});
  // lp_to_dp stops at device units while the clip is in surface pixels, hence the added origin.
  return dc_clip(dc).contains(p.x + dc.origin.x, p.y + dc.origin.y);
}

QV_CAPI BOOL RectVisible(HDC h, const RECT* r) {
  GET_DC(dc, h, FALSE);
  if (!r) return FALSE;
  return dc_clip(dc).intersects(lp_rect_to_surface(dc, r->left, r->top, r->right, r->bottom));
}

// ---- capabilities ----
QV_CAPI int GetDeviceCaps(HDC h, int index) {
  GET_DC(dc, h, 0);
  // An information context counts as a printer only if it carries a job; the one made for the
  // screen does not.
  bool printer = dc.kind == DcKind::kPrinter || (dc.kind == DcKind::kInfo && dc.job);
  int bits = dc.bits;
  // The page or screen size, asked of the screen only by the indexes that need it.
  SIZE size{0, 0};
  switch (index) {
    case HORZSIZE: case VERTSIZE: case HORZRES: case VERTRES: case PHYSICALWIDTH: case PHYSICALHEIGHT:
      if (printer) {
        size = SIZE{dc.page_width, dc.page_height};
      } else {
        auto scr = screen();
        size = SIZE{scr->width(), scr->height()};
      }
      break;
    default: break;
  }
  switch (index) {
    case DRIVERVERSION: return 0x030A;
    case TECHNOLOGY: return printer ? DT_RASPRINTER : DT_RASDISPLAY;
    // Pixels to millimetres, rounded: 1920 pixels at 96 dpi give 508.
    case HORZSIZE: return static_cast<int>(size.cx * 25.4 / dc.logpixels_x + 0.5);
    case VERTSIZE: return static_cast<int>(size.cy * 25.4 / dc.logpixels_y + 0.5);
    case HORZRES: return size.cx;
    case VERTRES: return size.cy;
    // A planar 16-colour screen reports 1 bit on 4 planes, otherwise 4 bits on 1 plane; the
    // product of both answers is the depth either way.
    case BITSPIXEL: return !printer && bits == 4 && screen_planar() ? 1 : bits;
    case PLANES: return !printer && bits == 4 && screen_planar() ? 4 : 1;
    case NUMBRUSHES: return -1;
    // Five pens per colour, so 80 at 4 bits; above 8 bits the answer is -1.
    case NUMPENS: return bits <= 8 ? (1 << bits) * 5 : -1;
    case NUMMARKERS: return 0;
    case NUMFONTS: return 0;
    case NUMCOLORS:
      if (bits == 1) return 2;
      if (bits == 4) return 16;
      // Reports the 20 reserved colours, matching NUMRESERVED, rather than the 256 palette entries
      // given by SIZEPALETTE.
      if (bits == 8) return 20;
      return -1;
    case PDEVICESIZE: return static_cast<int>(sizeof(Dc));
    case CURVECAPS: return 0xFF;
    case LINECAPS: return 0xFE;
    case POLYGONALCAPS: return 0xFF;
    case TEXTCAPS: return 0x7E07;
    case CLIPCAPS: return 1;
    case RASTERCAPS: {
      int caps = RC_BITBLT | RC_BITMAP64 | RC_GDI20_OUTPUT | RC_DI_BITMAP | RC_DIBTODEV |
                 RC_BIGFONT | RC_STRETCHBLT | RC_STRETCHDIB;
      if (printer && !printer_stretches()) caps &= ~RC_STRETCHBLT;
      if (!printer) caps |= RC_FLOODFILL;
      // Kept under the same condition as SIZEPALETTE and NUMRESERVED, so callers get a consistent
      // picture of a palette device.
      if (bits == 8 && !printer) caps |= RC_PALETTE;
      return caps;
    }
    case ASPECTX: return 36;
    case ASPECTY: return 36 * dc.logpixels_x / std::max(1, dc.logpixels_y);
    // The diagonal of a 36 by 36 pixel, 50.9, rounded up.
    case ASPECTXY: return 51;
    case LOGPIXELSX: return dc.logpixels_x;
    case LOGPIXELSY: return dc.logpixels_y;
    case SIZEPALETTE: return bits == 8 && !printer ? 256 : 0;
    case NUMRESERVED: return bits == 8 && !printer ? 20 : 0;
    case COLORRES: return bits == 8 && !printer ? 18 : (bits > 8 ? 24 : 0);
    case PHYSICALWIDTH: return printer ? size.cx : 0;
    case PHYSICALHEIGHT: return printer ? size.cy : 0;
    case PHYSICALOFFSETX:
    case PHYSICALOFFSETY: return 0;
    default: return 0;
  }
}

namespace platform::testing {
// Affects existing printer DCs too, because GetDeviceCaps reads the flag at each RASTERCAPS query
// for a printer.
QV_EXPORT void set_printer_stretch_caps(bool stretches) { g_printer_stretches.store(stretches); }
}  // namespace platform::testing
