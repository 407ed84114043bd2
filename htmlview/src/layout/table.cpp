// Table elements: attributes, the measuring passes and column widths, rows and row spans,
// captions, content moves and completeness, and the painting of cells.
#include <htmlview/layout.h>
#include <htmlview/table.h>
#include "table_stats.h"
#include <win/paint.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The most columns one cell may span and a table may have: column records stay bounded.
constexpr int kMaxColSpan = 1000;
// Column numbers are kept in 16-bit fields such as m_column, so this is the largest number that
// still fits.
constexpr int kMaxColumns = 32767;

bool is(const CQVSTRING& name, const char* text) { return StrCompareNoCase(name, text) == 0; }
// Sizes and positions are stored in 16 bits; a value out of range sticks at the limit instead of
// wrapping, so 40000 becomes 32767 and not a negative number.
int16_t sat16(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
bool ends_with_percent(const CQVSTRING& value) {
  const char* v = value;
  size_t n = strlen(v);
  return n > 0 && v[n - 1] == '%';
}
// The slot keeps its earlier colour when the value is empty or cannot be parsed, so defaults set
// before the attribute loop survive a bad attribute.
void read_color(const CQVSTRING& value, COLORREF& slot) {
  COLORREF c;
  if (!value.IsEmpty() && ParseColor(value, &c)) slot = c;
}
// The colour attributes tables and cells share; false for any other name.
bool read_color_attribute(const CQVSTRING& name, const CQVSTRING& value, COLORREF& bg, COLORREF& border,
                          COLORREF& light, COLORREF& dark) {
  COLORREF* slot = is(name, "bgcolor")            ? &bg
                   : is(name, "bordercolor")      ? &border
                   : is(name, "bordercolorlight") ? &light
                   : is(name, "bordercolordark")  ? &dark
                                                  : nullptr;
  if (!slot) return false;
  // The name counts as recognised even if its value is not a colour; the caller then does not hand
  // it to ParseOtherAttribute.
  read_color(value, *slot);
  return true;
}
bool printing(CHtmlDocument* d) { return d && (d->GetState() & (HDS_PRINTING | HDS_SCALED)) != 0; }
// Page widths are given in screen pixels. While printing or scaled they are multiplied by the
// ratio of the two resolutions: 100 pixels with a 96 dpi screen and a 600 dpi target become 625.
// On screen the width passes through unchanged.
int scaled_pixels(HDC dc, CHtmlDocument* d, int w) {
  if (!printing(d)) return w;
  HDC screen = GetDC(nullptr);
  int s = GetDeviceCaps(screen, LOGPIXELSX);
  ReleaseDC(nullptr, screen);
  int p = GetDeviceCaps(dc, LOGPIXELSX);
  return s > 0 ? static_cast<int>(w * (static_cast<double>(p) / s)) : w;
}
bool is_cell(CHtmlElement* e) {
  return e && !e->IsEndTag() && (e->GetCode() == HTML_TD || e->GetCode() == HTML_TH);
}

}  // namespace

// The table.

CHtmlTableElement::CHtmlTableElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}
// Measure frees the column table before it returns, so this usually deletes a null pointer.
CHtmlTableElement::~CHtmlTableElement() { delete m_columnTable; }

// The gap between the contents of two neighbouring columns or rows, called H in Measure and Draw:
// padding on both sides, the spacing rounded up to even, and two pixels for frame lines. Padding
// 1, spacing 3 and a frame give 2 + 4 + 2 = 8.
int CHtmlTableElement::Overhead() const {
  int even = m_cellSpacing + (m_cellSpacing & 1);
  return 2 * m_cellPadding + even + (m_frameKind != 0 ? 2 : 0);
}

// A percentage comes back as the bare number, so callers must check IsWidthInPixels before they
// use the result as a width.
int CHtmlTableElement::GetDeviceWidth(HDC dc) const {
  return IsWidthInPixels() ? scaled_pixels(dc, GetDocument(), m_widthValue) : m_widthValue;
}

