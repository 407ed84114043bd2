// How the items draw themselves: the raised or sunken box, the text with its font, colour
// and alignment, the progress bar with its caption split white over black at the bar's end,
// the label with its sunken field, and the trapezoid tab.
#include <qvcontrols/bartist.h>
#include <qvcontrols/vhitem.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kFace = 15;
constexpr int kShadow = 16;
constexpr int kHighlight = 20;

// Fills by drawing a string of length zero with ETO_OPAQUE, which paints the rectangle in the
// background colour and needs no brush. The old background colour is put back.
void fill_face(HDC dc, const RECT& r) {
  COLORREF old = SetBkColor(dc, MAINARTIST.GETCOLOR(kFace));
  ExtTextOut(dc, r.left, r.top, ETO_OPAQUE, &r, "", 0, nullptr);
  SetBkColor(dc, old);
}

void clipped_text(HDC dc, int x, int y, const RECT& clip, const STRPP& text) {
  const char* t = static_cast<const char*>(text);
  ExtTextOut(dc, x, y, ETO_CLIPPED, &clip, t ? t : "", static_cast<UINT>(text.LENGTH()), nullptr);
}

}  // namespace

// Draws the face over the full width, then the title inside the offsets. With width 80, cy 20 and
// offsets 5, 2, 5, 2 the title gets x + 5, y + 2, 70 by 16.
void VHITEM::draw_item(HDC dc, int x, int y, int cy, UINT new_state, bool shift_when_pressed) {
  if (width <= 0) return;
  // The new state is stored and stays for later draws; 0 means "draw in the state kept so far".
  if (new_state != 0) state = static_cast<uint16_t>(new_state);
  DRAWFACE(dc, x, y, width, cy, state);
  if (width < offsets.left + offsets.right) return;
  x += offsets.left;
  y += offsets.top;
  cy -= offsets.top + offsets.bottom;
  int cx = width - offsets.left - offsets.right;
  // Moves the left edge by 2 and narrows by 2, so the right edge stays where it was.
  if (shift_when_pressed && state == VHIS_PRESSED) {
    x += 2;
    cx -= 2;
  }
  DRAWTITLE(dc, x, y, cx, cy);
}

void VHITEM::DRAW(HDC dc, int x, int y, int cy, UINT new_state) { draw_item(dc, x, y, cy, new_state, true); }

void VHITEM::DRAWFACE(HDC dc, int x, int y, int cx, int cy, UINT face_state) {
  if (width <= 0) return;
  RECT box{x, y, x + std::min<int>(width, cx), y + cy};
  if (face_state == VHIS_NORMAL) {
    MAINARTIST.DRAW3DRECT(dc, &box, kHighlight, kShadow);
  } else {
    MAINARTIST.DRAW3DRECT(dc, &box, kShadow, kHighlight);
  }
  // Leaves the one pixel border just drawn uncovered. A box two pixels wide or high has no
  // interior, hence the test that follows.
  InflateRect(&box, -1, -1);
  if (box.right > box.left && box.bottom > box.top) fill_face(dc, box);
}

// Gives the reference point that matches the alignment DRAWTITLE sets in the context under the
// same mask bit: for r from 5 to 75, centred text is anchored at 40. Only the exact values
// TA_RIGHT and TA_CENTER are recognised; other values anchor at the left.
POINT VHITEMTEXT::GETTEXTPOINT(RECT& r) {
  if (mask & VHI_ALIGN) {
    if (align == TA_RIGHT) return POINT{r.right, r.top};
    if (align == TA_CENTER) return POINT{r.left + (r.right - r.left) / 2, r.top};
  }
  return POINT{r.left, r.top};
}

void VHITEMTEXT::DRAWTITLE(HDC dc, int x, int y, int cx, int cy) {
  if (cx <= 0) return;
  RECT r{x, y, x + cx, y + cy};
  POINT p = GETTEXTPOINT(r);
  HGDIOBJ old_font = nullptr;
  bool font_set = (mask & VHI_FONT) && font;
  if (font_set) old_font = SelectObject(dc, font);
  COLORREF old_color = 0;
  if (mask & VHI_COLOR) old_color = SetTextColor(dc, color);
  UINT old_align = 0;
  if (mask & VHI_ALIGN) old_align = SetTextAlign(dc, align);
  SetBkMode(dc, TRANSPARENT);
  clipped_text(dc, p.x, p.y, r, text);
  if (mask & VHI_ALIGN) SetTextAlign(dc, old_align);
  if (mask & VHI_COLOR) SetTextColor(dc, old_color);
  if (font_set) SelectObject(dc, old_font);
}

