// The object table (handles with generation counts, so a stale or foreign handle is refused,
// never followed), stock objects, pens, brushes, fonts and the generic object calls.
#include "gdi_private.h"

#include <platform/gdi_testing.h>

#include <algorithm>
#include <cstring>

// The kernel's memory functions, for DIB pattern brushes given as global handles.
extern "C" void* GlobalLock(HGLOBAL) __attribute__((weak));
// Weak references resolve to null when nothing in the program defines them, so callers test the
// function's address before calling it.
extern "C" BOOL GlobalUnlock(HGLOBAL) __attribute__((weak));

namespace platform::gdi {

namespace {

// A null object marks the slot free. The generation outlives the object, so that the next tenant
// of the slot gets a different handle.
struct Slot {
  ObjectRef object;
  uint32_t generation = 0;
};

// Slots are reused but never erased, because a handle encodes its slot's index. The stock array is
// filled on demand by stock_object and holds a second share of each stock object.
struct Table {
  std::vector<Slot> slots;
  std::vector<uint32_t> free_slots;
  ObjectRef stock[SYSTEM_FIXED_FONT + 1];
};

// Created on the first call; callers get the same table each time.
Table& table() {
  static Table* t = new Table();  // outlives every static destructor that might free objects
  return *t;
}

// Bits 0 to 3 hold the type, bits 4 to 31 the slot number plus one, and the bits from 32 up the
// generation, so pointers must be 64 bits wide. Slot 2, generation 1 and type value 7 give
// 0x100000037. Adding one to the slot lets slot_of refuse a zero slot field.
uintptr_t encode(uint32_t slot, uint32_t generation, ObjType type) {
  return (static_cast<uintptr_t>(generation) << 32) | (static_cast<uintptr_t>(slot + 1) << 4) |
         static_cast<uintptr_t>(type);
}

}  // namespace

HGDIOBJ add_object(ObjectRef object) {
  Table& t = table();
  uint32_t slot;
  if (!t.free_slots.empty()) {
    slot = t.free_slots.back();
    t.free_slots.pop_back();
  } else {
    slot = static_cast<uint32_t>(t.slots.size());
    t.slots.emplace_back();
  }
  // Take this reference only after the vector has grown, since growth may move the slots.
  Slot& s = t.slots[slot];
  // The generation stays within 31 bits and skips zero: 0x7FFFFFFF wraps to 0 and becomes 1. No
  // live object therefore has generation 0, and a small integer passed as a handle can't match
  // one.
  s.generation = (s.generation + 1) & 0x7FFFFFFF;
  if (s.generation == 0) s.generation = 1;
  s.object = object;
  // The object remembers its own handle, which is how GetStockObject can return it without
  // searching the table.
  object->handle = reinterpret_cast<HGDIOBJ>(encode(slot, s.generation, object->type));
  return object->handle;
}

namespace {
// The live slot a handle names, or null for a stale or foreign handle.
const Slot* slot_of(HGDIOBJ handle) {
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  if (v == 0) return nullptr;
  uint32_t generation = static_cast<uint32_t>(v >> 32);
  uintptr_t slot1 = (v >> 4) & 0x0FFFFFFF;
  Table& t = table();
  // The slot field is one-based, so zero is invalid and a value equal to the table size names the
  // last slot.
  if (slot1 == 0 || slot1 > t.slots.size()) return nullptr;
  const Slot& s = t.slots[slot1 - 1];
  // These tests refuse, in turn, a freed slot, a slot since given to another object, and a handle
  // whose type bits disagree with the object.
  if (!s.object || s.generation != generation || static_cast<uintptr_t>(s.object->type) != (v & 15))
    return nullptr;
  return &s;
}
}  // namespace

// The returned share keeps the object alive even if its handle is removed while the caller still
// uses it.
ObjectRef find_object(HGDIOBJ handle) {
  const Slot* s = slot_of(handle);
  return s ? s->object : nullptr;
}

Object* peek_object(HGDIOBJ handle) {
  const Slot* s = slot_of(handle);
  return s ? s->object.get() : nullptr;
}

void remove_object(HGDIOBJ handle) {
  // This share delays any destruction until the function returns, when the slot is already empty
  // and on the free list.
  ObjectRef o = find_object(handle);
  if (!o) return;
  uintptr_t v = reinterpret_cast<uintptr_t>(handle);
  uint32_t slot = static_cast<uint32_t>(((v >> 4) & 0x0FFFFFFF) - 1);
  Table& t = table();
  // Only the object is dropped. The generation stays for add_object to advance, so old handles
  // remain refused after the slot is reused.
  t.slots[slot].object.reset();
  t.free_slots.push_back(slot);
}

namespace {

ObjectRef make_pen(int style, int width, COLORREF color) {
  auto p = std::make_shared<PenObj>();
  p->lp.lopnStyle = style;
  p->lp.lopnWidth = POINT{width, 0};
  p->lp.lopnColor = color;
  return p;
}

ObjectRef make_brush(UINT style, COLORREF color, intptr_t hatch) {
  auto b = std::make_shared<BrushObj>();
  b->lb.lbStyle = style;
  b->lb.lbColor = color;
  b->lb.lbHatch = hatch;
  return b;
}

ObjectRef make_font(int height, int weight, const char* face, BYTE pitch_family) {
  auto f = std::make_shared<FontObj>();
  f->lf.lfHeight = height;
  f->lf.lfWeight = weight;
  f->lf.lfPitchAndFamily = pitch_family;
  f->lf.lfCharSet = ANSI_CHARSET;
  // The structure starts zeroed and at most LF_FACESIZE - 1 characters are copied, so the name
  // stays terminated.
  std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
  return f;
}

}  // namespace

// Creates each stock object on its first request and returns the same one afterwards. Index 9 lies
// inside the range but names no object, so it yields null like an index out of range.
ObjectRef stock_object(int index) {
  Table& t = table();
  if (index < 0 || index > SYSTEM_FIXED_FONT || index == 9) return nullptr;
  if (t.stock[index]) return t.stock[index];
  ObjectRef o;
  switch (index) {
    case WHITE_BRUSH: o = make_brush(BS_SOLID, RGB(255, 255, 255), 0); break;
    case LTGRAY_BRUSH: o = make_brush(BS_SOLID, RGB(192, 192, 192), 0); break;
    case GRAY_BRUSH: o = make_brush(BS_SOLID, RGB(128, 128, 128), 0); break;
    case DKGRAY_BRUSH: o = make_brush(BS_SOLID, RGB(64, 64, 64), 0); break;
    case BLACK_BRUSH: o = make_brush(BS_SOLID, RGB(0, 0, 0), 0); break;
    case NULL_BRUSH: o = make_brush(BS_NULL, 0, 0); break;
    case WHITE_PEN: o = make_pen(PS_SOLID, 1, RGB(255, 255, 255)); break;
    case BLACK_PEN: o = make_pen(PS_SOLID, 1, RGB(0, 0, 0)); break;
    case NULL_PEN: o = make_pen(PS_NULL, 1, 0); break;
    case OEM_FIXED_FONT: o = make_font(12, FW_NORMAL, "Terminal", FIXED_PITCH | FF_MODERN); break;
    case ANSI_FIXED_FONT: o = make_font(13, FW_NORMAL, "Courier", FIXED_PITCH | FF_MODERN); break;
    case ANSI_VAR_FONT: o = make_font(13, FW_NORMAL, "MS Sans Serif", VARIABLE_PITCH | FF_SWISS); break;
    case SYSTEM_FONT:
    case DEVICE_DEFAULT_FONT: o = make_font(16, FW_BOLD, "System", VARIABLE_PITCH | FF_SWISS); break;
    case SYSTEM_FIXED_FONT: o = make_font(16, FW_NORMAL, "Fixedsys", FIXED_PITCH | FF_MODERN); break;
    case DEFAULT_PALETTE: {
      auto p = std::make_shared<PaletteObj>();
      const auto& sys = system_palette();
      // Takes the first ten and last ten system colours: i = 9 reads entry 9, i = 10 reads entry
      // 246 and i = 19 reads entry 255. These are the positions is_static reserves under
      // SYSPAL_STATIC.
      for (int i = 0; i < 20; ++i) {
        uint32_t c = sys[i < 10 ? i : 236 + i];
        p->entries.push_back(PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0});
      }
      o = p;
      break;
    }
    default: return nullptr;
  }
  // The flag makes DeleteObject report success without removing the object, and keeps it out of
  // live_gdi_objects.
  o->stock = true;
  add_object(o);
  t.stock[index] = o;
  return o;
}

}  // namespace platform::gdi