// Defaults are set first and then overridden by the pairs. An entry already marked in handled is
// skipped, and one that is not known here takes the mark that ParseOtherAttribute returns.
BOOL CHtmlTableElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  if (GetCode() != HTML_TABLE) return CHtmlElement::ParseAttributes(pairs, handled, count);
  SetFlag(HEF_MEASURE_ALWAYS, TRUE);
  SetFlag2(HEF2_WHOLE_LAYOUT, TRUE);
  COLORREF bg = GetDocument() ? GetDocument()->GetBackgroundColor() : 0xFFFFFF;
  m_borderColorDark = 0x00707070;
  // The light edge is grey on a white page, where a white line would not show, and white on other
  // backgrounds.
  m_borderColorLight = bg == 0xFFFFFF ? 0x00D8D8D8 : 0x00FFFFFF;
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "width")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) {
        m_widthValue = n;
        if (!ends_with_percent(value)) m_tableFlags |= HTF_WIDTH_PIXELS;
      }
    } else if (is(name, "cols")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n != 0) m_cols = n;
    } else if (is(name, "cellspacing")) {
      if (!value.IsEmpty()) m_cellSpacing = HtmlAttrNumber16(value);
    } else if (is(name, "cellpadding")) {
      if (!value.IsEmpty()) m_cellPadding = HtmlAttrNumber16(value);
    } else if (is(name, "border")) {
      const char* v = value;
      while (*v == ' ' || *v == '\t') ++v;
      // A bare border attribute, or one of blanks only, turns on the full frame, the same kind as
      // the word "all".
      if (!*v) {
        m_frameKind = 5;
      } else if ((*v >= '0' && *v <= '9') || *v == '-' || *v == '+') {
        int16_t n = HtmlAttrNumber16(value);
        // Zero or a negative number leaves the frame kind as it was.
        if (n > 0) {
          m_borderWidth = n;
          m_frameKind = 5;
        }
      } else {
        // The position in this list is the frame kind that gets stored: "none" is 0, which
        // Overhead and Draw take as no frame, and "all" is 5. An unknown word changes nothing.
        static const char* const words[] = {"none", "frame", "basic", "rows", "cols", "all"};
        for (int k = 0; k < 6; ++k)
          if (StrCompareNoCase(value, words[k]) == 0) m_frameKind = static_cast<int16_t>(k);
      }
    } else if (is(name, "nowrap")) {
      SetFlag2(HEF2_NO_WRAP, TRUE);
    } else if (!read_color_attribute(name, value, m_bgColor, m_borderColor, m_borderColorLight,
                                     m_borderColorDark)) {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  return 1;
}

// The table is ready when it is marked complete and each element up to its own end tag is ready.
// The parent check tells that end tag from those of nested tables.
BOOL CHtmlTableElement::IsReady() {
  if (!IsMarkedComplete()) return 0;
  CHtmlDocument* d = GetDocument();
  for (CHtmlElement* e = d->GetNextElement(this); e; e = d->GetNextElement(e)) {
    if (e->GetCode() == HTML_TABLE && e->IsEndTag() && e->GetParent() == this) break;
    // The start tag of a nested table is passed over because this walk goes on through its
    // contents; asking it would walk them a second time at each level.
    if (e->GetCode() == HTML_TABLE && !e->IsEndTag()) continue;
    if (!e->IsReady()) return 0;
  }
  return 1;
}

namespace {
// How deep tables are measured inside each other; deeper ones are laid out as nothing.
constexpr int kMaxTableNesting = 64;
// Shared by all tables and changed only through NestingGuard; it is back at zero when no table is
// being measured.
int g_tableNesting = 0;
// One number per measuring of an outermost table: sizes kept by cells hold within one.
uint32_t g_measuring = 0;
struct NestingGuard {
  NestingGuard() {
    // Only the outermost table starts a new number, which makes the sizes kept by cells in earlier
    // measurings stale. On wrap-around zero is skipped, so it never names a measuring.
    if (++g_tableNesting == 1 && ++g_measuring == 0) g_measuring = 1;
  }
  ~NestingGuard() { --g_tableNesting; }
};
// Above zero while a cell's narrowest or widest width is measured. The layouts done inside
// (of the tables in that cell, at the widths their columns get) count only by their sizes:
// the cell is laid out again at its final width, and that layout places everything in it.
// So a cell laid out at the same width again inside such a measuring gives the size it gave
// before without formatting its content again; without this, every level of nesting laid
// out the levels below it once more, and depth d cost about d * d layouts of the innermost.
int g_measuringOnly = 0;
// The flag is kept so that the destructor undoes exactly what the constructor did; the guard can
// then be declared unconditionally, also for layouts that place their contents.
struct MeasuringOnlyGuard {
  bool on;
  explicit MeasuringOnlyGuard(bool o) : on(o) {
    if (on) ++g_measuringOnly;
  }
  ~MeasuringOnlyGuard() {
    if (on) --g_measuringOnly;
  }
};
// When off, cells format their contents on every call and sizes_only is false, so contents are
// also moved into place during width measuring.
bool g_reuseMeasuringLayouts = true;
// Counts the formatter runs for cell contents; sizes answered from a cell's kept layouts do not
// add to it.
uint64_t g_cellContentLayouts = 0;
// Inside such a measuring only sizes count: cell contents are not moved into place, nor
// marked placed, nor told where they went; the layout at the final width does all of that.
bool sizes_only() { return g_reuseMeasuringLayouts && g_measuringOnly > 0; }
}  // namespace

