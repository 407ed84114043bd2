// VITEMHIERTREE: the tree column. A node's level sits in the last two bytes of its record; the
// box, picture and text are drawn by member formats, the connector lines by inverting through
// the library's checkerboard brush. Ancestor lines need the painting tree view's answers; for
// another owner or none they are left out.
#include <qvcontrols/vitemhiertree.h>

#include <qvcontrols/recengine.h>
#include <qvcontrols/vimagelist.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "library_data.h"
#include "view_state.h"

namespace {

// One-pixel lines inverted through the selected checkerboard brush.
void vertical_line(HDC dc, int x, int top, int height) { PatBlt(dc, x, top, 1, height, PATINVERT); }
void horizontal_line(HDC dc, int x, int y, int width) { PatBlt(dc, x, y, width, 1, PATINVERT); }

}  // namespace

VITEMHIERTREE::VITEMHIERTREE()
    : lineBrush(nullptr), userImages(nullptr), boxImages(nullptr), levelIndent(0), boxWidth(0) {
  RECT none{0, 0, 0, 0};
  picture.SETDRAWSTYLE(1);
  picture.SETVISOFFSETS(none);
  box.SETDRAWSTYLE(1);
  box.SETDRAWALIGN(6);
  box.SETVISOFFSETS(none);
  text.SETVISOFFSETS(none);
  INITBRUSH();
  load_boxes();
  levelIndent = boxWidth;
}

VITEMHIERTREE::VITEMHIERTREE(const VITEMHIERTREE& other)
    : VFORMATITEM(other),
      picture(other.picture),
      box(other.box),
      text(other.text),
      lineBrush(nullptr),
      userImages(other.userImages),
      boxImages(nullptr),
      levelIndent(other.levelIndent),
      boxWidth(other.boxWidth) {
  INITBRUSH();
  load_boxes();
  boxWidth = other.boxWidth;
}

VITEMHIERTREE::~VITEMHIERTREE() {
  if (lineBrush) DeleteObject(lineBrush);
  if (boxImages) RELEASEIMAGELIST(boxImages);
}

void VITEMHIERTREE::INITBRUSH() {
  HBITMAP pattern = LoadBitmap(qvcontrols_instance(), MAKEINTRESOURCE(102));
  if (pattern) {
    lineBrush = CreatePatternBrush(pattern);
    DeleteObject(pattern);
  }
}

void VITEMHIERTREE::load_boxes() {
  boxImages = CREATEIMAGELIST(1);
  if (boxImages) boxImages->ADDIMAGE(qvcontrols_instance(), 101, 15, 4);
  box.SETIMAGELIST(boxImages);
  RECT r{};
  boxWidth = boxImages && boxImages->GETIMAGERECT(&r, 0) ? static_cast<uint16_t>(r.right - r.left) : 0;
}

VFORMATITEM* VITEMHIERTREE::CLONE() { return new (std::nothrow) VITEMHIERTREE(*this); }

void VITEMHIERTREE::LOADCONF(const STRPP&) {}
void VITEMHIERTREE::SAVECONF(STRPP&) {}

void VITEMHIERTREE::SETIMAGELIST(VIMAGELIST* list) {
  userImages = list;
  picture.SETIMAGELIST(list);
  RECT r{};
  if (levelIndent == 0 && list && list->GETIMAGERECT(&r, 0))
    levelIndent = static_cast<uint16_t>((r.right - r.left + boxWidth) / 2);
}

void VITEMHIERTREE::SETTEXTALIGN(unsigned a) { text.SETTEXTALIGN(a); }
void VITEMHIERTREE::SETFONT(HFONT f) { text.SETFONT(f); }
void VITEMHIERTREE::SETTXTCOLOR(COLORREF c) { text.SETTXTCOLOR(c); }
void VITEMHIERTREE::SETBKGCOLOR(COLORREF c) { text.SETBKGCOLOR(c); }
void VITEMHIERTREE::SETLEVELOFFS(unsigned indent) { levelIndent = static_cast<uint16_t>(indent); }
void VITEMHIERTREE::SETOPTIONS(unsigned long o) { text.SETOPTIONS(o); }

void VITEMHIERTREE::SETRECINFO(unsigned offs, unsigned len) {
  VFORMATITEM::SETRECINFO(offs, len);
  text.SETRECINFO(offs + 4, len < 4 ? 0 : len - 4);
}

void VITEMHIERTREE::SETVISOFFSETS(RECT offsets) {
  VFORMATITEM::SETVISOFFSETS(offsets);
  RECT none{0, 0, 0, 0};
  picture.SETVISOFFSETS(none);
  box.SETVISOFFSETS(none);
  text.SETVISOFFSETS(none);
}

int VITEMHIERTREE::level_of(const char* rec, unsigned recLen) {
  if (!rec || recLen < 2) return -1;
  int16_t level;
  std::memcpy(&level, rec + recLen - 2, 2);
  return level;
}

unsigned VITEMHIERTREE::GETUSRIMGWIDTH(const char* rec, unsigned) {
  if (!userImages || !rec || GETDATALEN() < 2) return 0;
  int16_t index;
  std::memcpy(&index, rec + dataOffs, 2);
  RECT r{};
  return userImages->GETIMAGERECT(&r, index) ? static_cast<unsigned>(r.right - r.left) : 0;
}