using namespace platform::gdi;

QV_CAPI HGDIOBJ GetStockObject(int index) {
  ObjectRef o = stock_object(index);
  return o ? o->handle : nullptr;
}

QV_CAPI HPEN CreatePen(int style, int width, COLORREF color) {
  if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
  // A negative width is stored as 0.
  return static_cast<HPEN>(add_object(make_pen(style, std::max(width, 0), color)));
}

QV_CAPI HPEN CreatePenIndirect(const LOGPEN* pen) {
  if (!pen) return nullptr;
  // Only the x member of the width is used; y is ignored.
  return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

QV_CAPI HBRUSH CreateSolidBrush(COLORREF color) {
  return static_cast<HBRUSH>(add_object(make_brush(BS_SOLID, color, 0)));
}

QV_CAPI HBRUSH CreateHatchBrush(int hatch, COLORREF color) {
  if (hatch < HS_HORIZONTAL || hatch > HS_DIAGCROSS) return nullptr;
  return static_cast<HBRUSH>(add_object(make_brush(BS_HATCHED, color, hatch)));
}

QV_CAPI HBRUSH CreatePatternBrush(HBITMAP bitmap) {
  auto bmp = find<BitmapObj>(bitmap, ObjType::kBitmap);
  if (!bmp || !bmp->surface || bmp->surface->width() == 0 || bmp->surface->height() == 0) return nullptr;
  auto b = std::make_shared<BrushObj>();
  b->lb.lbStyle = BS_PATTERN;
  // GetObject reports this handle back in the LOGBRUSH; the pixels come from the separate copy.
  b->lb.lbHatch = reinterpret_cast<intptr_t>(bitmap);
  // The brush keeps its own copy, so the bitmap may be deleted afterwards.
  b->pattern = std::make_shared<platform::Surface>(*bmp->surface);
  b->pattern_mono = bmp->surface->bits() == 1;
  return static_cast<HBRUSH>(add_object(b));
}

// Builds a temporary bitmap from the packed DIB and lets CreatePatternBrush copy its pixels, so
// the bitmap can be deleted at once. Only DIB_RGB_COLORS is accepted.
static HBRUSH dib_pattern_brush(const void* packed, UINT usage) {
  if (!packed || usage != DIB_RGB_COLORS) return nullptr;
  HBITMAP bmp = platform::bitmap_from_packed_dib(packed, 0);
  if (!bmp) return nullptr;
  HBRUSH brush = CreatePatternBrush(bmp);
  DeleteObject(bmp);
  // CreatePatternBrush recorded the temporary bitmap's handle, which is now stale, so the style
  // and hatch are rewritten. If no brush was made, the lookup finds nothing and null is returned.
  if (auto b = find<BrushObj>(brush, ObjType::kBrush)) {
    b->lb.lbStyle = BS_DIBPATTERN;
    b->lb.lbHatch = 0;
  }
  return brush;
}

QV_CAPI HBRUSH CreateDIBPatternBrush(HGLOBAL packed_dib, UINT usage) {
  if (!packed_dib || !GlobalLock) return nullptr;
  void* p = GlobalLock(packed_dib);
  HBRUSH b = dib_pattern_brush(p, usage);
  // The memory can be unlocked here because the brush already owns a copy of the pattern. A failed
  // lock is not paired with an unlock.
  if (p && GlobalUnlock) GlobalUnlock(packed_dib);
  if (b) {
    if (auto bo = find<BrushObj>(b, ObjType::kBrush)) bo->lb.lbHatch = reinterpret_cast<intptr_t>(packed_dib);
  }
  return b;
}

QV_CAPI HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
  if (!lb) return nullptr;
  switch (lb->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(lb->lbColor);
    // Returns the shared stock brush and creates nothing; a later DeleteObject on it succeeds
    // without effect.
    case BS_NULL: return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    case BS_HATCHED: return CreateHatchBrush(static_cast<int>(lb->lbHatch), lb->lbColor);
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    // For this style the low word of lbColor carries the colour usage, not a colour.
    case BS_DIBPATTERN: return CreateDIBPatternBrush(reinterpret_cast<HGLOBAL>(lb->lbHatch), lb->lbColor & 0xFFFF);
    default: return nullptr;
  }
}