void VHITEMPROGRESS::DRAWTITLE(HDC dc, int x, int y, int cx, int cy) {
  HGDIOBJ old_brush = SelectObject(dc, brush);
  HGDIOBJ old_font = nullptr;
  bool font_set = (mask & VHI_FONT) && font;
  if (font_set) old_font = SelectObject(dc, font);
  int old_mode = SetBkMode(dc, TRANSPARENT);
  UINT old_align = SetTextAlign(dc, TA_CENTER);
  COLORREF old_color = SetTextColor(dc, RGB(255, 255, 255));

  // A range of 0 has nothing to fill: the bar stays empty and the caption says 0%. Products
  // are taken wide so large positions cannot wrap, and a position beyond the range fills the
  // bar without drawing past the item.
  uint64_t wide = range ? static_cast<uint64_t>(cx > 0 ? cx : 0) * position / range : 0;
  // With cx 200, position 50 and range 200 the bar is 50 wide and the caption says 25%. Both
  // divisions round down.
  int filled = static_cast<int>(std::min<uint64_t>(wide, static_cast<uint64_t>(cx > 0 ? cx : 0)));
  uint64_t percent = range ? static_cast<uint64_t>(position) * 100u / range : 0;
  if (filled > 0) PatBlt(dc, x, y, filled, cy, PATCOPY);
  if (filled < cx) PatBlt(dc, x + filled + 1, y, cx - filled, cy, PATPAINT);

  // Works on a copy, so the percentage is not added to the item's own text on each draw.
  STRPP caption(text);
  caption << static_cast<unsigned long>(percent) << "%";
  RECT bar{x, y, x + filled, y + cy};
  // The caption is drawn twice at the same centre, white clipped to the bar and black clipped to
  // the rest, so a letter crossing the bar's end changes colour within itself.
  if (filled > 0) clipped_text(dc, x + cx / 2, y, bar, caption);
  if (filled < cx) {
    SetTextColor(dc, RGB(0, 0, 0));
    RECT rest{x + std::max(filled, 0), y, x + cx, y + cy};
    clipped_text(dc, x + cx / 2, y, rest, caption);
  }

  SelectObject(dc, old_brush);
  SetBkMode(dc, old_mode);
  SetTextAlign(dc, old_align);
  SetTextColor(dc, old_color);
  if (font_set) SelectObject(dc, old_font);
}

// In percent mode a width of 200 and labelwidth 30 give 60; with VHI_LABELFIT, a text of 40 and
// margins of 10 reduce that to 50. Otherwise labelwidth is in pixels, or the text is measured when
// it is negative.
UINT VHITEMLABLE::GETLABLEWIDTH(HDC dc) {
  int margins = offsets.left + offsets.right;
  const char* t = static_cast<const char*>(label.text);
  int extent = QV_TEXTWIDTH(dc, t, label.text.LENGTH());
  if (mask & VHI_LABELPERCENT) {
    int w = static_cast<int16_t>(static_cast<int32_t>(width) * labelwidth / 100);
    if (mask & VHI_LABELFIT) return static_cast<UINT>(std::min(w, margins + extent));
    return static_cast<UINT>(w);
  }
  if (labelwidth >= 0) return static_cast<UINT>(labelwidth);
  return static_cast<UINT>(margins + extent);
}

void VHITEMLABLE::DRAWFACE(HDC dc, int x, int y, int, int cy, UINT face_state) {
  if (width <= 0) return;
  int lw = static_cast<int>(GETLABLEWIDTH(dc));
  RECT all{x, y, x + width, y + cy};
  fill_face(dc, all);
  // The box covers only the part right of the label and is left out when the label takes the whole
  // width.
  if (lw < width) VHITEM::DRAWFACE(dc, x + lw, y, width - lw, cy, face_state);
}

void VHITEMLABLE::DRAWTITLE(HDC dc, int x, int y, int cx, int cy) {
  if (cx <= 0) return;
  int lw = static_cast<int>(GETLABLEWIDTH(dc));
  int m = offsets.left;
  if (lw > m && width > m) {
    label.SETWIDTH(lw);
    // For width 200 with offsets of 5, cx is 190. A label width of 60 gives the label 55 pixels,
    // then the text starts 65 further right with 125 left, ending at the same right edge as
    // before.
    int part = std::min(lw, cx);
    label.DRAWTITLE(dc, x, y, part - m, cy);
    x += part;
    cx -= part;
  }
  x += m;
  cx -= m;
  if (state == VHIS_PRESSED) {
    x += 2;
    cx -= 2;
  }
  if (width > 0 && cx > 0) VHITEMTEXT::DRAWTITLE(dc, x, y, cx, cy);
}

// Unlike the plain item, a pressed tab does not shift its title.
void VHITEMTAB::DRAW(HDC dc, int x, int y, int cy, UINT new_state) { draw_item(dc, x, y, cy, new_state, false); }

void VHITEMTAB::DRAWFACE(HDC dc, int x, int y, int cx, int cy, UINT face_state) {
  outline[0] = POINT{x, y};
  outline[1] = POINT{x + cx, y};
  // The tab is wide at the top: with cx 50 the bottom runs from x + 9 to x + 41. Below 18 the
  // right side becomes vertical, and below 9 the left one too, so the sides do not cross.
  outline[2] = cx < 18 ? POINT{x + cx, y + cy} : POINT{x + cx - 9, y + cy};
  outline[3] = cx < 9 ? POINT{x, y + cy} : POINT{x + 9, y + cy};
  HRGN region = CreatePolygonRgn(outline, 4, WINDING);
  // For a tabcolor of 0 no brush is made, and PaintRgn uses whatever brush the context already
  // holds.
  HBRUSH made = tabcolor ? CreateSolidBrush(tabcolor) : nullptr;
  HGDIOBJ old_brush = made ? SelectObject(dc, made) : nullptr;
  if (region) {
    PaintRgn(dc, region);
    FrameRgn(dc, region, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)), 1, 1);
  }
  // Paints over the top line of the frame, so a pressed tab looks open there. This has to come
  // after FrameRgn.
  if (face_state == VHIS_PRESSED) {
    HBRUSH top = CreateSolidBrush(tabcolor);
    RECT edge{x + 1, y, x + cx, y + 1};
    if (top) {
      FillRect(dc, &edge, top);
      DeleteObject(top);
    }
  }
  if (made) {
    // The brush must be out of the context before it can be deleted.
    SelectObject(dc, old_brush);
    DeleteObject(made);
  }
  if (region) DeleteObject(region);
}

void VHITEMTAB::DRAWTITLE(HDC dc, int x, int y, int cx, int cy) {
  // The inner item draws only its title, in the space computed from the tab's width and offsets.
  // Without one the tab stays blank; its name is not drawn.
  if (inner) inner->DRAWTITLE(dc, x, y, cx, cy);
}