namespace htmlview {
uint64_t CellContentLayouts() { return g_cellContentLayouts; }
void SetReuseMeasuringLayouts(bool on) { g_reuseMeasuringLayouts = on; }
}  // namespace htmlview

// A positive avail is the width on offer, -1 asks for the narrowest layout and -2 for the widest.
// The order is fixed: cell widths, spanning cells, column widths and positions, caption, then
// rows, since each step reads what the one before it stored. Contents are laid out relative to the
// table's corner; OnPlaced moves them to the final position.
SIZE CHtmlTableElement::Measure(HDC dc, int avail) {
  CHtmlDocument* d = GetDocument();
  SIZE result{0, 0};
  NestingGuard guard;
  if (g_tableNesting > kMaxTableNesting) {
    // Everything up to and including the table's end tag gets a zero size, and OnPlaced does not
    // move elements without a size.
    for (CHtmlElement* e = d->GetNextElement(this); e; e = d->GetNextElement(e)) {
      e->SetPlaced(TRUE);
      e->SetSize(SIZE{0, 0});
      if (e->GetCode() == HTML_TABLE && e->IsEndTag() && e->GetParent() == this) break;
    }
    return result;
  }
  // A fresh layout starts from the table's own origin, so the next OnPlaced must shift the
  // contents by the full position and not by the change since the last one.
  m_lastX = m_lastY = 0;
  delete m_columnTable;
  m_columnTable = new (std::nothrow) std::vector<Column>();
  if (!m_columnTable) return result;
  std::vector<Column>& cols = *m_columnTable;
  for (CHtmlElement* c = d->GetFirstChild(this); c; c = d->GetNextSibling(c)) {
    if (c->IsEndTag()) continue;
    if (c->GetCode() == HTML_TR && !m_firstRow) m_firstRow = c;
    if (c->GetCode() == HTML_CAPTION && !m_caption) m_caption = c;
  }
  if (!m_firstRow) {
    delete m_columnTable;
    m_columnTable = nullptr;
    return result;
  }
  const int H = Overhead();
  const int pad = m_cellPadding;
  const bool only_sizes = sizes_only();
  // Visits the row start tags among the siblings from the first row on; captions and end tags
  // between them are passed over.
  auto rows = [&](auto&& fn) {
    for (CHtmlElement* r = m_firstRow; r; r = d->GetNextSibling(r))
      if (r->GetCode() == HTML_TR && !r->IsEndTag()) fn(r);
  };
  // Steps over columns still covered by a cell from a row above. rowsLeft includes the row that
  // set it: a span of 3 from row 1 is 3 at row 2 and 2 at row 3, so both are skipped, and 1 at row
  // 4, where the column is free again.
  auto skip = [&](int& col) {
    while (col <= static_cast<int>(cols.size()) && cols[col - 1].rowsLeft >= 2) {
      --cols[col - 1].rowsLeft;
      ++col;
    }
  };
  // Pass 1: every cell's narrowest and widest widths.
  m_rowCount = 0;
  rows([&](CHtmlElement* row) {
    m_rowCount = sat16(m_rowCount + 1);
    int col = 1;
    if (row != m_firstRow) skip(col);
    for (CHtmlElement* e = d->GetFirstChild(row); e; e = d->GetNextSibling(e)) {
      if (!is_cell(e)) continue;
      auto* cell = static_cast<CHtmlTableCellElement*>(e);
      if (col > kMaxColumns) break;
      cell->m_column = sat16(col);
      // The narrowest and widest layouts do not depend on the offered width: once per
      // document layout, so nested tables do not measure their cells again at every level.
      if (cell->m_measuredIn != d->GetLayoutGeneration() || d->GetLayoutGeneration() == 0) {
        cell->m_narrowest = sat16(cell->Measure(dc, -1).cx);
        cell->m_widest = sat16(cell->Measure(dc, -2).cx);
        cell->m_measuredIn = d->GetLayoutGeneration();
      }
      cell->m_minWidth = cell->m_narrowest;
      cell->m_maxWidth = cell->m_widest;
      int w = cell->GetDeviceWidth(dc);
      if (w > 0) {
        // A pixel width raises the minimum but never lowers it below what the content needs, and
        // replaces the maximum. With content between 40 and 300, a width of 120 makes both 120.
        if (cell->IsWidthInPixels()) {
          if (w > cell->m_minWidth) cell->m_minWidth = sat16(w);
          cell->m_maxWidth = sat16(w);
        } else {
          // A percentage is taken from the table's width, less the overhead on both sides: 25% of
          // a 600 pixel table with H = 8 gives 150 - 16 = 134. If the base is 0, as when the table
          // has no width value, the content's own maximum stays.
          int64_t base = IsWidthInPixels() ? GetDeviceWidth(dc) : static_cast<int64_t>(avail) * GetDeviceWidth(dc) / 100;
          int64_t v = base * w / 100 - 2 * H;
          if (v > cell->m_minWidth) cell->m_minWidth = sat16(v);
          if (base != 0) cell->m_maxWidth = sat16(v);
        }
      }
      int last = std::min(col + cell->GetColSpan() - 1, kMaxColumns);
      if (static_cast<int>(cols.size()) < last) cols.resize(static_cast<size_t>(last));
      // A spanning cell adds nothing to the minimums here; pass 2 does that once the single-column
      // minimums are known. Its maximum is shared evenly, so 300 over three columns asks 100 of
      // each.
      int m = cell->GetColSpan() == 1 ? cell->m_minWidth : 0;
      int share = cell->m_maxWidth / std::max<int>(1, cell->GetColSpan());
      for (int k = col; k <= last; ++k) {
        Column& c = cols[k - 1];
        if (m > c.minWidth) c.minWidth = sat16(m);
        if (share > c.maxWidth) c.maxWidth = sat16(share);
        // Every covered column gets the row span, so that skip steps over the whole block in the
        // rows below.
        c.rowsLeft = cell->GetRowSpan();
      }
      col = last + 1;
      skip(col);
    }
  });
  m_columnCount = sat16(static_cast<int64_t>(cols.size()));
  const int n = m_columnCount;
  // Pass 2: a spanning cell's minimum spread over the columns it covers.
  rows([&](CHtmlElement* row) {
    for (CHtmlElement* e = d->GetFirstChild(row); e; e = d->GetNextSibling(e)) {
      if (!is_cell(e)) continue;
      auto* cell = static_cast<CHtmlTableCellElement*>(e);
      if (cell->GetColSpan() <= 1 || cell->m_column < 1) continue;
      int c = cell->m_column, last = std::min(c + cell->GetColSpan() - 1, n);
      int64_t sum = 0;
      for (int k = c; k <= last; ++k) sum += cols[k - 1].minWidth;
      int need = cell->m_minWidth;
      // The columns already hold the cell, so their minimums stay.
      if (sum >= need) continue;
      int64_t rest = need;
      // The need is split in proportion to the present minimums, each capped at the column's
      // maximum, and the last column takes the remainder so that the sum is exact. Minimums 30 and
      // 10 with a need of 80 become 60 and 20; if the first column's maximum is 50, they become 50
      // and 30.
      for (int k = c; k < last; ++k) {
        Column& col = cols[k - 1];
        if (sum != 0) {
          col.minWidth = sat16(static_cast<int64_t>(need * (static_cast<double>(col.minWidth) / sum)));
          if (col.minWidth > col.maxWidth) col.minWidth = col.maxWidth;
        } else {
          // With no minimums to weigh by, the split is even: a need of 100 over three columns
          // gives 33, 33 and 34.
          col.minWidth = sat16(need / (last - c + 1));
        }
        rest -= col.minWidth;
      }
      cols[last - 1].minWidth = sat16(rest);
    }
  });
  // Totals and the requested width.
  int64_t min_sum = 0;
  for (const Column& c : cols) min_sum += c.minWidth;
  // The part of the table's width that is not column width. It must agree with the steps in
  // PlaceColumns: three columns with H = 8 and padding 1 give 4 * 8 - 2 = 30.
  const int64_t O = static_cast<int64_t>(n + 1) * H - 2 * pad;
  const int64_t min_total = min_sum + O;
  int64_t tw = 0;
  const int dw = GetDeviceWidth(dc);
  // tw stays 0 when no width was asked for. A percentage needs a real width on offer, so it is
  // ignored in the -1 and -2 measurings, while a pixel width applies there too. Neither can push
  // the table below its minimum.
  if (dw > 0 && (IsWidthInPixels() || avail > 0)) {
    tw = IsWidthInPixels() ? dw : static_cast<int64_t>(avail) * m_widthValue / 100;
    if (tw < min_total) tw = min_total;
  }
  DistributeWidths(cols, O, avail, tw);
  result.cx = static_cast<LONG>(PlaceColumns(cols, H, pad));
  // The caption.
  SIZE caption{0, 0};
  if (m_caption && d->GetFirstChild(m_caption)) {
    // The caption wraps at the table's width, so it can only be formatted after the columns are
    // placed.
    CHtmlFormatter f(dc, d, m_caption, result.cx);
    f.SetMargins(RECT{0, 0, 0, 0});
    f.SetAlignment(HALIGN_CENTER);
    f.Format(dc);
    caption = SIZE{sat16(f.GetTotalWidth()), sat16(f.GetTotalHeight())};
  }
  // Rows.
  int64_t y = 0, caption_y = 0;
  // Any caption not aligned to the bottom goes above the rows and pushes them down by its height.
  if (m_caption && m_caption->GetAlign() != HALIGN_BOTTOM) y += caption.cy;
  y += H - pad;
  int row_no = 1;
  rows([&](CHtmlElement* row) {
    // Cells that start in this row are parked in their first column with their top and row span.
    // They stay there until the row in which the span ends.
    for (CHtmlElement* e = d->GetFirstChild(row); e; e = d->GetNextSibling(e)) {
      if (!is_cell(e)) continue;
      auto* cell = static_cast<CHtmlTableCellElement*>(e);
      if (cell->m_column < 1 || cell->m_column > n) continue;
      Column& c = cols[cell->m_column - 1];
      c.rowsLeft = cell->GetRowSpan();
      c.cell = cell;
      cell->SetY(static_cast<int32_t>(y));
      cell->SetSecondY(static_cast<int32_t>(y));
      cell->m_row = sat16(row_no);
    }
    // A row in which no cell ends adds no height of its own, only the gap H.
    int64_t bottom = y;
    for (int k = 0; k < n; ++k) {
      Column& c = cols[k];
      // A cell is laid out in the last row it covers, so a spanning cell can stretch only that
      // row. The last row of the table closes every open cell, even if its span reaches further.
      if (!c.cell || !(c.rowsLeft <= 1 || row_no >= m_rowCount)) continue;
      CHtmlTableCellElement* cell = c.cell;
      cell->SetX(c.x);
      const Column& end = cols[std::min(cell->m_column + cell->GetColSpan() - 1, n) - 1];
      // The width of a spanning cell includes the gaps between its columns: with x = 7 and width
      // 100, then x = 115 and width 50, it is 158.
      int w = end.x + end.width - c.x;
      // A positive width makes this the layout that also aligns the contents, unlike the -1 and -2
      // calls of pass 1.
      SIZE s = cell->Measure(dc, w + 1);
      if (s.cx == 0 && s.cy == 0) cell->SetEmpty();
      cell->SetSize(SIZE{w, s.cy});
      bottom = std::max<int64_t>(bottom, cell->GetTop() + s.cy);
    }
    // A separate loop, because the row's bottom is known only after all cells ending here have
    // been measured.
    for (int k = 0; k < n; ++k) {
      Column& c = cols[k];
      if (!c.cell) continue;
      --c.rowsLeft;
      if (!(c.rowsLeft <= 0 || row_no >= m_rowCount)) continue;
      CHtmlTableCellElement* cell = c.cell;
      c.cell = nullptr;
      // The content height is still in the cell's size here, so the vertical offset must be worked
      // out before the size is replaced below. In a space of 100, content 40 high moves down by 30
      // for middle and 60 for bottom.
      int64_t h = bottom - cell->GetTop();
      int64_t content_y = cell->GetTop();
      WORD va = cell->GetVAlign() ? cell->GetVAlign() : (row->GetVAlign() ? row->GetVAlign() : static_cast<WORD>(HALIGN_MIDDLE));
      if (va == HALIGN_MIDDLE || va == HALIGN_CENTER) content_y += (h - cell->GetSize().cy) / 2;
      else if (va == HALIGN_BOTTOM || va == HALIGN_BASELINE) content_y += h - cell->GetSize().cy;
      // The cell's box grows by H on each side, so boxes of neighbours overlap; Draw shrinks it
      // again. The first column starts at H - pad, so its box starts at -pad and its outer frame
      // at 0.
      cell->SetX(sat16(cell->GetLeft() - H));
      cell->SetY(cell->GetTop() - H);
      cell->SetSecondY(cell->GetTop());
      cell->SetSize(SIZE{sat16(cell->GetSize().cx + 2 * H), sat16(h + 2 * H)});
      // Adding H back gives the column's own x, where the content belongs.
      if (!only_sizes) d->OffsetElements(cell->GetLeft() + H, static_cast<int>(content_y), cell);
    }
    ++row_no;
    y = bottom + H;
  });
  y -= pad;
  if (m_caption && m_caption->GetAlign() == HALIGN_BOTTOM) {
    caption_y = y;
    y += caption.cy;
  }
  result.cy = sat16(y);
  if (!only_sizes) {
    if (m_caption) d->OffsetElements(0, static_cast<int>(caption_y), m_caption);
    for (CHtmlElement* e = d->GetNextElement(this); e; e = d->GetNextElement(e)) {
      e->SetPlaced(TRUE);
      if (e->GetCode() == HTML_TABLE && e->IsEndTag() && e->GetParent() == this) break;
    }
  }
  delete m_columnTable;
  m_columnTable = nullptr;
  return result;
}