unsigned VITEMHIERTREE::GETVISIND(const char* rec, unsigned recLen) {
  int level = level_of(rec, recLen);
  if (level < 0) return 0;
  return static_cast<unsigned>(level) * levelIndent + boxWidth + GETUSRIMGWIDTH(rec, recLen) + 10;
}

STRPP VITEMHIERTREE::operator()(const char* rec) { return text(rec); }
int VITEMHIERTREE::ENDEDIT(char* rec, char* out, unsigned outLen) { return text.ENDEDIT(rec, out, outLen); }
int VITEMHIERTREE::COMPDATA(const char* a, const char* b, unsigned len) {
  return len <= 4 ? 0 : text.COMPDATA(a + 4, b + 4, len - 4);
}

uint16_t VITEMHIERTREE::TESTPOINT(POINT pt, RECT cell, unsigned state, const char* rec, unsigned recLen) {
  int level = level_of(rec, recLen);
  if (level < 0) return VFHIT_RIGHT;
  long b = static_cast<long>(cell.left) + 5 + static_cast<long>(level) * levelIndent;
  long image = static_cast<long>(GETUSRIMGWIDTH(rec, recLen));
  if (pt.x < b) return VFHIT_INDENT;
  if (pt.x < b + boxWidth) return (state & RECST_HAVECHILDS) ? VFHIT_BOX : VFHIT_PICTURE;
  if (pt.x < b + boxWidth + image) return VFHIT_PICTURE;
  RECT rest = cell;
  rest.left = static_cast<int>(b + boxWidth + image);
  return text.TESTPOINT(pt, rest, state, rec, recLen);
}

void VITEMHIERTREE::DRAWFACE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                             unsigned recLen, long owner) {
  text.DRAWFACE(hdc, cell, clip, state, item, rec, recLen, owner);
  int level = level_of(rec, recLen);
  if (level < 0 || !hdc || !lineBrush) return;
  HGDIOBJ old = SelectObject(hdc, lineBrush);
  int height = cell.bottom - cell.top;
  int half = cell.left + 5 + boxWidth / 2;
  auto x_of = [&](int k) { return half + k * static_cast<int>(levelIndent); };
  // Ancestor lines (levels L - 1 to 1) come from the tree view that paints: an ancestor that
  // is not the last child of its parent has siblings below, so its line runs through this
  // cell. Without a tree view only the node's own connector is drawn.
  long node = item;
  for (int k = level - 1; k >= 1; --k) {
    long parent = NO_INDEX;
    unsigned parent_state = 0;
    if (!qvcontrols_tree_parent(owner, node, &parent, &parent_state) || parent < 0) break;
    if (!(parent_state & RECST_LASTCHILD)) vertical_line(hdc, x_of(k), cell.top, height);
    node = parent;
  }
  int x = x_of(level);
  if (level > 0) vertical_line(hdc, x, cell.top, (state & RECST_LASTCHILD) ? height / 2 : height);
  if (level > 0 || (state & RECST_HAVECHILDS)) horizontal_line(hdc, x + 1, cell.top + height / 2, levelIndent);
  SelectObject(hdc, old);
}

void VITEMHIERTREE::DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                              unsigned recLen, long owner) {
  int level = level_of(rec, recLen);
  if (level < 0 || !hdc) return;
  RECT r{cell.left + visOffsets.left, cell.top + visOffsets.top, cell.right - visOffsets.right,
         cell.bottom - visOffsets.bottom};
  int left = r.left + level * static_cast<int>(levelIndent);
  if (state & RECST_HAVECHILDS) {
    box = static_cast<short>((state & RECST_EXP) ? 1 : 0);
    RECT image{};
    int box_height = boxImages && boxImages->GETIMAGERECT(&image, 0) ? image.bottom - image.top : 0;
    RECT place{left, r.top + (cell.bottom - cell.top) / 2 - box_height / 2, left + boxWidth, r.bottom};
    box.DRAWTITLE(hdc, place, clip, state, item, rec, recLen, owner);
  }
  if (rec && GETDATALEN() >= 4) {
    int16_t indexes[2];
    std::memcpy(indexes, rec + dataOffs, 4);
    picture = static_cast<short>((state & RECST_SELECTED) ? indexes[1] : indexes[0]);
  }
  RECT pic{left + boxWidth, r.top, r.right, r.bottom};
  picture.DRAWTITLE(hdc, pic, clip, state, item, rec, recLen, owner);
  RECT words{pic.left + static_cast<int>(GETUSRIMGWIDTH(rec, recLen)) + 5, r.top, r.right, r.bottom};
  text.DRAWTITLE(hdc, words, clip, state, item, rec, recLen, owner);
}

int VITEMHIERTREE::STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                             unsigned valueLen) {
  RECT narrowed = cell;
  narrowed.left += static_cast<int>(GETVISIND(rec, recLen));
  return text.STARTEDIT(owner, narrowed, rec, recLen, value, valueLen);
}
