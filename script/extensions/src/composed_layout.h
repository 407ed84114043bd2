// The row layout of the composed dialog on plain numbers: where each item kind puts its
// controls from the cursor it is given, and how the cursor and the row move on. The items
// measure their texts in a window device context of the owner and hand the widths in here.
#pragma once

#include <algorithm>
#include <vector>

namespace qvscripthost::layout {

struct Point {
  int x = 0, y = 0;
};
struct Size {
  int cx = 0, cy = 0;
};
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};

// The letter cell: the size of "W"; products with 0.5 and 1.5 are cut to whole pixels.
struct Cell {
  int cw = 0, ch = 0;
  int half(int v) const { return v / 2; }
  int one_half(int v) const { return v * 3 / 2; }
};

inline Rect at(int x, int y, int w, int h) { return Rect{x, y, x + w, y + h}; }

// The row rule for an item whose extent from the cursor is extent: a new row takes the
// extent; an item after a same-line item widens the row and takes its height when taller.
inline void next_row(Point& cursor, Size& row, const Cell& cell, Size extent) {
  if (row.cx != 0) {
    row = extent;
  } else {
    row.cx = cursor.x - cell.cw + extent.cx;
    row.cy = std::max(row.cy, extent.cy);
    cursor.x = cell.cw;
  }
  cursor.y += row.cy;
}

// A same-line item: the next item starts at the top of the previous row, right of it.
inline void same_line(Point& cursor, Size& row) {
  if (row.cx == 0) return;
  cursor.y -= row.cy;
  cursor.x += row.cx;
  row.cx = 0;
}

// A line of text tw wide.
inline Rect text_item(Point& cursor, Size& row, const Cell& cell, int tw) {
  Rect text = at(cursor.x, cursor.y, tw, cell.ch);
  next_row(cursor, row, cell, Size{tw + 5 * cell.cw, 2 * cell.ch});
  return text;
}

struct AskPlaces {
  Rect prompt, edit;
};
// A field for length characters c wide beside a prompt pw wide; the field stops short of the
// screen's right edge, and never gets a negative width.
inline AskPlaces ask_item(Point& cursor, Size& row, const Cell& cell, int pw, int c, int length, int screen_width) {
  AskPlaces p;
  p.prompt = at(cursor.x, cursor.y, pw, cell.one_half(cell.ch));
  int ex = cursor.x + pw + cell.cw;
  int ew = length * c + 2 * cell.cw;
  if (ex + ew > screen_width) ew = std::max(0, screen_width - 2 * cell.cw - ex);
  p.edit = at(ex, cursor.y, ew, cell.one_half(cell.ch));
  next_row(cursor, row, cell, Size{pw + cell.cw + ew + cell.cw, cell.one_half(cell.ch) + cell.ch});
  return p;
}

struct ColumnPlaces {
  Rect prompt, group;
  std::vector<Rect> controls;
};
// A column of buttons, radio buttons or check boxes with labels of the given widths, in a
// group box right of the prompt.
inline ColumnPlaces column_item(Point& cursor, Size& row, const Cell& cell, int pw, const std::vector<int>& widths) {
  ColumnPlaces p;
  p.prompt = at(cursor.x, cursor.y, pw, cell.one_half(cell.ch));
  int m = 0;
  for (int w : widths) m = std::max(m, w);
  int n = static_cast<int>(widths.size());
  int x = cursor.x + 2 * cell.cw + pw, y = cursor.y + cell.ch;
  int h = cell.one_half(cell.ch);
  for (int k = 0; k < n; ++k) p.controls.push_back(at(x, y + k * h, m + 2 * cell.cw, h));
  // The group box spans the column, a letter wider at each side and a line lower; its top is
  // a line and a half above the first control.
  p.group = Rect{x - cell.cw, y - cell.ch - cell.half(cell.ch), x + m + 3 * cell.cw, y + n * h + cell.ch};
  next_row(cursor, row, cell, Size{pw + m + 9 * cell.cw, 3 * cell.ch + n * h});
  return p;
}

struct ListPlaces {
  Rect prompt, list;
};
// A list of entries of the given widths: at most 20 letters wide and 7 rows high.
inline ListPlaces menu_item(Point& cursor, Size& row, const Cell& cell, int pw, const std::vector<int>& widths) {
  ListPlaces p;
  p.prompt = at(cursor.x, cursor.y, pw, cell.one_half(cell.ch));
  int m = 0;
  for (int w : widths) m = std::max(m, w);
  m = std::min(m, 20 * cell.cw);
  int r = std::min<int>(static_cast<int>(widths.size()), 7);
  p.list = at(cursor.x + pw + cell.cw, cursor.y, m + 2 * cell.cw, r * cell.ch);
  // Without entries the row is still as high as the prompt.
  next_row(cursor, row, cell, Size{pw + m + 8 * cell.cw, std::max(r * cell.ch + cell.ch, cell.one_half(cell.ch))});
  return p;
}

// The whole dialog: the cursor starts half a line down, the size at 40 letters by a line, and
// every item's row widens and lengthens it.
struct Dialog {
  Point cursor;
  Size row{1, 1};
  Size size;
  explicit Dialog(const Cell& cell) : cursor{cell.cw, cell.half(cell.ch)}, size{40 * cell.cw, cell.ch} {}
  void after_item() {
    size.cx = std::max(size.cx, cursor.x + row.cx);
    size.cy = std::max(size.cy, cursor.y);
  }
};

}  // namespace qvscripthost::layout
