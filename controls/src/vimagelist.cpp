// VIMAGELIST: adding strips with their prepared variants (mask, normal, highlighted,
// embossed), finding the strip of an image and drawing an image plainly, through its mask or
// as one of its variants.
#include <qvcontrols/vimagelist.h>

#include <platform/gdi_internal.h>

#include <new>

namespace {

constexpr COLORREF kDefaultTransparent = 0x00FF0000;  // pure blue
constexpr COLORREF kDefaultBackground = 0;
constexpr DWORD kDSPDxax = 0x00E20746;
constexpr DWORD kPSDPxax = 0x00B8074A;

// A memory context compatible with the screen, its first bitmap put back and the context
// deleted when it goes.
class MemoryDc {
 public:
  explicit MemoryDc(HBITMAP bitmap) : dc_(CreateCompatibleDC(nullptr)) {
    if (dc_ && bitmap) old_ = SelectObject(dc_, bitmap);
  }
  ~MemoryDc() {
    if (!dc_) return;
    if (old_) SelectObject(dc_, old_);
    DeleteDC(dc_);
  }
  explicit operator bool() const { return dc_ != nullptr; }
  HDC get() const { return dc_; }

 private:
  HDC dc_;
  HGDIOBJ old_ = nullptr;
  MemoryDc(const MemoryDc&) = delete;
  MemoryDc& operator=(const MemoryDc&) = delete;
};

// A bitmap of the same description as source holding a copy of it; null on failure.
HBITMAP copy_bitmap(HBITMAP source) {
  BITMAP bm{};
  if (!source || !GetObject(source, sizeof bm, &bm)) return nullptr;
  bm.bmBits = nullptr;
  HBITMAP copy = CreateBitmapIndirect(&bm);
  if (!copy) return nullptr;
  MemoryDc from(source), to(copy);
  if (!from || !to) {
    DeleteObject(copy);
    return nullptr;
  }
  BitBlt(to.get(), 0, 0, bm.bmWidth, bm.bmHeight, from.get(), 0, 0, SRCCOPY);
  return copy;
}

// Replaces colour a by colour b in bitmap (in place), through a monochrome mask of the pixels
// equal to a. A monochrome bitmap is left as it is.
void replace_colour(HBITMAP bitmap, COLORREF a, COLORREF b) {
  BITMAP bm{};
  if (!GetObject(bitmap, sizeof bm, &bm)) return;
  if (bm.bmPlanes == 1 && bm.bmBitsPixel == 1) return;
  HBITMAP mono = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  if (!mono) return;
  {
    MemoryDc copy(bitmap), mask(mono);
    HBRUSH brush = CreateSolidBrush(b);
    if (copy && mask && brush) {
      SetBkColor(copy.get(), a);
      BitBlt(mask.get(), 0, 0, bm.bmWidth, bm.bmHeight, copy.get(), 0, 0, SRCCOPY);
      HGDIOBJ old_brush = SelectObject(copy.get(), brush);
      SetBkColor(copy.get(), RGB(255, 255, 255));
      SetTextColor(copy.get(), RGB(0, 0, 0));
      BitBlt(copy.get(), 0, 0, bm.bmWidth, bm.bmHeight, mask.get(), 0, 0, kDSPDxax);
      SelectObject(copy.get(), old_brush);
    }
    if (brush) DeleteObject(brush);
  }
  DeleteObject(mono);
}

HBITMAP replaced_copy(HBITMAP source, COLORREF a, COLORREF b) {
  HBITMAP copy = copy_bitmap(source);
  if (copy) replace_colour(copy, a, b);
  return copy;
}

// The etched relief of the shapes: button face with a highlight edge above and left of each
// shape and a shadow edge on its lower right.
HBITMAP make_embossed(HBITMAP source, COLORREF background, int w, int h) {
  HBITMAP a = CreateBitmap(w, h, 1, 1, nullptr);
  HBITMAP b = CreateBitmap(w, h, 1, 1, nullptr);
  HDC screen = GetDC(nullptr);
  HBITMAP e = screen ? CreateCompatibleBitmap(screen, w, h) : nullptr;
  if (screen) ReleaseDC(nullptr, screen);
  bool ok = a && b && e;
  if (ok) {
    MemoryDc src(source), da(a), db(b), de(e);
    ok = src && da && db && de;
    if (ok) {
      SetBkColor(src.get(), background);
      PatBlt(da.get(), 0, 0, w, h, WHITENESS);
      BitBlt(da.get(), 0, 0, w - 1, h - 1, src.get(), 1, 1, SRCCOPY);
      BitBlt(da.get(), 0, 0, w, h, src.get(), 0, 0, MERGEPAINT);
      BitBlt(db.get(), 0, 0, w, h, src.get(), 0, 0, SRCCOPY);
      BitBlt(db.get(), 0, 0, w - 1, h - 1, src.get(), 1, 1, MERGEPAINT);
      HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
      HBRUSH shadow = CreateSolidBrush(GetSysColor(COLOR_BTNSHADOW));
      HBRUSH light = CreateSolidBrush(GetSysColor(COLOR_BTNHIGHLIGHT));
      ok = face && shadow && light;
      if (ok) {
        HGDIOBJ old = SelectObject(de.get(), face);
        PatBlt(de.get(), 0, 0, w, h, PATCOPY);
        SetBkColor(de.get(), RGB(255, 255, 255));
        SetTextColor(de.get(), RGB(0, 0, 0));
        SelectObject(de.get(), shadow);
        BitBlt(de.get(), 0, 0, w, h, db.get(), 0, 0, kPSDPxax);
        SelectObject(de.get(), light);
        BitBlt(de.get(), 0, 0, w, h, da.get(), 0, 0, kPSDPxax);
        SelectObject(de.get(), old);
      }
      for (HBRUSH br : {face, shadow, light})
        if (br) DeleteObject(br);
    }
  }
  if (a) DeleteObject(a);
  if (b) DeleteObject(b);
  if (!ok && e) {
    DeleteObject(e);
    e = nullptr;
  }
  return e;
}

COLORREF pick_colour(unsigned mode, COLORREF given, COLORREF fallback, HBITMAP bitmap) {
  if (mode == 2) return given;
  if (mode == 1) {
    MemoryDc dc(bitmap);
    if (dc) return GetPixel(dc.get(), 0, 0);
  }
  return fallback;
}

// Puts back the first bitmap of a context an item keeps and deletes it.
void release_context(HDC& dc, HGDIOBJ& old) {
  if (!dc) return;
  SelectObject(dc, old);
  DeleteDC(dc);
  dc = nullptr;
  old = nullptr;
}

void delete_bitmap(HBITMAP& b) {
  if (b) DeleteObject(b);
  b = nullptr;
}

// The context to draw source, one of item's pictures (variant names which), from. A picture
// the list owns stays selected in a context of the item's own between draws, so a draw
// selects nothing; the caller's strip is selected into the list's shared context for this draw
// only, and *restore is what to select back there afterwards (null: nothing to put back).
HDC source_context(VILITEM* item, int variant, HBITMAP source, HDC shared, HGDIOBJ* restore) {
  *restore = nullptr;
  if (variant != VILITEM::kPlainSource || item->owns_bitmap) {
    HDC& held = item->source_dc[variant];
    if (!held && (held = CreateCompatibleDC(nullptr))) {
      item->source_dc_old[variant] = SelectObject(held, source);
      if (!item->source_dc_old[variant]) {
        DeleteDC(held);
        held = nullptr;
      }
    }
    if (held) return held;
  }
  *restore = SelectObject(shared, source);
  return shared;
}

// Frees the strip's own bitmap from the context that keeps it, before work that selects it
// elsewhere.
void free_strip(VILITEM* item) {
  release_context(item->source_dc[VILITEM::kPlainSource], item->source_dc_old[VILITEM::kPlainSource]);
}

}  // namespace

