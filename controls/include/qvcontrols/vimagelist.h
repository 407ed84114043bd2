// VIMAGELIST: numbered small pictures kept as strips of equally wide images, with the
// variants each strip may be drawn in (mask, normal, highlighted, embossed) prepared once when
// the strip is added, and the functions that make and release a list.
#pragma once

#include <windows.h>

#define VIL_TRANSPARENT 0x0001
#define VIL_HIGHLIGHT 0x0002
#define VIL_EMBOSS 0x0008

#define VID_PLAIN 0
#define VID_TRANSPARENT 1
#define VID_HIGHLIGHT 2
#define VID_EMBOSSED 4
#define VID_BACKGROUND 6

// One strip: the bitmap as given and the variants made from it.
struct QV_EXPORT VILITEM {
  HBITMAP bitmap;
  HBITMAP work;         // scratch copy for transparent drawing (VIL_TRANSPARENT)
  HBITMAP embossed;     // VIL_EMBOSS
  HBITMAP highlighted;  // VIL_HIGHLIGHT
  HBITMAP normal;       // always made
  HBITMAP mask;         // white = transparent (VIL_TRANSPARENT)
  COLORREF transparent;
  COLORREF background;
  WORD planes;
  WORD bits_per_pixel;
  RECT extent;
  short count;
  short first;
  short owns_bitmap;

  // Contexts that keep the mask and the work copy selected once the strip has been drawn
  // transparently, so each transparent draw selects only the strip's own bitmap.
  HDC mask_dc = nullptr;
  HDC work_dc = nullptr;
  HGDIOBJ mask_dc_old = nullptr;
  HGDIOBJ work_dc_old = nullptr;
  // The strip with its transparent pixels black, made at the first transparent draw onto a
  // true-colour target, which then needs only the mask and this (two blits, no work copy).
  // Contexts that keep each picture drawn with one blit selected between draws, made at its
  // first draw: the strip itself (only while the list owns it, since a bitmap is selected in
  // one context at a time and a caller's strip must stay free for the caller), and its
  // highlighted, embossed and normal variants.
  enum { kPlainSource, kHighlightedSource, kEmbossedSource, kNormalSource, kSources };
  HDC source_dc[kSources] = {};
  HGDIOBJ source_dc_old[kSources] = {};
  // image_width() as last worked out, and the strip width and count it was worked out for, so a
  // draw divides only when they change.
  int cell_width = 0;
  LONG cell_for_right = 0;
  short cell_for_count = 0;

  VILITEM();
  ~VILITEM();
  int image_width() const { return count > 0 ? static_cast<int>(static_cast<unsigned>(extent.right) / static_cast<unsigned>(count)) : 0; }

 private:
  VILITEM(const VILITEM&) = delete;
  VILITEM& operator=(const VILITEM&) = delete;
};

class QV_EXPORT VIMAGELIST {
 public:
  explicit VIMAGELIST(int owns_bitmaps);
  VIMAGELIST(unsigned capacity, int owns_bitmaps);
  virtual ~VIMAGELIST();

  int ADDIMAGE(HBITMAP bitmap, unsigned flags, unsigned transparent_mode, unsigned background_mode,
               unsigned long transparent_colour, unsigned long background_colour, int n);
  int ADDIMAGE(HBITMAP bitmap, unsigned flags, unsigned transparent_mode, unsigned background_mode,
               HBITMAP mask, unsigned long transparent_colour, unsigned long background_colour, int n);
  int ADDIMAGE(HINSTANCE module, unsigned resource_id, unsigned flags, unsigned transparent_mode,
               unsigned background_mode, unsigned long transparent_colour,
               unsigned long background_colour, int n);
  int ADDIMAGE(HINSTANCE module, char* resource_name, unsigned flags, unsigned transparent_mode,
               unsigned background_mode, unsigned long transparent_colour,
               unsigned long background_colour, int n);
  int ADDIMAGE(HINSTANCE module, unsigned resource_id, unsigned flags, int n);

  void DRAWIMAGE(HDC dc, int index, int x, int y, int cx, int cy, int type);
  int GETIMAGERECT(RECT* rect, int index);
  unsigned GETBITMAPCOUNT();
  void SETNORMALBKCOLOR(int index, COLORREF colour);

  VILITEM** strips;
  WORD count;
  WORD capacity;
  WORD total;
  short owns_bitmaps;

 protected:
  VILITEM* FINDIMAGE(unsigned index);

 private:
  VIMAGELIST(const VIMAGELIST&) = delete;
  VIMAGELIST& operator=(const VIMAGELIST&) = delete;
  VILITEM* find_range(unsigned index, int lo, int hi);
  HDC memory_dc();
  // DRAWIMAGE of an image of item, and of one the strips must be searched for.
  void draw_item(VILITEM* item, HDC dc, int index, int x, int y, int cx, int cy, int type);
  [[gnu::noinline]] void draw_searched(HDC dc, int index, int x, int y, int cx, int cy, int type);
  // DRAWIMAGE's transparent type: the strip's picture through its mask at (x, y).
  // DRAWIMAGE's types off the one-blit road: transparent, a picture not yet selected in a
  // context of the item's own, the caller's strip, types without a picture of their own.
  [[gnu::noinline]] void draw_other(VILITEM* item, HDC dc, int x, int y, int dw, int dh, int sx, int type);
  [[gnu::noinline]] void draw_transparent(VILITEM* item, HDC dc, int x, int y, int dw, int dh, int sx);
  HDC dc_ = nullptr;  // the memory context strips are drawn from, made on first use
};

QV_EXPORT VIMAGELIST* CREATEIMAGELIST(int owns_bitmaps);
QV_EXPORT VIMAGELIST* CREATEIMAGELIST(unsigned capacity, int owns_bitmaps);
QV_CAPI void RELEASEIMAGELIST(VIMAGELIST* list);
