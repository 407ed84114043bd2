// BARTIST: the shared drawing objects of the controls and their frame, 3-D edge and focus
// drawing. Every side is an opaque one-pixel fill, so the background colour is put back.
#include <qvcontrols/bartist.h>

#include "library_data.h"

// Holds the pens, brushes and system colours that controls draw with, and draws their frames,
// edges and focus marks. CREATEOBJECTS must run before GETCOLOR can give real colours, since the
// constructor leaves the tables zeroed; DELETEOBJECTS, which the destructor also runs, frees what
// it made. The 3-D routines turn colour indexes into values through GETCOLOR and, like the flat
// frames, paint through fill_strip.
BARTIST MAINARTIST;

namespace {

constexpr int kTextIndex = 0;
constexpr int kHighlightIndex = 1;
constexpr int kShadowIndex = 2;
constexpr int kFaceIndex = 3;

// Fills with the colour the caller last gave SetBkColor: a text length of 0 draws no glyphs, so
// ETO_OPAQUE only paints the strip. Empty or inverted strips are skipped here, so callers need not
// check.
void fill_strip(HDC dc, int left, int top, int right, int bottom) {
  if (right <= left || bottom <= top) return;
  RECT strip = {left, top, right, bottom};
  ExtTextOut(dc, left, top, ETO_OPAQUE, &strip, "", 0, nullptr);
}

}  // namespace

BARTIST::BARTIST() : flags(0), pens{}, brushes{}, colors{}, pattern(nullptr) {}

BARTIST::~BARTIST() { DELETEOBJECTS(); }

void BARTIST::CREATEOBJECTS() {
  // Indexes 0 to 20, ending at COLOR_BTNHIGHLIGHT. This is a snapshot that later system colour
  // changes do not reach.
  for (int i = 0; i < 21; ++i) colors[i] = GetSysColor(i);
  const int kinds[4] = {COLOR_BTNTEXT, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW, COLOR_BTNFACE};
  for (int i = 0; i < 4; ++i) brushes[i] = CreateSolidBrush(colors[kinds[i]]);
  if (HBITMAP checker = LoadBitmap(qvcontrols_instance(), MAKEINTRESOURCE(102))) {
    pattern = CreatePatternBrush(checker);
    // The brush keeps its own copy of the pixels, so the bitmap can go at once.
    DeleteObject(checker);
  }
  for (int i = 0; i < 4; ++i) pens[i] = CreatePen(PS_SOLID, 0, colors[kinds[i]]);
  flags |= 0x0001;
}

void BARTIST::DELETEOBJECTS() {
  if (!(flags & 0x0001)) return;
  for (HPEN& pen : pens) {
    if (pen) DeleteObject(pen);
    pen = nullptr;
  }
  for (HBRUSH& brush : brushes) {
    if (brush) DeleteObject(brush);
    brush = nullptr;
  }
  if (pattern) DeleteObject(pattern);
  pattern = nullptr;
}

COLORREF BARTIST::GETCOLOR(int index) const {
  if (index < 0 || index > 20) return 0;
  return colors[index];
}

void BARTIST::DRAWRECT(HDC dc, const RECT* rect, COLORREF colour, int mode) {
  if (!rect) return;
  const RECT& r = *rect;
  // Mode 1 leaves the four corner pixels unpainted: for {0,0,10,8} the top side covers x 1 to 8
  // and the left side y 1 to 6.
  int in = mode == 1 ? 1 : 0;
  COLORREF old = SetBkColor(dc, colour);
  fill_strip(dc, r.left + in, r.top, r.right - in, r.top + 1);
  fill_strip(dc, r.left, r.top + in, r.left + 1, r.bottom - in);
  fill_strip(dc, r.right - 1, r.top + in, r.right, r.bottom - in);
  fill_strip(dc, r.left + in, r.bottom - 1, r.right - in, r.bottom);
  SetBkColor(dc, old);
}

void BARTIST::DRAWFOCUSRECT(HDC dc, const RECT& r, COLORREF) {
  HGDIOBJ old = SelectObject(dc, pattern ? pattern : GetStockObject(BLACK_BRUSH));
  int width = r.right - r.left;
  int height = r.bottom - r.top;
  if (width > 0 && height > 0) {
    PatBlt(dc, r.left, r.top, width, 1, PATINVERT);
    // PATINVERT is an XOR, so on a one-pixel-high rectangle a second pass over the same row would
    // undo the first.
    if (height > 1) PatBlt(dc, r.left, r.bottom - 1, width, 1, PATINVERT);
    PatBlt(dc, r.left, r.top, 1, height, PATINVERT);
    if (width > 1) PatBlt(dc, r.right - 1, r.top, 1, height, PATINVERT);
  }
  SelectObject(dc, old);
}