VILITEM::VILITEM()
    : bitmap(nullptr),
      work(nullptr),
      embossed(nullptr),
      highlighted(nullptr),
      normal(nullptr),
      mask(nullptr),
      transparent(kDefaultTransparent),
      background(kDefaultBackground),
      planes(0),
      bits_per_pixel(0),
      extent{0, 0, 0, 0},
      count(1),
      first(0),
      owns_bitmap(0) {}

VILITEM::~VILITEM() {
  release_context(mask_dc, mask_dc_old);
  release_context(work_dc, work_dc_old);
  for (int k = 0; k < kSources; ++k) release_context(source_dc[k], source_dc_old[k]);
  delete_bitmap(work);
  delete_bitmap(embossed);
  delete_bitmap(highlighted);
  delete_bitmap(normal);
  delete_bitmap(mask);
  if (owns_bitmap) delete_bitmap(bitmap);
}

VIMAGELIST::VIMAGELIST(int owns) : VIMAGELIST(1000u, owns) {}

VIMAGELIST::VIMAGELIST(unsigned cap, int owns)
    : strips(nullptr),
      count(0),
      capacity(static_cast<WORD>(cap == 0 || cap > 0xFFFF ? 1000 : cap)),
      total(0),
      owns_bitmaps(static_cast<short>(owns)) {
  strips = new (std::nothrow) VILITEM*[capacity]();
  // Without its array the list refuses every strip.
  if (!strips) capacity = 0;
}

