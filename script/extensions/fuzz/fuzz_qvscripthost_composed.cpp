// Composed dialogs of random item sequences through the row layout: the first bytes give the
// letter cell and the screen width, then each item is a kind byte with its prompt width, label
// count and widths or field length. Every control must have a size of at least 0 and lie inside
// the dialog the layout sized: right of the left edge, left of its right edge, above its bottom.
#include "composed_layout.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

namespace ly = qvscripthost::layout;

struct Input {
  const uint8_t* p;
  size_t n;
  int next(int modulo) {
    if (n == 0) return 0;
    --n;
    return *p++ % modulo;
  }
  bool more() const { return n > 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  ly::Cell cell{1 + in.next(40), 1 + in.next(40)};
  int screen = 320 + in.next(256) * 16;
  ly::Dialog d(cell);
  std::vector<ly::Rect> placed;
  for (int items = 0; in.more() && items < 50; ++items) {
    int kind = in.next(6);
    int pw = in.next(256) * in.next(8);
    if (kind == 0) {
      ly::same_line(d.cursor, d.row);
    } else if (kind == 1) {
      placed.push_back(ly::text_item(d.cursor, d.row, cell, pw));
    } else if (kind == 2) {
      int c = 1 + in.next(40);
      ly::AskPlaces p = ly::ask_item(d.cursor, d.row, cell, pw, c, in.next(256), screen);
      placed.push_back(p.prompt);
      placed.push_back(p.edit);
    } else {
      std::vector<int> widths(static_cast<size_t>(in.next(kind == 5 ? 101 : 12)));
      for (int& w : widths) w = in.next(256) * (1 + in.next(4));
      if (kind == 5) {
        ly::ListPlaces p = ly::menu_item(d.cursor, d.row, cell, pw, widths);
        placed.push_back(p.prompt);
        placed.push_back(p.list);
      } else {
        ly::ColumnPlaces p = ly::column_item(d.cursor, d.row, cell, pw, widths);
        placed.push_back(p.prompt);
        placed.push_back(p.group);
        placed.insert(placed.end(), p.controls.begin(), p.controls.end());
      }
    }
    d.after_item();
  }
  if (d.size.cx < 40 * cell.cw || d.size.cy < cell.ch) std::abort();
  for (const ly::Rect& r : placed) {
    if (r.right < r.left || r.bottom < r.top) std::abort();
    if (r.left < 0 || r.right > d.size.cx || r.bottom > d.size.cy) std::abort();
  }
  return 0;
}