QV_CAPI HFONT CreateFontIndirect(const LOGFONT* lf) {
  if (!lf) return nullptr;
  auto f = std::make_shared<FontObj>();
  f->lf = *lf;
  // The caller's name may fill the whole array, so the last byte is forced to zero.
  f->lf.lfFaceName[LF_FACESIZE - 1] = '\0';
  return static_cast<HFONT>(add_object(f));
}

QV_CAPI HFONT CreateFont(int height, int width, int escapement, int orientation, int weight,
                         BYTE italic, BYTE underline, BYTE strike_out, BYTE char_set,
                         BYTE out_precision, BYTE clip_precision, BYTE quality,
                         BYTE pitch_and_family, LPCSTR face) {
  LOGFONT lf{};
  lf.lfHeight = height;
  lf.lfWidth = width;
  lf.lfEscapement = escapement;
  lf.lfOrientation = orientation;
  lf.lfWeight = weight;
  lf.lfItalic = italic;
  lf.lfUnderline = underline;
  lf.lfStrikeOut = strike_out;
  lf.lfCharSet = char_set;
  lf.lfOutPrecision = out_precision;
  lf.lfClipPrecision = clip_precision;
  lf.lfQuality = quality;
  lf.lfPitchAndFamily = pitch_and_family;
  // A null face leaves the name empty, as the structure was zeroed.
  if (face) std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
  return CreateFontIndirect(&lf);
}