// Moves the contents by the change in the table's position since the last call. A table first
// placed at (20, 100) and then at (20, 130) shifts them by (20, 100) and later by (0, 30).
void CHtmlTableElement::OnPlaced(HDC dc) {
  if (sizes_only()) return;
  CHtmlDocument* d = GetDocument();
  const int32_t dx = GetLeft() - m_lastX, dy = GetTop() - m_lastY;
  m_lastX = GetLeft();
  m_lastY = GetTop();
  for (CHtmlElement* e = d->GetNextElement(this); e; e = d->GetNextElement(e)) {
    if (e->GetCode() == HTML_TABLE && e->IsEndTag() && e->GetParent() == this) break;
    SIZE s = e->GetSize();
    if (s.cx > 0 && s.cy > 0) {
      e->SetX(sat16(e->GetLeft() + dx));
      e->SetY(e->GetTop() + dy);
      e->SetSecondY(e->GetSecondY() + dy);
    }
    // Nested tables are not told, because this walk moves their contents itself and their own
    // OnPlaced would move them again.
    if (e->GetCode() != HTML_TABLE) e->OnPlaced(dc);
  }
}

// Sets each column's width from its minimum and maximum; O is the space outside the columns and tw
// the requested total, 0 for none. Without a request, the minimums are used if they already fill
// the offer and the maximums if they fit in it.
void CHtmlTableElement::DistributeWidths(std::vector<Column>& cols, int64_t O, int avail, int64_t tw) {
  int64_t min_sum = 0, max_sum = 0;
  for (const Column& c : cols) {
    min_sum += c.minWidth;
    max_sum += c.maxWidth;
  }
  const int64_t n = static_cast<int64_t>(cols.size());
  const int64_t min_total = min_sum + O, max_total = max_sum + O;
  for (Column& c : cols) {
    if (tw == 0 && ((avail > 0 && min_total >= avail) || avail == -1)) {
      c.width = c.minWidth;
    } else if (tw == 0 && ((avail > 0 && max_total <= avail) || avail == -2)) {
      c.width = c.maxWidth;
    } else {
      // Space beyond the minimums is shared by how far each column can still grow. Minimums 50 and
      // 100, maximums 150 and 400, O = 30 and a total of 380 leave 200 extra for a range of 400,
      // so each column gets half its growth: 100 and 250.
      int64_t W = tw != 0 ? tw : avail;
      int64_t extra = W - O - min_sum, range = max_sum - min_sum;
      if (range > 0) c.width = sat16(c.minWidth + (c.maxWidth - c.minWidth) * extra / range);
      else c.width = sat16(c.minWidth + (n > 0 ? extra / n : 0));
    }
  }
}

