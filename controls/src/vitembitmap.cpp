// VITEMBITMAP and VITEMBITMAPCONST: a row of images from an image list, placed by the draw
// alignment at the top of the cell's content rectangle and cut at the painted area.
#include <qvcontrols/vitembitmap.h>

#include <qvcontrols/vimagelist.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "comma_list.h"

// ---- VITEMBITMAP ----

VITEMBITMAP::VITEMBITMAP() : images(nullptr), drawStyle(0), drawAlign(0) {}
VITEMBITMAP::VITEMBITMAP(const VITEMBITMAP& other)
    : VFORMATITEM(other), images(other.images), drawStyle(other.drawStyle), drawAlign(other.drawAlign) {}
VITEMBITMAP::~VITEMBITMAP() = default;

STRPP VITEMBITMAP::operator()(const char*) { return STRPP("Bitmap"); }
VFORMATITEM* VITEMBITMAP::CLONE() { return new (std::nothrow) VITEMBITMAP(*this); }

int VITEMBITMAP::GETOFFSET(RECT& r, unsigned width) {
  if (drawAlign == 2) return r.right - static_cast<int>(width);
  if (drawAlign == 6) return (r.left + r.right) / 2 - static_cast<int>(width / 2);
  return r.left;
}

uint16_t VITEMBITMAP::LOADSTR(const STRPP& s) {
  uint16_t n = VFORMATITEM::LOADSTR(s);
  qvcontrols::Pieces p(s);
  if (p.count >= n + 2) {
    drawStyle = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[n]));
    drawAlign = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[n + 1]));
  }
  return static_cast<uint16_t>(n + 2);
}

int VITEMBITMAP::SAVESTR(STRPP& s) {
  VFORMATITEM::SAVESTR(s);
  s << "," << static_cast<unsigned int>(drawStyle) << "," << static_cast<unsigned int>(drawAlign);
  return 1;
}

void VITEMBITMAP::DRAWFACE(HDC, RECT&, RECT&, unsigned, long, const char*, unsigned, long) {}

void VITEMBITMAP::DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned, long, const char* rec, unsigned, long) {
  if (!images || !rec || !hdc) return;
  unsigned n = GETDATALEN() / 2;
  const char* p = rec + dataOffs;
  auto index_at = [&](unsigned i) {
    int16_t v;
    std::memcpy(&v, p + 2 * i, 2);
    return static_cast<int>(v);
  };
  RECT r{cell.left + visOffsets.left, cell.top + visOffsets.top, cell.right - visOffsets.right,
         cell.bottom - visOffsets.bottom};
  unsigned total = 0;
  RECT image{};
  for (unsigned i = 0; i < n; ++i)
    if (images->GETIMAGERECT(&image, index_at(i))) total += static_cast<unsigned>(image.right - image.left);
  int x = GETOFFSET(r, total);
  RECT c{std::max(r.left, clip.left), std::max(r.top, clip.top), std::min(r.right, clip.right),
         std::min(r.bottom, clip.bottom)};
  for (unsigned i = 0; i < n && x <= c.right; ++i) {
    int index = index_at(i);
    if (!images->GETIMAGERECT(&image, index)) continue;
    int w = image.right - image.left;
    int h = image.bottom - image.top;
    if (x + w >= c.left) {
      int cx = std::min(w, static_cast<int>(c.right - x));
      int cy = std::min(h, static_cast<int>(c.bottom - c.top));
      if (cx > 0 && cy > 0) images->DRAWIMAGE(hdc, index, x, c.top, cx, cy, drawStyle);
    }
    x += w;
  }
}

int VITEMBITMAP::COMPDATA(const char* a, const char* b, unsigned) {
  int16_t x, y;
  std::memcpy(&x, a, 2);
  std::memcpy(&y, b, 2);
  return x < y ? -1 : (x > y ? 1 : 0);
}

int VITEMBITMAP::STARTEDIT(HWND, RECT&, const char*, unsigned, const char*, unsigned) { return 1; }
int VITEMBITMAP::ENDEDIT(char*, char*, unsigned) { return 1; }

// ---- VITEMBITMAPCONST ----

VITEMBITMAPCONST::VITEMBITMAPCONST() : constImage(-1) { VFORMATITEM::SETRECINFO(0, 2); }
VITEMBITMAPCONST::VITEMBITMAPCONST(const VITEMBITMAPCONST& other) : VITEMBITMAP(other), constImage(other.constImage) {}

VITEMBITMAPCONST& VITEMBITMAPCONST::operator=(short index) {
  constImage = index;
  return *this;
}

VFORMATITEM* VITEMBITMAPCONST::CLONE() { return new (std::nothrow) VITEMBITMAPCONST(*this); }
void VITEMBITMAPCONST::SETRECINFO(unsigned, unsigned) {}

uint16_t VITEMBITMAPCONST::LOADSTR(const STRPP& s) {
  uint16_t n = VITEMBITMAP::LOADSTR(s);
  qvcontrols::Pieces p(s);
  if (p.count >= n + 1) constImage = static_cast<int16_t>(static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[n])));
  return static_cast<uint16_t>(n + 1);
}

int VITEMBITMAPCONST::SAVESTR(STRPP& s) {
  VITEMBITMAP::SAVESTR(s);
  s << "," << static_cast<unsigned int>(static_cast<uint16_t>(constImage));
  return 1;
}

void VITEMBITMAPCONST::DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char*, unsigned,
                                 long) {
  char rec[2];
  std::memcpy(rec, &constImage, 2);
  // The constant image stands at offset 0 with length 2 whatever the record holds.
  uint16_t offs = dataOffs, len = dataLen;
  dataOffs = 0;
  dataLen = 2;
  VITEMBITMAP::DRAWTITLE(hdc, cell, clip, state, item, rec, 2, 0);
  dataOffs = offs;
  dataLen = len;
}