// DeleteObject calls given no live object (a handle deleted twice, say), for tests.
static int g_failed_deletes = 0;

QV_CAPI BOOL DeleteObject(HGDIOBJ handle) {
  ObjectRef o = find_object(handle);
  // A null handle also returns FALSE but is not counted as a failed delete.
  if (!o && handle) ++g_failed_deletes;
  if (!o || o->type == ObjType::kDc) return FALSE;
  if (o->stock) return TRUE;
  // A DC that still has it selected keeps the object alive until it selects another.
  remove_object(handle);
  return TRUE;
}

QV_CAPI BOOL IsGDIObject(HGDIOBJ handle) { return find_object(handle) != nullptr; }

QV_CAPI DWORD GetObjectType(HGDIOBJ handle) {
  ObjectRef o = find_object(handle);
  if (!o) return 0;
  if (o->type == ObjType::kDc) {
    auto dc = find_dc(static_cast<HDC>(handle));
    // Only memory DCs are told apart; display, printer and information DCs report OBJ_DC.
    return dc && dc->kind == DcKind::kMemory ? OBJ_MEMDC : OBJ_DC;
  }
  return static_cast<DWORD>(o->type);
}

// A null buffer asks for the full size. Otherwise at most want bytes are copied and that number
// returned, so a short buffer receives a truncated structure and a size of zero or less receives
// nothing.
static int copy_out(const void* src, int size, int want, void* buffer) {
  if (!buffer) return size;
  if (want <= 0) return 0;
  int n = std::min(size, want);
  std::memcpy(buffer, src, n);
  return n;
}

QV_CAPI int GetObject(HGDIOBJ handle, int size, void* buffer) {
  Object* o = peek_object(handle);  // only read: no share taken
  if (!o) return 0;
  // The type tag alone selects each static_cast below, so an object's tag must match its concrete
  // class.
  switch (o->type) {
    case ObjType::kPen: {
      auto* p = static_cast<PenObj*>(o);
      return copy_out(&p->lp, sizeof(LOGPEN), size, buffer);
    }
    case ObjType::kBrush: {
      auto* b = static_cast<BrushObj*>(o);
      return copy_out(&b->lb, sizeof(LOGBRUSH), size, buffer);
    }
    case ObjType::kFont: {
      auto* f = static_cast<FontObj*>(o);
      return copy_out(&f->lf, sizeof(LOGFONT), size, buffer);
    }
    case ObjType::kBitmap: {
      auto* b = static_cast<BitmapObj*>(o);
      BITMAP bm{};
      bm.bmType = 0;
      bm.bmWidth = b->surface->width();
      bm.bmHeight = b->surface->height();
      // A planar bitmap is described as four planes of one bit, whatever depth its surface stores.
      bm.bmBitsPixel = static_cast<BYTE>(b->planar ? 1 : b->surface->bits());
      bm.bmPlanes = static_cast<BYTE>(b->planar ? 4 : 1);
      // Rows are rounded up to whole 16-bit words, per plane: 17 pixels at one bit give (17 + 15)
      // / 16 = 2 words, or 4 bytes.
      bm.bmWidthBytes = ((bm.bmWidth * bm.bmBitsPixel + 15) / 16) * 2;
      bm.bmBits = nullptr;
      return copy_out(&bm, sizeof(BITMAP), size, buffer);
    }
    case ObjType::kPalette: {
      auto* p = static_cast<PaletteObj*>(o);
      // For a palette the result is just its entry count as a WORD; GetPaletteEntries reads the
      // colours.
      WORD n = static_cast<WORD>(p->entries.size());
      return copy_out(&n, sizeof(WORD), size, buffer);
    }
    default: return 0;
  }
}

QV_CAPI BOOL UnrealizeObject(HGDIOBJ handle) {
  ObjectRef o = find_object(handle);
  if (!o) return FALSE;
  if (o->type == ObjType::kPalette) {
    auto p = std::static_pointer_cast<PaletteObj>(o);
    // Forgetting the old slots makes the next realize match each entry afresh instead of keeping
    // its previous place.
    std::fill(p->system_index.begin(), p->system_index.end(), -1);
    return TRUE;
  }
  // A brush is realised afresh at every use, aligned to the DC's brush origin.
  return o->type == ObjType::kBrush;
}

// ---- counts for tests ----
namespace platform::testing {

// Walks the whole table and leaves out stock objects, so the count covers only what callers
// created and have not deleted.
int live_gdi_objects(DWORD type) {
  int n = 0;
  for (const auto& slot : platform::gdi::table().slots)
    if (slot.object && !slot.object->stock && static_cast<DWORD>(slot.object->type) == type) ++n;
  return n;
}

int failed_gdi_deletes() { return g_failed_deletes; }

}  // namespace platform::testing