// Returns the table's full width. Widths 100, 50 and 60 with H = 8 and padding 1 start at 7, 115
// and 173, and the total is 240.
int CHtmlTableElement::PlaceColumns(std::vector<Column>& cols, int H, int pad) {
  int64_t x = H - pad;
  for (Column& c : cols) {
    c.x = sat16(x);
    x += c.width + H;
  }
  return sat16(x - pad);
}

// Rows and cells.

CHtmlTableCellElement::CHtmlTableCellElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}
CHtmlTableCellElement::~CHtmlTableCellElement() = default;

int CHtmlTableCellElement::GetDeviceWidth(HDC dc) const {
  return IsWidthInPixels() ? scaled_pixels(dc, GetDocument(), m_widthValue) : m_widthValue;
}

// Rows use this class too, so a TR takes the same attributes; its alignment and colours serve as
// defaults for its cells in Measure and Draw.
BOOL CHtmlTableCellElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  const WORD code = GetCode();
  if (code != HTML_TD && code != HTML_TH && code != HTML_TR)
    return CHtmlElement::ParseAttributes(pairs, handled, count);
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = 1;
    const CQVSTRING& name = pairs[i].name;
    const CQVSTRING& value = pairs[i].value;
    if (is(name, "align")) {
      WORD a = GetAlign();
      if (!value.IsEmpty() && ParseAlign(value, &a)) SetAlign(a);
    } else if (is(name, "valign")) {
      WORD a = GetVAlign();
      if (!value.IsEmpty() && ParseAlign(value, &a)) SetVAlign(a);
    } else if (is(name, "colspan")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) m_colSpan = static_cast<int16_t>(std::min<int>(n, kMaxColSpan));
    } else if (is(name, "rowspan")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) m_rowSpan = n;
    } else if (is(name, "char")) {
      m_alignChar = static_cast<BYTE>(value.IsEmpty() ? 0 : value.GetString()[0]);
    } else if (is(name, "charoff")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n != 0 && ends_with_percent(value)) m_charOffset = n;
    } else if (is(name, "width")) {
      int16_t n = HtmlAttrNumber16(value);
      if (n > 0) {
        m_widthValue = n;
        if (!ends_with_percent(value)) m_cellFlags |= HCF_WIDTH_PIXELS;
      }
    } else if (is(name, "nowrap")) {
      SetFlag2(HEF2_NO_WRAP, TRUE);
    } else if (!read_color_attribute(name, value, m_bgColor, m_borderColor, m_borderColorLight,
                                     m_borderColorDark)) {
      handled[i] = ParseOtherAttribute(name, value);
    }
  }
  return 1;
}