void BARTIST::DRAWLISTFOCUSRECT(HDC dc, const RECT* rect, int mode, COLORREF colour) {
  if (!rect) return;
  const RECT& r = *rect;
  int in = mode == 1 ? 1 : 0;
  COLORREF old = SetBkColor(dc, colour);
  fill_strip(dc, r.left + in, r.top, r.right - in, r.top + 1);
  fill_strip(dc, r.left + in, r.bottom - 1, r.right - in, r.bottom);
  SetBkColor(dc, old);
}

void BARTIST::DRAW3DRECT(HDC dc, const RECT* rect, int top_left, int bottom_right) {
  DRAW3DRECTEX(dc, rect, 0x000F, top_left, bottom_right);
}

// The bits of sides are 1 left, 2 top, 4 right and 8 bottom. Right and bottom are painted last, so
// they own the top-right and bottom-left corners. Bit 0x1000 ends the bottom side two pixels
// early.
void BARTIST::DRAW3DRECTEX(HDC dc, const RECT* rect, unsigned sides, int top_left,
                           int bottom_right) {
  if (!rect || !(sides & 0x000F)) return;
  const RECT& r = *rect;
  COLORREF old = SetBkColor(dc, GETCOLOR(top_left));
  if (sides & 2) fill_strip(dc, r.left, r.top, r.right, r.top + 1);
  if (sides & 1) fill_strip(dc, r.left, r.top, r.left + 1, r.bottom);
  SetBkColor(dc, GETCOLOR(bottom_right));
  if (sides & 4) fill_strip(dc, r.right - 1, r.top, r.right, r.bottom);
  if (sides & 8) {
    int right = (sides & 0x1000) ? r.right - 2 : r.right;
    fill_strip(dc, r.left, r.bottom - 1, right, r.bottom);
  }
  SetBkColor(dc, old);
}

void BARTIST::DRAW3DINSETRECT(HDC dc, const RECT* rect, int outer_top_left,
                              int outer_bottom_right) {
  DRAW3DINSETRECTEX(dc, rect, 0x000F, outer_top_left, outer_bottom_right);
}

// The inner edge lies on the given rectangle with the two colours swapped, the outer one a pixel
// outside it: {10,10,50,30} also paints along {9,9,51,31}. The inner call masks out 0x1000, so
// only the outer bottom side is shortened.
void BARTIST::DRAW3DINSETRECTEX(HDC dc, const RECT* rect, unsigned sides, int outer_top_left,
                                int outer_bottom_right) {
  if (!rect) return;
  DRAW3DRECTEX(dc, rect, sides & 0x000F, outer_bottom_right, outer_top_left);
  RECT outer = *rect;
  InflateRect(&outer, 1, 1);
  DRAW3DRECTEX(dc, &outer, sides, outer_top_left, outer_bottom_right);
}

// Keeps the face and height of base but not its weight, italic or underline, which come from style
// alone: 5 gives bold and underlined. Failure returns the stock system font.
HFONT BARTIST::CREATEANOTHERFONT(HFONT base, int style) {
  LOGFONT font{};
  if (!base || GetObject(base, sizeof font, &font) != static_cast<int>(sizeof font)) {
    return static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
  }
  font.lfWeight = 400;
  font.lfItalic = 0;
  font.lfUnderline = 0;
  if (style & 1) font.lfWeight = 700;
  if (style & 2) font.lfItalic = 1;
  if (style & 4) font.lfUnderline = 1;
  HFONT made = CreateFontIndirect(&font);
  return made ? made : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

int QV_TEXTWIDTH(HDC dc, LPCSTR text, int length) {
  if (!text || length <= 0) return 0;
  SIZE size{};
  if (!GetTextExtentPoint(dc, text, length, &size)) return 0;
  return size.cx;
}

void QV_SHRINKRECT(RECT* rect, const VMARGINS* margins) {
  if (!rect || !margins) return;
  rect->left += margins->left;
  rect->top += margins->top;
  rect->right -= margins->right;
  rect->bottom -= margins->bottom;
}