VIMAGELIST::~VIMAGELIST() {
  for (int k = 0; k < count; ++k) delete strips[k];
  delete[] strips;
  if (dc_) DeleteDC(dc_);
}

int VIMAGELIST::ADDIMAGE(HBITMAP bitmap, unsigned flags, unsigned transparent_mode,
                         unsigned background_mode, unsigned long transparent_colour,
                         unsigned long background_colour, int n) {
  return ADDIMAGE(bitmap, flags, transparent_mode, background_mode, nullptr, transparent_colour,
                  background_colour, n);
}

int VIMAGELIST::ADDIMAGE(HBITMAP bitmap, unsigned flags, unsigned transparent_mode,
                         unsigned background_mode, HBITMAP mask, unsigned long transparent_colour,
                         unsigned long background_colour, int n) {
  if (count >= capacity || !bitmap) return -1;
  if (n < 1) n = 1;
  // Indexes are 16-bit: a strip that would run past them is refused.
  if (static_cast<unsigned>(total) + static_cast<unsigned>(n) > 0x7FFF) return -1;
  BITMAP bm{};
  if (!GetObject(bitmap, sizeof bm, &bm)) return -1;
  VILITEM* item = new (std::nothrow) VILITEM;
  if (!item) return -1;
  item->bitmap = bitmap;
  item->planes = bm.bmPlanes;
  item->bits_per_pixel = bm.bmBitsPixel;
  item->extent = RECT{0, 0, bm.bmWidth, bm.bmHeight};
  item->count = static_cast<short>(n);
  item->first = static_cast<short>(total);
  item->owns_bitmap = owns_bitmaps;
  item->transparent =
      pick_colour(transparent_mode, transparent_colour, kDefaultTransparent, bitmap);
  item->background = pick_colour(background_mode, background_colour, kDefaultBackground, bitmap);
  if (flags & VIL_TRANSPARENT) {
    if (mask) {
      item->mask = mask;
    } else if ((item->mask = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr))) {
      MemoryDc src(bitmap), dst(item->mask);
      if (src && dst) {
        SetBkColor(src.get(), item->transparent);
        BitBlt(dst.get(), 0, 0, bm.bmWidth, bm.bmHeight, src.get(), 0, 0, SRCCOPY);
      }
    }
    item->work = copy_bitmap(bitmap);
  }
  item->normal = replaced_copy(bitmap, item->transparent, GetSysColor(COLOR_WINDOW));
  if (flags & VIL_EMBOSS)
    item->embossed = make_embossed(bitmap, item->background, bm.bmWidth, bm.bmHeight);
  if (flags & VIL_HIGHLIGHT)
    item->highlighted = replaced_copy(bitmap, item->transparent, GetSysColor(COLOR_HIGHLIGHT));
  int first = total;
  strips[count] = item;
  total = static_cast<WORD>(total + n);
  ++count;
  return first;
}

int VIMAGELIST::ADDIMAGE(HINSTANCE module, unsigned resource_id, unsigned flags,
                         unsigned transparent_mode, unsigned background_mode,
                         unsigned long transparent_colour, unsigned long background_colour,
                         int n) {
  return ADDIMAGE(module, MAKEINTRESOURCE(resource_id), flags, transparent_mode, background_mode,
                  transparent_colour, background_colour, n);
}

int VIMAGELIST::ADDIMAGE(HINSTANCE module, char* resource_name, unsigned flags,
                         unsigned transparent_mode, unsigned background_mode,
                         unsigned long transparent_colour, unsigned long background_colour,
                         int n) {
  HBITMAP bitmap = LoadBitmap(module, resource_name);
  if (!bitmap) return -1;
  int first = ADDIMAGE(bitmap, flags, transparent_mode, background_mode, transparent_colour,
                       background_colour, n);
  // A bitmap the list loaded itself has no other holder: its strip owns it, and one the list
  // could not take is not left behind.
  if (first < 0) {
    DeleteObject(bitmap);
  } else {
    strips[count - 1]->owns_bitmap = 1;
  }
  return first;
}

int VIMAGELIST::ADDIMAGE(HINSTANCE module, unsigned resource_id, unsigned flags, int n) {
  return ADDIMAGE(module, resource_id, flags, 0, 0, 0, 0, n);
}