// Formats the contents at the given width, or at -1 for the narrowest and -2 for the widest. A
// cell without contents, or outside a row of a table, measures as zero, and the table then marks
// it empty.
SIZE CHtmlTableCellElement::Measure(HDC dc, int width) {
  CHtmlDocument* d = GetDocument();
  CHtmlElement* row = GetParent();
  CHtmlElement* table = row ? row->GetParent() : nullptr;
  if (!d->GetFirstChild(this) || !row || row->GetCode() != HTML_TR || !table ||
      table->GetCode() != HTML_TABLE)
    return SIZE{0, 0};
  // Only sizes may be reused, never a layout that has to place its contents, so reuse needs an
  // enclosing width measuring.
  const bool reuse = g_reuseMeasuringLayouts && width > 0 && g_measuringOnly > 0;
  if (reuse && m_sizedIn == g_measuring) {
    for (int i = 0; i < m_sizedCount; ++i)
      if (m_sizedLayouts[i].width == width) return m_sizedLayouts[i].size;
  }
  // Raised only for this cell's own narrowest or widest pass, and it must be in force before
  // Format, which lays out the nested tables.
  MeasuringOnlyGuard measuring_only(width < 0);
  ++g_cellContentLayouts;
  CHtmlFormatter f(dc, d, this, width);
  f.SetMargins(RECT{0, 0, 0, 0});
  if ((GetFlags2() & HEF2_NO_WRAP) || (table->GetFlags2() & HEF2_NO_WRAP)) f.BeginNoWrap();
  if (width > 0) {
    // The cell's own alignment wins over the row's; failing both, a header cell is centred and a
    // data cell goes left.
    WORD a = GetAlign() ? GetAlign() : (row->GetAlign() ? row->GetAlign() : static_cast<WORD>(GetCode() == HTML_TH ? HALIGN_CENTER : HALIGN_LEFT));
    f.SetAlignment(a);
  }
  if (GetCode() == HTML_TH) f.SetInitialStyle(HFS_BOLD);
  f.Format(dc);
  const SIZE size{sat16(f.GetTotalWidth()), sat16(f.GetTotalHeight())};
  if (reuse) {
    // Sizes from an earlier measuring are dropped as a whole before the first new one is stored.
    if (m_sizedIn != g_measuring) {
      m_sizedIn = g_measuring;
      m_sizedCount = 0;
      m_sizedNext = 0;
    }
    // The slots are used in a ring: when all are full, the oldest size is overwritten.
    m_sizedLayouts[m_sizedNext] = SizedLayout{width, size};
    m_sizedNext = static_cast<uint8_t>((m_sizedNext + 1) % kSizedLayouts);
    if (m_sizedCount < kSizedLayouts) ++m_sizedCount;
  }
  return size;
}

