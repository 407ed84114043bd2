// VCBITMAPLINE cuts one VCDIB into a grid of equal cells drawn by image index; VCIMAGELIST
// numbers the cells of many strips as one list, with a table that grows as images are added.
#include <qvcontrols/vcdib.h>

#include <cstring>
#include <new>

#include "ref_count.h"

VCBITMAPLINE::VCBITMAPLINE()
    : refCount(1), cells(nullptr), dib(nullptr), columns(0), rows(0), firstIndex(0) {}

VCBITMAPLINE::~VCBITMAPLINE() {
  if (dib) dib->RELEASE();
  delete[] cells;
}

unsigned long VCBITMAPLINE::ADDREF() { return ++refCount; }

unsigned long VCBITMAPLINE::RELEASE() { return release_reference(this, refCount); }

VCBITMAPLINE* CREATEBITMAPLINE() { return new (std::nothrow) VCBITMAPLINE; }

// Checks and allocates everything before touching the present grid, so a refused call leaves the
// strip as it was. The image is shared by reference, not copied.
int VCBITMAPLINE::CREATE(VCDIB* image, int first, int cols, int rws) {
  if (!image || cols <= 0 || rws <= 0 || cols > 0x7FFF || rws > 0x7FFF) return 0;
  RECT r{};
  image->GETRECT(&r);
  // Whole-number division: an image 100 wide in 3 columns gives cells of 33, and the last pixel
  // column belongs to no cell.
  int cell_w = r.right / cols, cell_h = r.bottom / rws;
  if (cell_w <= 0 || cell_h <= 0) return 0;
  // Image indexes are 16-bit: a grid whose indexes would not fit is refused.
  if (first < 0 || int64_t(first) + int64_t(cols) * rws - 1 > 0x7FFF) return 0;
  RECT* grid = new (std::nothrow) RECT[static_cast<size_t>(cols) * rws];
  if (!grid) return 0;
  // Cells run row by row: with 4 columns, row 1 and column 2 is entry 6.
  for (int row = 0; row < rws; ++row)
    for (int c = 0; c < cols; ++c)
      grid[row * cols + c] =
          RECT{c * cell_w, row * cell_h, (c + 1) * cell_w, (row + 1) * cell_h};
  // Taking the new reference before releasing the old one lets the same image be cut again with
  // another grid.
  image->ADDREF();
  if (dib) dib->RELEASE();
  delete[] cells;
  dib = image;
  cells = grid;
  columns = static_cast<short>(cols);
  rows = static_cast<short>(rws);
  firstIndex = static_cast<short>(first);
  return 1;
}

// Indexes are those of the whole list, not of the strip. With firstIndex 10 and a 2 by 3 grid, 10
// to 15 are valid and 12 is entry 2; others give null.
const RECT* VCBITMAPLINE::cell(int index) const {
  if (!cells || index < firstIndex || index > firstIndex + columns * rows - 1) return nullptr;
  return &cells[index - firstIndex];
}

void VCBITMAPLINE::DRAW(HDC dc, int index, int x, int y, unsigned long mode) {
  const RECT* c = cell(index);
  if (!c || !dib) return;
  RECT target{x, y, x + (c->right - c->left), y + (c->bottom - c->top)};
  dib->DRAW(dc, target, *c, mode);
}

int VCBITMAPLINE::GETDIM(int index, RECT& rect) {
  const RECT* c = cell(index);
  if (!c) return 0;
  rect = *c;
  return 1;
}

// Adds a reference for the caller, who must RELEASE the result.
VCDIB* VCBITMAPLINE::GETDIB() {
  if (dib) dib->ADDREF();
  return dib;
}

VCIMAGELIST::VCIMAGELIST() : refCount(1), strips(10), table(nullptr), capacity(100), count(0) {
  table = new (std::nothrow) VCBITMAPLINE*[capacity]();
  if (!table) capacity = 0;
}

VCIMAGELIST::~VCIMAGELIST() {
  FLUSH();
  delete[] table;
}

unsigned long VCIMAGELIST::ADDREF() { return ++refCount; }

unsigned long VCIMAGELIST::RELEASE() { return release_reference(this, refCount); }

// The constructor cannot report a failed table allocation, so it is checked here and the list is
// given up.
VCIMAGELIST* CREATEIMAGELIST() {
  VCIMAGELIST* list = new (std::nothrow) VCIMAGELIST;
  if (list && !list->table) {
    delete list;
    return nullptr;
  }
  return list;
}

// Never shrinks below the images in use: with 50 images a request for 20 becomes 51. The old table
// stays if allocation fails.
int VCIMAGELIST::REALLOC(unsigned long new_capacity) {
  if (new_capacity == capacity) return 1;
  if (count >= new_capacity) new_capacity = count + 1;
  VCBITMAPLINE** grown = new (std::nothrow) VCBITMAPLINE*[new_capacity]();
  if (!grown) return 0;
  if (table && count) std::memcpy(grown, table, sizeof(VCBITMAPLINE*) * count);
  delete[] table;
  table = grown;
  capacity = new_capacity;
  return 1;
}

// Returns the index of the image's first cell, or -1 with the count unchanged. Later cells follow
// on from it.
long VCIMAGELIST::ADDIMAGE(VCDIB* image, int cols, int rws) {
  if (!image || cols <= 0 || rws <= 0) return -1;
  unsigned long n = static_cast<unsigned long>(cols) * static_cast<unsigned long>(rws);
  if (n > 0x7FFF || count + n > 0x7FFF) return -1;
  // Grows to double the capacity or to what is needed, whichever is larger. At capacity 100 with
  // 95 images, adding 5 gives 200; adding 300 gives 400.
  if (count + n >= capacity) {
    unsigned long grown = 2 * capacity > capacity + n ? 2 * capacity : capacity + n;
    if (!REALLOC(grown)) return -1;
  }
  VCBITMAPLINE* line = CREATEBITMAPLINE();
  if (!line) return -1;
  if (!line->CREATE(image, static_cast<int>(count), cols, rws)) {
    line->RELEASE();
    return -1;
  }
  // The list of strips holds the one reference from CREATEBITMAPLINE. The table entries only
  // borrow it, one for each cell.
  strips.ADDTAIL(line);
  long first = static_cast<long>(count);
  for (unsigned long i = 0; i < n; ++i) table[count + i] = line;
  count += n;
  return first;
}

VCBITMAPLINE* VCIMAGELIST::strip(int index) const {
  if (index < 0 || static_cast<unsigned long>(index) >= count || !table) return nullptr;
  return table[index];
}

void VCIMAGELIST::DRAW(HDC dc, int index, int x, int y, unsigned long mode) {
  if (VCBITMAPLINE* line = strip(index)) line->DRAW(dc, index, x, y, mode);
}

int VCIMAGELIST::GETDIM(int index, RECT& rect) {
  VCBITMAPLINE* line = strip(index);
  return line ? line->GETDIM(index, rect) : 0;
}

VCDIB* VCIMAGELIST::GETDIB(int index) {
  VCBITMAPLINE* line = strip(index);
  return line ? line->GETDIB() : nullptr;
}

void VCIMAGELIST::FLUSH() {
  // Releases through the strips, not the table, where a strip appears once per cell. Old table
  // entries remain but cannot be reached, as strip() checks against count.
  QV_POSITION pos = strips.GETHEADPOSITION();
  while (pos) static_cast<VCBITMAPLINE*>(strips.GETNEXT(pos))->RELEASE();
  strips.REMOVEALL();
  count = 0;
}