VILITEM* VIMAGELIST::FINDIMAGE(unsigned index) {
  if (index > total || count == 0) return nullptr;
  if (index >= static_cast<unsigned>(strips[count - 1]->first)) return strips[count - 1];
  if (index == static_cast<unsigned>(strips[0]->first)) return strips[0];
  return find_range(index, 0, count - 1);
}

VILITEM* VIMAGELIST::find_range(unsigned index, int lo, int hi) {
  while (true) {
    if (hi == lo || hi == lo + 1) return strips[lo];
    int mid = lo + (hi - lo) / 2;
    unsigned first = static_cast<unsigned>(strips[mid]->first);
    if (index == first) return strips[mid];
    if (index < first) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
}

HDC VIMAGELIST::memory_dc() {
  if (!dc_) dc_ = CreateCompatibleDC(nullptr);
  return dc_;
}

// Every call this makes returns straight back to its caller, so the road of one blit keeps
// nothing across a call.
[[gnu::always_inline]] inline void VIMAGELIST::draw_item(VILITEM* item, HDC dc, int index, int x, int y, int cx,
                                                         int cy, int type) {
  unsigned offset = static_cast<unsigned>(index - item->first);
  if (index < item->first || offset > static_cast<unsigned>(item->count - 1)) return;
  if (item->cell_for_right != item->extent.right || item->cell_for_count != item->count) {
    item->cell_width = item->image_width();
    item->cell_for_right = item->extent.right;
    item->cell_for_count = item->count;
  }
  int w = item->cell_width;
  int sx = w * static_cast<int>(offset);
  int bw = item->extent.right, bh = item->extent.bottom;
  int dw = cx > 0 ? (cx < bw - sx ? cx : bw - sx) : w;
  int dh = cy > 0 ? (cy < bh ? cy : bh) : bh;
  if (dw <= 0 || dh <= 0) return;
  // Types 0, 2, 4 and 6 are the item's pictures 0 to 3 in that order; one already selected in a
  // context of the item's own (so it exists) is one blit and nothing else.
  static_assert(VID_PLAIN >> 1 == VILITEM::kPlainSource && VID_HIGHLIGHT >> 1 == VILITEM::kHighlightedSource &&
                VID_EMBOSSED >> 1 == VILITEM::kEmbossedSource && VID_BACKGROUND >> 1 == VILITEM::kNormalSource);
  if ((type & ~6) == 0) {
    if (HDC held = item->source_dc[type >> 1]) {
      BitBlt(dc, x, y, dw, dh, held, sx, 0, SRCCOPY);
      return;
    }
  }
  draw_other(item, dc, x, y, dw, dh, sx, type);
}

void VIMAGELIST::draw_other(VILITEM* item, HDC dc, int x, int y, int dw, int dh, int sx, int type) {
  if (type == VID_TRANSPARENT && item->mask && item->work) {
    draw_transparent(item, dc, x, y, dw, dh, sx);
    return;
  }
  HBITMAP source = item->bitmap;
  int variant = VILITEM::kPlainSource;
  if (type == VID_HIGHLIGHT && item->highlighted) {
    source = item->highlighted;
    variant = VILITEM::kHighlightedSource;
  } else if (type == VID_EMBOSSED && item->embossed) {
    source = item->embossed;
    variant = VILITEM::kEmbossedSource;
  } else if (type == VID_BACKGROUND && item->normal) {
    source = item->normal;
    variant = VILITEM::kNormalSource;
  }
  // The picture already selected in a context of the item's own: one blit and nothing else.
  if (HDC held = item->source_dc[variant]) {
    BitBlt(dc, x, y, dw, dh, held, sx, 0, SRCCOPY);
    return;
  }
  HDC mem = memory_dc();
  if (!mem) return;
  HGDIOBJ restore;
  HDC from = source_context(item, variant, source, mem, &restore);
  BitBlt(dc, x, y, dw, dh, from, sx, 0, SRCCOPY);
  if (restore) SelectObject(mem, restore);
}

void VIMAGELIST::draw_searched(HDC dc, int index, int x, int y, int cx, int cy, int type) {
  VILITEM* item = FINDIMAGE(static_cast<unsigned>(index));
  if (item) draw_item(item, dc, index, x, y, cx, cy, type);
}

void VIMAGELIST::DRAWIMAGE(HDC dc, int index, int x, int y, int cx, int cy, int type) {
  // The common draw: an image of the last strip at its own size, of a type whose picture is
  // held in a context of the strip's own and whose cell width is known (draw_item's road,
  // with nothing left to clip).
  if (count && cx <= 0 && cy <= 0 && (type & ~6) == 0) {
    VILITEM* last = strips[count - 1];
    unsigned offset = static_cast<unsigned>(index) - static_cast<unsigned>(last->first);
    HDC held = last->source_dc[type >> 1];
    if (held && offset < static_cast<unsigned>(last->count) && last->cell_for_right == last->extent.right &&
        last->cell_for_count == last->count && last->cell_width > 0 && last->extent.bottom > 0) {
      BitBlt(dc, x, y, last->cell_width, last->extent.bottom, held, last->cell_width * static_cast<int>(offset), 0,
             SRCCOPY);
      return;
    }
  }
  if (index < 0) return;
  // An image of the last strip (every image of a list of one) is found without the search.
  VILITEM* last = count ? strips[count - 1] : nullptr;
  if (last && index >= last->first && index <= total) {
    draw_item(last, dc, index, x, y, cx, cy, type);
  } else {
    draw_searched(dc, index, x, y, cx, cy, type);
  }
}

void VIMAGELIST::draw_transparent(VILITEM* item, HDC dc, int x, int y, int dw, int dh, int sx) {
  if (!item->mask_dc || !item->work_dc) {
    if (!item->mask_dc && (item->mask_dc = CreateCompatibleDC(nullptr)))
      item->mask_dc_old = SelectObject(item->mask_dc, item->mask);
    if (!item->work_dc && (item->work_dc = CreateCompatibleDC(nullptr)))
      item->work_dc_old = SelectObject(item->work_dc, item->work);
    if (!item->mask_dc || !item->work_dc) return;
  }
  SetBkColor(dc, RGB(255, 255, 255));
  SetTextColor(dc, RGB(0, 0, 0));
  HDC mem = memory_dc();
  if (!mem) return;
  HGDIOBJ restore;
  HDC strip = source_context(item, VILITEM::kPlainSource, item->bitmap, mem, &restore);
  // Onto a true-colour screen or bitmap from a strip of its format, one pass: white mask pixels
  // keep the destination, black ones show the image, as through the work copy below.
  if (!platform::blit_through_mask(dc, x, y, dw, dh, strip, sx, 0, item->mask_dc, sx, 0)) {
    // The work context keeps its default colours (black text on white), which the mask's
    // blit into it needs.
    HDC work = item->work_dc;
    BitBlt(work, 0, 0, dw, dh, dc, x, y, SRCCOPY);
    BitBlt(work, 0, 0, dw, dh, strip, sx, 0, SRCINVERT);
    BitBlt(work, 0, 0, dw, dh, item->mask_dc, sx, 0, SRCAND);
    BitBlt(work, 0, 0, dw, dh, strip, sx, 0, SRCINVERT);
    BitBlt(dc, x, y, dw, dh, work, 0, 0, SRCCOPY);
  }
  if (restore) SelectObject(mem, restore);
}

int VIMAGELIST::GETIMAGERECT(RECT* rect, int index) {
  if (!rect || index < 0) return 0;
  VILITEM* item = FINDIMAGE(static_cast<unsigned>(index));
  if (!item || index < item->first || index > item->first + item->count - 1) return 0;
  *rect = RECT{0, 0, item->image_width(), item->extent.bottom};
  return 1;
}

unsigned VIMAGELIST::GETBITMAPCOUNT() {
  unsigned n = 0;
  for (int k = 0; k < count; ++k) n += static_cast<unsigned>(strips[k]->count);
  return n;
}

void VIMAGELIST::SETNORMALBKCOLOR(int index, COLORREF colour) {
  if (index < 0) return;
  VILITEM* item = FINDIMAGE(static_cast<unsigned>(index));
  if (!item || index < item->first || index > item->first + item->count - 1) return;
  free_strip(item);
  HBITMAP remade = replaced_copy(item->bitmap, item->transparent, colour);
  if (!remade) return;
  release_context(item->source_dc[VILITEM::kNormalSource], item->source_dc_old[VILITEM::kNormalSource]);
  delete_bitmap(item->normal);
  item->normal = remade;
}

VIMAGELIST* CREATEIMAGELIST(int owns_bitmaps) { return CREATEIMAGELIST(1000u, owns_bitmaps); }

VIMAGELIST* CREATEIMAGELIST(unsigned capacity, int owns_bitmaps) {
  VIMAGELIST* list = new (std::nothrow) VIMAGELIST(capacity, owns_bitmaps);
  if (list && !list->strips) {
    delete list;
    return nullptr;
  }
  return list;
}

void RELEASEIMAGELIST(VIMAGELIST* list) { delete list; }