void CHtmlTableCellElement::PaintWithoutBorder(HDC, const RECT*) {}

// Paints the background, then the outer frame where the cell lies on the table's edge, then the
// cell's own inner frame, and last the border colour between the two.
void CHtmlTableCellElement::Draw(HDC dc, const RECT* rect, BOOL) {
  if (GetCode() == HTML_TR || !rect) return;
  auto* row = dynamic_cast<CHtmlTableCellElement*>(GetParent());
  if (!row || row->GetCode() != HTML_TR) return;
  auto* table = dynamic_cast<CHtmlTableElement*>(row->GetParent());
  if (!table) return;
  CHtmlDocument* d = GetDocument();
  const int pad = table->GetCellPadding();
  const int H = table->Overhead();
  // Unset colours come from the row and then from the table. The result is stored in both row and
  // cell, so later paintings find it already settled.
  auto inherit = [](COLORREF& cell, COLORREF& r, COLORREF t) {
    if (r == HTML_COLOR_UNSET) r = t;
    if (cell == HTML_COLOR_UNSET) cell = r;
  };
  inherit(m_bgColor, row->m_bgColor, table->m_bgColor);
  inherit(m_borderColor, row->m_borderColor, table->m_borderColor);
  inherit(m_borderColorLight, row->m_borderColorLight, table->m_borderColorLight);
  inherit(m_borderColorDark, row->m_borderColorDark, table->m_borderColorDark);
  RECT inner = *rect;
  // Shrinks the box by H - pad, which leaves the content area with its padding around it.
  InflateRect(&inner, pad - H, pad - H);
  HGDIOBJ old_brush = nullptr, old_pen = nullptr;
  if (m_bgColor != HTML_COLOR_UNSET) {
    HBRUSH b = CreateSolidBrush(m_bgColor);
    FillRect(dc, &inner, b);
    DeleteObject(b);
  }
  if (table->GetFrameKind() == 0) {
    PaintWithoutBorder(dc, rect);
    return;
  }
  HPEN light = CreatePen(PS_SOLID, 1, m_borderColorLight);
  HPEN dark = CreatePen(PS_SOLID, 1, m_borderColorDark);
  POINT cp{};
  GetCurrentPositionEx(dc, &cp);
  RECT outer = *rect;
  InflateRect(&outer, -pad, -pad);
  CHtmlElement* next = d->GetNextSibling(this);
  const bool last_in_row = !next || next->IsEndTag();
  CHtmlElement* next_row = d->GetNextSibling(row);
  const bool last_row = !next_row || next_row->IsEndTag();
  // In a row with too few cells, the last one stretches its outer edge to the table's right side
  // so that the frame closes; the next line does the same at the bottom.
  if (last_in_row && m_column < table->GetColumnCount()) outer.right = table->GetLeft() + table->GetSize().cx;
  if (last_row && m_row < table->GetRowCount()) outer.bottom = table->GetTop() + table->GetSize().cy;
  // A rectangle's right and bottom lie just outside it, while the lines are drawn on the last
  // pixels inside.
  --outer.right;
  --outer.bottom;
  old_pen = SelectObject(dc, light);
  // The outer frame has light top and left edges and dark bottom and right ones; the inner frame
  // swaps them, so the table looks raised and its cells sunken.
  if (m_row == 1) { MoveToEx(dc, outer.left, outer.top, nullptr); LineTo(dc, outer.right, outer.top); }
  if (m_column == 1) { MoveToEx(dc, outer.left, outer.top, nullptr); LineTo(dc, outer.left, outer.bottom); }
  SelectObject(dc, dark);
  if (last_row || m_row + m_rowSpan - 1 >= table->GetRowCount()) {
    MoveToEx(dc, outer.right, outer.bottom, nullptr);
    // LineTo leaves out its end point, so the line runs one pixel further to cover the corner.
    LineTo(dc, outer.left - 1, outer.bottom);
  }
  if (last_in_row || m_column + m_colSpan - 1 >= table->GetColumnCount()) {
    MoveToEx(dc, outer.right, outer.bottom, nullptr);
    LineTo(dc, outer.right, outer.top - 1);
  }
  // An empty cell gets no inner frame on screen but does get one in print.
  if (!IsEmpty() || (d->GetState() & HDS_PRINTING)) {
    RECT in = inner;
    --in.left;
    --in.top;
    SelectObject(dc, dark);
    MoveToEx(dc, in.left, in.top, nullptr);
    LineTo(dc, in.right, in.top);
    MoveToEx(dc, in.left, in.top, nullptr);
    LineTo(dc, in.left, in.bottom);
    SelectObject(dc, light);
    MoveToEx(dc, in.right, in.bottom, nullptr);
    LineTo(dc, in.left - 1, in.bottom);
    MoveToEx(dc, in.right, in.bottom, nullptr);
    LineTo(dc, in.right, in.top - 1);
  }
  if (m_borderColor != HTML_COLOR_UNSET) {
    HBRUSH b = CreateSolidBrush(m_borderColor);
    old_brush = SelectObject(dc, b);
    // Four bands, top, left, bottom and right, fill the space between the outer and inner frame
    // lines without touching the content area.
    const RECT bands[4] = {{outer.left + 1, outer.top + 1, outer.right - 1, inner.top},
                           {outer.left + 1, outer.top + 1, inner.left, outer.bottom},
                           {outer.left + 1, inner.bottom + 1, outer.right, outer.bottom},
                           {inner.right + 1, outer.top + 1, outer.right, outer.bottom}};
    for (const RECT& r : bands) FillRect(dc, &r, b);
    SelectObject(dc, old_brush);
    DeleteObject(b);
  }
  // The old pen goes back first, because a pen must not be deleted while it is selected into a
  // device context.
  SelectObject(dc, old_pen);
  DeleteObject(light);
  DeleteObject(dark);
  MoveToEx(dc, cp.x, cp.y, nullptr);
}

// colw, hspec and vspec.

CHtmlSpacingElement::CHtmlSpacingElement(CHtmlDocument* document, WORD code, BOOL end_tag)
    : CHtmlElement(document, code, end_tag) {}
CHtmlSpacingElement::~CHtmlSpacingElement() = default;

// These elements have no attributes of their own; each open entry goes to the shared handler,
// whose answer becomes its mark.
BOOL CHtmlSpacingElement::ParseAttributes(CHtmlAttribute* pairs, WORD* handled, int count) {
  for (int i = 0; i < count; ++i) {
    if (handled[i]) continue;
    handled[i] = ParseOtherAttribute(pairs[i].name, pairs[i].value);
  }
  return 1;
}
