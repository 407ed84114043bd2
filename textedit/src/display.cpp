// What the control shows: the kept display context and font metrics, the layout of the text
// rectangle, the measurements between characters and pixels, the central refresh with its row
// painter, the caret, the two scroll bars, and the word-wrap reflow of the visible paragraphs.
#include "editor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace qvtextedit {
namespace {

// Measures with DT_CALCRECT, so nothing is drawn. Tabs are expanded and an ampersand counts as an
// ordinary character.
int text_rect_width(HDC dc, const char* text, int count) {
  RECT rc{0, 0, 100, 100};
  DrawText(dc, text, count, &rc, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
  return rc.right - rc.left;
}

int tab_stop(EditorRecord* r) {
  int t = text_rect_width(r->dc, "\t", 1);
  // Without a usable measurement a stop is taken as eight average characters, which keeps the
  // divisor in TabAdvance above zero.
  return t > 0 ? t : 8 * std::max<int>(r->avg_char_width, 1);
}

// The stop distance is asked once per font and kept beside the character widths.
int g_tab_cache_font_key = 0;

// Expects the font to be selected into r->dc already. The average width is stored first because
// tab_stop may fall back on it, and it is held at 1 or more.
void read_metrics(EditorRecord* r, const TEXTMETRIC& tm) {
  r->avg_char_width = static_cast<int16_t>(std::max<int>(tm.tmAveCharWidth, 1));
  r->overhang = static_cast<int16_t>(tm.tmOverhang);
  r->descent = static_cast<int16_t>(tm.tmDescent);
  int widths[256];
  // When the call fails, the widths of the earlier font stay in the table.
  if (GetCharWidth(r->dc, 0, 255, widths)) {
    for (int i = 0; i < 256; ++i) r->char_width[i] = static_cast<int16_t>(widths[i]);
  }
  // The row height is what DrawText reports for one line, and at least 1, since rows are found by
  // dividing by it.
  r->line_height = static_cast<int16_t>(std::max(1, [&] {
    RECT rc{0, 0, 100, 100};
    DrawText(r->dc, "A", 1, &rc, DT_CALCRECT | DT_SINGLELINE | DT_EXPANDTABS | DT_NOPREFIX);
    return static_cast<int>(rc.bottom - rc.top);
  }()));
  r->tab_stop = static_cast<int16_t>(tab_stop(r));
}

// The overhang is taken off each character here and added once at the right end of a run in
// DrawRun.
int char_advance(const EditorRecord* r, int c) { return r->char_width[c & 0xFF] - r->overhang; }

}  // namespace

// An upper bound for a full repaint, not the number of rows drawn: PaintRows stops by itself at
// the end of the text or of the text rectangle.
int RowLimit(const EditorRecord* r) { return std::max(99, r->visible_rows + 1); }

// The order matters: the font needs the context, the metrics need the font, and the layout needs
// the metrics.
void SetupDisplay(EditorRecord* r) {
  (void)g_tab_cache_font_key;
  r->dc = GetDC(r->window);
  if (!r->dc) FatalError(r, "Unable to allocate a Display Context.", 20);
  if (!SelectObject(r->dc, r->font)) FatalError(r, "Unable to select the font.", 22);
  TEXTMETRIC tm;
  if (!GetTextMetrics(r->dc, &tm)) FatalError(r, "Unable to get text metric for the font.", 23);
  read_metrics(r, tm);
  SetBkMode(r->dc, OPAQUE);
  r->accel = LoadAccelerators(library_instance(), "TerAccTable");
  if (!r->accel) FatalError(r, "Unable to load the accelerator table.", 24);
  ComputeLayout(r);
  // With word wrap the horizontal bar depends on whether a wrapped line can be as wide as the text
  // rectangle, which is known after the first layout.
  if (r->word_wrap) r->hbar = WrapWidth(r) >= r->text_width ? 1 : 0;
  if (r->hbar) {
    ShowScrollBar(r->window, SB_HORZ, TRUE);
    SetScrollRange(r->window, SB_HORZ, 0, 100, FALSE);
    r->hthumb = 0;
    SetScrollPos(r->window, SB_HORZ, 0, TRUE);
    // A visible scroll bar takes space from the client area, so the rectangles and row counts are
    // worked out again.
    ComputeLayout(r);
  }
  if (r->vbar) {
    SetScrollRange(r->window, SB_VERT, 0, 99, FALSE);
    SetScrollPos(r->window, SB_VERT, 0, TRUE);
    ComputeLayout(r);
  }
  r->caret_shown = 0;
  // The update region gathered during the setup is dropped, so it causes no paint message of its
  // own.
  ValidateRect(r->window, nullptr);
}

void OnSetFont(EditorRecord* r, HFONT font, BOOL redraw) {
  if (!font) return;
  // The new font is recorded once the context has accepted it; otherwise the old one stays in use.
  if (SelectObject(r->dc, font)) r->font = font;
  TEXTMETRIC tm;
  if (GetTextMetrics(r->dc, &tm)) {
    r->line_height = static_cast<int16_t>(tm.tmHeight + tm.tmExternalLeading);
    read_metrics(r, tm);
  }
  if (redraw) {
    r->paint_mode = 3;
    EditorRefresh(r);
  }
}

// Derives the text rectangle, its size in rows and columns, and the origin for drawing from the
// client area. It must run again whenever the window size, the font metrics or the scroll bars
// change.
void ComputeLayout(EditorRecord* r) {
  RECT rc;
  GetClientRect(r->window, &rc);
  r->client = Rect16{static_cast<int16_t>(rc.left), static_cast<int16_t>(rc.top), static_cast<int16_t>(rc.right),
                     static_cast<int16_t>(rc.bottom)};
  int w = rc.right - rc.left, h = rc.bottom - rc.top;
  r->visible_columns = static_cast<int16_t>(std::max(1, w / std::max<int>(r->avg_char_width, 1) - 1));
  r->visible_rows = static_cast<int16_t>(std::max(1, h / std::max<int>(r->line_height, 1)));
  r->text = r->client;
  // The margin is half a character at the sides and half a row above and below. With 8 by 16 pixel
  // characters, a client area of 400 by 320 gives a text rectangle from (4, 8) to (396, 312), thus
  // 391 for the text width, 304 for the height and 19 rows.
  if (r->border_margin) {
    r->text.left = static_cast<int16_t>(r->text.left + r->avg_char_width / 2);
    r->text.right = static_cast<int16_t>(r->text.right - r->avg_char_width / 2);
    r->text.top = static_cast<int16_t>(r->text.top + r->line_height / 2);
    r->text.bottom = static_cast<int16_t>(r->text.bottom - r->line_height / 2);
  }
  // The width is kept one pixel short; the fills in PaintRows add that pixel again.
  r->text_width = static_cast<int16_t>(r->text.right - r->text.left - 1);
  r->text_height = static_cast<int16_t>(r->text.bottom - r->text.top);
  // Rows are counted in the text rectangle, so the caret's row is always one that is painted
  // (with the border margin the client area holds half a row more than the text does).
  r->visible_rows = static_cast<int16_t>(std::max(1, r->text_height / std::max<int>(r->line_height, 1)));
  // Moves the origin to the corner of the text rectangle, so the painters work without the margin.
  SetViewportOrg(r->dc, r->text.left, r->text.top);
}

// The width in pixels at which lines break: a set line length of 80 with 8 pixel characters gives
// 640, and without one the text rectangle decides.
int WrapWidth(const EditorRecord* r) {
  if (r->max_line_length > 0) return r->max_line_length * r->avg_char_width;
  return r->text_width;
}

// Gives the distance from x, counted from the line's start, to the next stop. With stops of 64, x
// = 70 gives 58, and x = 64 gives a full 64, so a tab has a width even on a stop.
int TabAdvance(EditorRecord* r, int x) {
  int t = r->tab_stop > 0 ? r->tab_stop : tab_stop(r);
  int adv = (x / t + 1) * t - x;
  return std::max(adv, 0);
}

// Gives the position from the line's start, without the horizontal offset. A column behind the
// characters gives the end of the line, and a line outside the text gives 0.
int ColumnToX(EditorRecord* r, int column, int32_t line) {
  if (line > LastLine(r) || line < 0 || column <= 0) return 0;
  int n = std::min(column, Chars(r, line));
  const char* t = r->line_text[line];
  // The sum has to begin at the line's start because the width of a tab depends on where it
  // stands.
  int x = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(t[i]);
    x += c == '\t' ? TabAdvance(r, x) : char_advance(r, c);
  }
  return std::max(x, 0);
}

// The reverse of ColumnToX: finds the column whose cell contains x. With 8 pixel characters, x =
// 20 leaves 12, then 4, then -4, which gives column 2.
int XToColumn(EditorRecord* r, int x, int32_t line) {
  if (line > LastLine(r) || line < 0 || x == 0) return 0;
  int chars = Chars(r, line);
  int len = Len(r, line);
  const char* t = r->line_text[line];
  int pos = 0;
  int col = 0;
  for (;; ++col) {
    int w;
    if (col < chars) {
      unsigned char c = static_cast<unsigned char>(t[col]);
      w = c == '\t' ? TabAdvance(r, pos) : char_advance(r, c);
    } else {
      // Behind the characters a wrapped line ends the search, while without word wrap it goes on
      // in steps of a space, with a bound on the column.
      if (r->word_wrap) break;
      if (col >= 32767) break;
      w = char_advance(r, ' ');
    }
    x -= w;
    pos += w;
    if (x < 0) break;
  }
  // A line that has any length gives at most its last position, paragraph end included, so the
  // steps beyond the text count just for an empty line.
  if (col >= len && len > 0) col = len - 1;
  return col;
}

// Gives the top of a line in painter's coordinates. Lines outside the painted range are moved to
// its nearest end, so the caret stays within the rows last painted.
int LineToY(EditorRecord* r, int32_t line) {
  line = std::max(line, r->first_visible_line);
  line = std::min(line, std::max(r->last_painted_line, r->first_visible_line));
  int32_t row = line - r->first_visible_line;
  // The table holds what PaintRows really drew; a row not painted yet has no height there and is
  // worked out from the common row height.
  if (row < kRowTable && r->row_height[row] > 0) return r->row_top[row];
  return static_cast<int>(row) * r->line_height;
}

// With rows of 16 pixels, y = 50 falls in the fourth row, the first visible line plus 3. A point
// below the last painted line gives that line, and one above the text gives the first visible
// line.
int32_t YToLine(EditorRecord* r, int y) {
  if (y < 0) return r->first_visible_line;
  int32_t line = r->first_visible_line + y / std::max<int>(r->line_height, 1);
  return std::min(line, std::max(r->last_painted_line, r->first_visible_line));
}

int LineWidth(EditorRecord* r, int32_t line) {
  if (line > LastLine(r) || line < 0 || Chars(r, line) == 0) return 0;
  return text_rect_width(r->dc, r->line_text[line], Chars(r, line));
}

// Mode 'H' inverts both colours for the selection, and other modes use them as they are. The mask
// keeps the 24 colour bits: 0xFF0000 becomes 0x00FFFF.
void SetDrawColors(EditorRecord* r, char mode) {
  COLORREF fg = r->text_color, bg = r->bk_color;
  if (mode == 'H') {
    fg = ~fg & 0xFFFFFF;
    bg = ~bg & 0xFFFFFF;
  }
  // The record remembers what the context holds, so a colour set on the context elsewhere must be
  // noted in these fields too, or the change here would be skipped.
  if (fg != r->dc_text_color) {
    SetTextColor(r->dc, fg);
    r->dc_text_color = fg;
  }
  if (bg != r->dc_bk_color) {
    SetBkColor(r->dc, bg);
    r->dc_bk_color = bg;
  }
}

namespace {

void fill(EditorRecord* r, int left, int top, int right, int bottom) {
  // Text output without characters paints the opaque rectangle in the current background colour,
  // so SetDrawColors has to come first.
  if (right <= left || bottom <= top) return;
  RECT rc{left, top, right, bottom};
  ExtTextOut(r->dc, left, top, ETO_OPAQUE, &rc, "", 0, nullptr);
}

// Draws the characters [from, to) of a line at the paint position in a colour mode.
void DrawRun(EditorRecord* r, int32_t line, int from, int to, int y, int height, bool fill_rest, char mode) {
  // The right edge in coordinates counted from the line's start, where the window shows the part
  // that begins at the horizontal offset.
  int right = std::min(r->horizontal_offset + r->text_width, 9999);
  SetDrawColors(r, mode);
  const char* t = r->line_text[line];
  int x = r->paint_x;
  if (to > from && x <= right) {
    int i = from;
    while (i < to && x <= right) {
      unsigned char c = static_cast<unsigned char>(t[i]);
      if (c == '\t') {
        int adv = TabAdvance(r, x);
        bool prev_glyph = i > 0 && t[i - 1] != '\t';
        // After a glyph the blank starts further right by the overhang, so it does not wipe off
        // the part of that glyph that leans over its cell.
        fill(r, x + (prev_glyph ? r->overhang : 0), y, x + adv + r->overhang, y + height);
        x += adv;
        ++i;
        continue;
      }
      int j = i;
      int w = 0;
      while (j < to && t[j] != '\t') {
        w += char_advance(r, static_cast<unsigned char>(t[j]));
        ++j;
        // Measuring stops two average characters beyond the right edge, so a very long line costs
        // no more than its part up to there.
        if (x + w > right + r->avg_char_width * 2) break;  // the rest lies beyond the window
      }
      int end = x + w;
      // A lone character with code 12 is not drawn as a glyph; a blank as wide as the text
      // rectangle stands for it.
      if (j - i == 1 && c == 12) {
        int edge = x + r->text_width;
        fill(r, x, y, edge, y + height);
        x = edge;
      } else if (end + r->overhang >= r->horizontal_offset) {
        // A run that ends left of the window is not drawn and just moves x on. For the others the
        // rectangle skips the overhang of the text before and takes in its own.
        RECT rc{x + (x > 0 ? r->overhang : 0), y, end + r->overhang, y + height};
        ExtTextOut(r->dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rc, t + i, static_cast<UINT>(j - i), nullptr);
        x = end;
      } else {
        x = end;
      }
      i = j;
    }
  }
  if (fill_rest && x < right) {
    fill(r, x + (x > 0 ? r->overhang : 0), y, right + 1, y + height);
    x = right;
  }
  // Hands the end position to the next run; the clamp keeps it within the 16-bit field.
  r->paint_x = static_cast<int16_t>(std::clamp(x, -32768, 32767));
}

}  // namespace

// Paints rows counted from the first visible line. A row takes up to three runs: the text before
// the selection, the selected part inverted, and the rest with the blank to the right edge.
void PaintRows(EditorRecord* r, int first_row, int last_row) {
  // EditorRefresh passes the row above the caret's, which is -1 when the caret stands on the first
  // row.
  if (first_row < 0) first_row = 0;
  // The selection's ends in order, for this paint only.
  int32_t sl = r->sel_start_line, el = r->sel_end_line;
  int sc = r->sel_start_column, ec = r->sel_end_column;
  if (r->sel_state) {
    if (el < sl || (el == sl && ec < sc)) {
      std::swap(sl, el);
      std::swap(sc, ec);
    }
  }
  int top = first_row * r->line_height;
  for (int i = first_row; i <= last_row; ++i) {
    int32_t line = r->first_visible_line + i;
    // Below the last line the remaining height is cleared in one piece, which also removes rows
    // left by lines that are gone.
    if (line > LastLine(r)) {
      SetDrawColors(r, 'T');
      fill(r, r->horizontal_offset, top, r->horizontal_offset + r->text_width + 1, r->text_height);
      break;
    }
    int height = r->line_height;
    int next = top + height;
    // A row that does not fit whole is cleared instead of drawn. With a height of 50 and rows of
    // 16, those at 0, 16 and 32 are drawn and the strip from 48 is blanked. The first row is drawn
    // even when it is too tall.
    if (next > r->text_height && i != 0) {
      SetDrawColors(r, 'T');
      fill(r, r->horizontal_offset, top, r->horizontal_offset + r->text_width + 1, r->text_height);
      break;
    }
    // LineToY reads these entries to place the caret on the row as it was painted.
    if (i < kRowTable) {
      r->row_top[i] = static_cast<int16_t>(top);
      r->row_height[i] = static_cast<int16_t>(height);
    }
    // Mode 2 repaints a row or two at the caret, so it must not shorten the range that LineToY and
    // YToLine rely on.
    if (r->paint_mode != 2) r->last_painted_line = line;
    int visible = Chars(r, line);
    int from = -1, to = -1;
    if (r->sel_state && line >= sl && line <= el) {
      from = line == sl ? sc : 0;
      to = line == el ? ec : visible;
      if (to < from) to = from;
    }
    r->paint_x = 0;
    if (from > 0) DrawRun(r, line, 0, std::min(from, visible), top, height, false, 'T');
    int right = r->horizontal_offset + r->text_width;
    if (r->paint_x < right && r->sel_state && to > 0) {
      r->paint_x = static_cast<int16_t>(ColumnToX(r, from, line));
      DrawRun(r, line, std::max(from, 0), std::min(to, visible), top, height, false, 'H');
    }
    if (r->paint_x < right) {
      int start;
      // The last run starts behind the selection if the row has one. In mode 2 it starts one
      // column before the caret, since the text to the left of that is still on the screen.
      if (from >= 0) start = to;
      else if (r->paint_mode == 2) start = std::max(r->caret_column - 1, 0);
      else start = 0;
      r->paint_x = static_cast<int16_t>(ColumnToX(r, start, line));
      DrawRun(r, line, start, visible, top, height, true, 'T');
    }
    top = next;
  }
}

void PlaceCaret(EditorRecord* r) {
  // The window's own display context maps caret positions as it maps drawing: they are given
  // in the painter's coordinates (x from the line's start, y from the text rectangle's top).
  SetCaretPos(ColumnToX(r, r->caret_column, r->current_line) + 1, LineToY(r, r->current_line));
}

// The central update: it rewraps the rows in view, brings caret and selection into range, follows
// the caret sideways, paints what paint_mode asks for and places the caret. Callers set positions
// and paint_mode first.
void EditorRefresh(EditorRecord* r) {
  if (!r->refresh_enabled) return;
  bool typed = r->typed_paint != 0;
  // Taken and cleared at once, so the shortcut for typing holds for this refresh alone.
  r->typed_paint = 0;
  r->reflow_changed_last = -1;
  r->reflow_shifted = 0;
  // A caret placed by a caller stands where its call centred the view until the view is
  // scrolled; when the rewrap of the rows in view carries it below them, the view follows it.
  bool follow = r->caret_set_first >= 0 && r->caret_set_first == r->first_visible_line;
  r->caret_set_first = -1;
  if (r->word_wrap && r->reflow_pending) {
    MSG m;
    // When another typed character is already waiting, the rewrap is put off and marked as
    // deferred, so fast typing does not pay for a rewrap at each key.
    if (PeekMessage(&m, r->window, WM_CHAR, WM_CHAR, PM_NOREMOVE | PM_NOYIELD)) {
      r->reflow_deferred = 1;
    } else {
      // Ten lines more than the view are rewrapped, as joined lines pull text up from below.
      ReflowVisible(r, r->first_visible_line, r->visible_rows + 10);
      // Each rewrap from the new first line breaks the rows up to the caret, so it stays put
      // after the second round; the bound only guards against a reflow that never settles.
      for (int round = 0; follow && round < 8 && !CaretInView(r); ++round) {
        CentreOnCaret(r);
        ReflowVisible(r, r->first_visible_line, r->visible_rows + 10);
        r->paint_mode = 3;
      }
    }
  }
  int32_t first_before = r->first_visible_line;
  // The rewrap may have left fewer lines than the caret's number.
  if (r->current_line > LastLine(r)) r->current_line = LastLine(r);
  if (r->caret_shown &&
      (r->current_line < r->first_visible_line || r->current_line > r->first_visible_line + r->visible_rows)) {
    HideCaret(r->window);
    r->caret_shown = 0;
  }
  // The clip region is in device units, which the moved origins do not affect, so it uses the
  // client coordinates of the text rectangle. The context takes a copy, and the region can be
  // deleted at once.
  HRGN clip = CreateRectRgn(r->text.left, r->text.top, r->text.right, r->text.bottom);
  SelectClipRgn(r->dc, clip);
  DeleteObject(clip);
  r->caret_column = static_cast<int16_t>(std::clamp<int>(r->caret_column, 0, r->max_columns - 1));
  // The caret never stands behind a paragraph end.
  if (LastIsMark(r, r->current_line) && r->caret_column > Chars(r, r->current_line))
    r->caret_column = static_cast<int16_t>(Chars(r, r->current_line));
  if (r->sel_state && r->extending) {
    // While a selection is being extended its end moves with the caret, and the highlight has to
    // be redrawn around it unless everything is painted anyway.
    r->sel_end_line = r->current_line;
    r->sel_end_column = r->caret_column;
    if (r->paint_mode != 3) r->paint_mode = 5;
  }
  FollowCaret(r);
  // Hiding the caret counts up, so this call is paired with the ShowCaret after painting; an extra
  // return between them would leave the caret hidden.
  HideCaret(r->window);
  r->caret_row = r->current_line - r->first_visible_line;
  int row = static_cast<int>(std::clamp<int32_t>(r->caret_row, -1, 32000));
  switch (r->paint_mode) {
    case 2:
      // With the caret in column 0 the change may lie at the end of the row above, so that row is
      // painted too.
      PaintRows(r, r->caret_column == 0 ? row - 1 : row, row);
      break;
    case 5: {
      // A typed character whose reflow moved no line repaints only the rows it changed; the
      // rows below hold what they held.
      int last = RowLimit(r);
      if (typed && !r->reflow_shifted && r->first_visible_line == first_before) {
        int32_t changed = std::max(r->reflow_changed_last, r->current_line) - r->first_visible_line;
        last = static_cast<int>(std::clamp<int32_t>(changed, row, last));
      }
      PaintRows(r, row - 1, last);
      break;
    }
    case 3:
      PaintRows(r, 0, RowLimit(r));
      break;
    default:
      break;
  }
  ShowCaret(r->window);
  SelectClipRgn(r->dc, nullptr);
  if (GetFocus() == r->window) PlaceCaret(r);
  if (!r->caret_shown && r->current_line >= r->first_visible_line &&
      r->current_line <= r->first_visible_line + r->visible_rows) {
    ShowCaret(r->window);
    r->caret_shown = 1;
  }
  // A narrower paint mode lasts for one refresh; the next one paints everything unless its caller
  // asks for less.
  r->paint_mode = 3;
  // The rewrap is switched on again in the same way, so a caller that wants none must clear this
  // before its call.
  r->reflow_pending = 3;
}

// Keeps the caret within the horizontal range of the window. It returns early when wrapped lines
// fit, while OnHScroll holds the view, or when the caret is not shown.
void FollowCaret(EditorRecord* r) {
  if (r->word_wrap && !r->follow_caret_h) return;
  if (r->word_wrap && r->horizontal_offset == 0 && WrapWidth(r) <= r->text_width) return;
  if (!r->caret_shown) return;
  int x = ColumnToX(r, r->caret_column, r->current_line);
  if (x < r->horizontal_offset || x > r->horizontal_offset + r->text_width) {
    // The offset moves in steps of half the width, leaving room around the caret. With a width of
    // 400, a caret at 450 gives 450 / 200 = 2 and an offset of 200, so the window shows 200 to
    // 600.
    int h = std::max(r->text_width / 2, 1);
    r->horizontal_offset = static_cast<int16_t>((std::max(x / h, 1) - 1) * h);
    SetWindowOrg(r->dc, r->horizontal_offset, 0);
    r->paint_mode = 3;
  }
}

void OnPaint(EditorRecord* r) {
  PAINTSTRUCT ps;
  // The pair just validates the window; the drawing is done by EditorRefresh on the kept context
  // and covers the whole view.
  BeginPaint(r->window, &ps);
  EndPaint(r->window, &ps);
  r->dc = GetDC(r->window);  // the same own context, its place renewed after moves
  ComputeLayout(r);
  if (r->word_wrap) {
    BOOL want = WrapWidth(r) > r->text_width;
    if (want != r->hbar) {
      r->hbar = static_cast<int16_t>(want);
      ShowScrollBar(r->window, SB_HORZ, want);
      ComputeLayout(r);
    }
  }
  if (r->caret_row >= r->visible_rows) {
    r->caret_row = r->visible_rows - 1;
    r->first_visible_line = std::max<int32_t>(r->current_line - (r->visible_rows - 1), 0);
  }
  EditorRefresh(r);
}

void OnSetFocus(EditorRecord* r) {
  // The caret's width follows the font: an average character of 8 pixels gives 3. A new caret
  // starts hidden, hence the ShowCaret.
  CreateCaret(r->window, nullptr, r->avg_char_width / 4 + 1, r->line_height);
  ShowCaret(r->window);
  PlaceCaret(r);
  r->caret_shown = 1;
  if (r->spell_dialog_open && r->spell_dialog && IsWindowVisible(r->spell_dialog)) {
    // The hidden selection stays put aside here, to be brought back at a later focus.
    BringWindowToTop(r->spell_dialog);
    return;
  }
  if (r->hidden_sel) {
    // The ends of the selection were left in their fields by OnKillFocus, so giving back the state
    // restores it.
    r->sel_state = r->hidden_sel;
    r->hidden_sel = 0;
    r->paint_mode = 3;
    EditorRefresh(r);
  }
}

void OnKillFocus(EditorRecord* r) {
  r->caret_shown = 0;
  DestroyCaret();
  // A second loss of focus finds no active selection, and the test keeps it from overwriting the
  // one put aside.
  if (r->sel_state) r->hidden_sel = r->sel_state;
  r->sel_state = 0;
  r->paint_mode = 3;
  EditorRefresh(r);
}

void UpdateScrollBars(EditorRecord* r) {
  if (r->vbar) {
    int pos = static_cast<int>(static_cast<int64_t>(r->first_visible_line) * 100 / std::max(r->line_count, 1));
    // The division alone would give 99 for the last of 200 lines, so the end is set apart.
    if (r->first_visible_line == LastLine(r) && r->line_count > 1) pos = 100;
    if (pos != r->vthumb) {
      r->vthumb = static_cast<int16_t>(pos);
      SetScrollPos(r->window, SB_VERT, pos, TRUE);
    }
  }
  if (r->hbar) {
    int pos;
    if (r->word_wrap) {
      int max = std::max(WrapWidth(r) - r->text_width, 0);
      if (r->horizontal_offset == 0) pos = 0;
      else if (r->horizontal_offset >= max - r->avg_char_width) pos = max;
      else pos = r->horizontal_offset;
      SetScrollRange(r->window, SB_HORZ, 0, max, FALSE);
    } else {
      pos = r->caret_column * 100 / r->max_columns;
    }
    if (pos != r->hthumb) {
      r->hthumb = static_cast<int16_t>(pos);
      SetScrollPos(r->window, SB_HORZ, pos, TRUE);
    }
  }
}

// Moves the view and leaves the caret on its line. Lines and pages stop at the ends of the text.
void OnVScroll(EditorRecord* r, int code, int position) {
  // A page is one row less than the view, so one row stays in sight as a guide.
  int32_t page = r->visible_rows < 2 ? 1 : r->visible_rows - 1;
  int32_t first = r->first_visible_line;
  switch (code) {
    case SB_LINEUP:
      if (first > 0) first -= 1;
      break;
    case SB_LINEDOWN:
      if (first + 1 < r->line_count) first += 1;
      break;
    case SB_PAGEUP:
      if (first > 0) first = std::max<int32_t>(first - page, 0);
      break;
    case SB_PAGEDOWN:
      if (first + 1 < r->line_count) first = std::min(first + page, LastLine(r));
      break;
    case SB_THUMBTRACK: {
      int32_t t;
      if (position <= 0) t = 0;
      else if (position >= 100) t = LastLine(r);
      else t = static_cast<int32_t>(static_cast<int64_t>(r->line_count) * position / 100 + 1);
      first = std::min(t, LastLine(r));
      break;
    }
    default:
      break;
  }
  if (first != r->first_visible_line) {
    r->first_visible_line = first;
    r->paint_mode = 3;
    EditorRefresh(r);
  }
  if (r->hbar || r->vbar) UpdateScrollBars(r);
}

namespace {
int column_width(EditorRecord* r, int column) {
  int c = Ch(r, r->current_line, column);
  // A position without a character, or on a paragraph end, is as wide as a space.
  if (c < 0 || c == kMark) return char_advance(r, ' ');
  if (c == '\t') return TabAdvance(r, ColumnToX(r, column, r->current_line));
  return char_advance(r, c);
}
}  // namespace

// With word wrap the bar moves the view in pixels and the caret keeps its place; without it the
// bar moves the caret's column and the view goes along.
void OnHScroll(EditorRecord* r, int code, int position) {
  if (r->word_wrap) {
    int off = r->horizontal_offset;
    int max = WrapWidth(r) - r->text_width;
    bool right = false;
    switch (code) {
      case SB_LINEUP: off -= r->text_width / 6; break;
      case SB_LINEDOWN: off += r->text_width / 6; right = true; break;
      case SB_PAGEUP: off -= r->text_width / 2; break;
      case SB_PAGEDOWN: off += r->text_width / 2; right = true; break;
      case SB_THUMBPOSITION: off = position; right = true; break;
      default: return;
    }
    if (right && WrapWidth(r) < r->text_width) return;
    if (right) off = std::min(off, std::max(max, 0));
    off = std::max(off, 0);
    int a = std::max<int>(r->avg_char_width, 1);
    // Rounds down to whole average characters: 133 with a width of 8 becomes 128.
    off = off / a * a;
    r->horizontal_offset = static_cast<int16_t>(off);
    SetWindowOrg(r->dc, off, 0);
    UpdateScrollBars(r);
  } else {
    switch (code) {
      case SB_LINEUP: {
        if (r->caret_column == 0) return;
        // The width is taken before the column changes, and the view moves by the same amount, so
        // the caret keeps roughly its place in the window.
        int w = column_width(r, r->caret_column);
        r->caret_column -= 1;
        r->horizontal_offset = static_cast<int16_t>(std::max(r->horizontal_offset - w, 0));
        SetWindowOrg(r->dc, r->horizontal_offset, 0);
        r->paint_mode = 3;
        EditorRefresh(r);
        return;
      }
      case SB_LINEDOWN: {
        if (r->caret_column + 1 >= r->max_columns) return;
        int w = column_width(r, r->caret_column);
        r->caret_column += 1;
        r->horizontal_offset = static_cast<int16_t>(r->horizontal_offset + w);
        SetWindowOrg(r->dc, r->horizontal_offset, 0);
        EditorRefresh(r);
        return;
      }
      case SB_PAGEUP: r->caret_column = static_cast<int16_t>(r->caret_column - r->visible_columns); break;
      case SB_PAGEDOWN: r->caret_column = static_cast<int16_t>(r->caret_column + r->visible_columns); break;
      case SB_THUMBPOSITION: r->caret_column = static_cast<int16_t>(r->max_columns * position / 100); break;
      default: return;
    }
    r->caret_column = static_cast<int16_t>(std::clamp<int>(r->caret_column, 0, r->max_columns - 1));
  // The caret never stands behind a paragraph end.
  if (LastIsMark(r, r->current_line) && r->caret_column > Chars(r, r->current_line))
    r->caret_column = static_cast<int16_t>(Chars(r, r->current_line));
  }
  // FollowCaret would pull a wrapped view straight back to the caret, so it is held off for this
  // refresh and allowed again afterwards.
  r->follow_caret_h = 0;
  r->paint_mode = 3;
  // Scrolling sideways changes no text, so the rewrap is left out for this refresh.
  r->reflow_pending = 0;
  EditorRefresh(r);
  r->follow_caret_h = 1;
}

void ScrollToCaret(EditorRecord* r) {
  if (r->first_visible_line > r->current_line) r->first_visible_line = r->current_line;
  if (r->current_line >= r->first_visible_line + r->visible_rows)
    r->first_visible_line = r->current_line - r->visible_rows + 1;
  if (r->first_visible_line < 0) r->first_visible_line = 0;
}

bool CaretInView(const EditorRecord* r) {
  return r->current_line >= r->first_visible_line && r->current_line < r->first_visible_line + r->visible_rows;
}

void CentreOnCaret(EditorRecord* r) {
  if (!CaretInView(r))
    r->first_visible_line = std::max<int32_t>(r->current_line - r->visible_rows / 2, 0);
  r->caret_row = r->current_line - r->first_visible_line;
}

void GoToLine(EditorRecord* r, int32_t n) {
  // The number counts from 1, while the record counts lines from 0.
  n = std::clamp<int32_t>(n, 1, r->line_count);
  r->current_line = n - 1;
  CentreOnCaret(r);
  EditorRefresh(r);
  if (r->hbar || r->vbar) UpdateScrollBars(r);
  if (GetFocus() == r->window) PlaceCaret(r);
  if (!r->caret_shown) {
    ShowCaret(r->window);
    r->caret_shown = 1;
  }
}

// Collects the characters of consecutive lines in the wrap buffer, up to a paragraph end, the line
// limit, the end of the text or a full buffer. It returns the number of lines taken;
// gather_end_line holds the last of them.
int GatherParagraph(EditorRecord* r, int32_t first, int32_t max_lines) {
  r->gathered_length = 0;
  r->gathered_paragraph_end = 0;
  int32_t n = 0;
  int32_t line = first;
  bool reached_end = false;
  while (r->gathered_length <= r->gather_room && line < r->line_count) {
    int len = Chars(r, line) + (ParaEnd(r, line) ? 1 : 0);
    if (len + r->gathered_length + 2 > r->gather_room) {
      // A full buffer ends the piece before this line. If this is the first line, the buffer is
      // enlarged instead, so that each call takes at least one line and the loop in ReflowVisible
      // moves on.
      if (n > 0) break;
      AllocWrapBuf(r, static_cast<uint32_t>(len) + 2);
    }
    if (Chars(r, line) > 0)
      std::memcpy(r->wrap_buffer + r->gathered_length, r->line_text[line], static_cast<size_t>(Chars(r, line)));
    r->gathered_length += Chars(r, line);
    r->gather_end_line = line;
    ++n;
    if (ParaEnd(r, line)) {
      r->gathered_paragraph_end = 1;
      break;
    }
    if (line == LastLine(r)) reached_end = true;
    if (n >= max_lines) break;
    ++line;
  }
  // The last line of the text closes a paragraph even without a mark of its own.
  if (reached_end && !r->gathered_paragraph_end) r->gathered_paragraph_end = 1;
  return static_cast<int>(n);
}

namespace {
// Offsets of positions counted from a base line: lines before the base do not change in a
// reflow that starts there, so only the lines from the base on need to be summed.
// The caret is limited to the line's characters (it never stands behind a paragraph end);
// selection ends may take the whole line, paragraph end included.
int32_t offset_from(EditorRecord* r, int32_t base, int32_t line, int column, bool whole = false) {
  int32_t sum = 0;
  // With lengths 10 and 8 before it, column 3 of the third line becomes offset 21.
  for (int32_t i = base; i < line; ++i) sum += Len(r, i);
  int limit = whole ? Len(r, line) : Chars(r, line);
  if (column > limit) column = limit;
  if (column < 0) column = 0;
  return sum + column;
}
void pos_from(EditorRecord* r, int32_t base, int32_t offset, int32_t* line, int16_t* column) {
  int32_t rest = offset;
  for (int32_t i = base; i < r->line_count; ++i) {
    int32_t share = Len(r, i);
    // An offset equal to a line's length belongs to the start of the next line. Offset 21 in lines
    // now 15 and 12 long gives the second line, column 6.
    if (share > rest) {
      *line = i;
      *column = static_cast<int16_t>(rest);
      return;
    }
    rest -= share;
  }
  // Every line consumed: the offset is the end of the text (a selection made by select all).
  *line = LastLine(r);
  *column = static_cast<int16_t>(Len(r, *line));
}
}  // namespace

// Rewraps paragraph by paragraph from line b. Caret and selection ends are turned into text
// offsets first and back into positions afterwards, so they stay at the same characters while the
// line breaks move.
void ReflowVisible(EditorRecord* r, int32_t b, int32_t c) {
  if (!r->word_wrap) return;
  if (!r->wrap_buffer) AllocWrapBuf(r);
  b = std::clamp<int32_t>(b, 0, LastLine(r));
  // A position before the base line is left alone, because the rewrap starts below it.
  bool caret_after = r->current_line >= b;
  int32_t caret = caret_after ? offset_from(r, b, r->current_line, r->caret_column) : 0;
  bool sel = r->sel_state != 0;
  bool start_after = r->sel_start_line >= b, end_after = r->sel_end_line >= b;
  int32_t s_off = sel && start_after ? offset_from(r, b, std::min(r->sel_start_line, LastLine(r)), r->sel_start_column, true) : 0;
  int32_t e_off = sel && end_after ? offset_from(r, b, std::min(r->sel_end_line, LastLine(r)), r->sel_end_column, true) : 0;
  // Rewrapping changes line breaks and not the text, so the modified mark is put back afterwards.
  uint16_t saved = r->modified;
  for (int32_t g = 0; g <= c && b + g < r->line_count;) {
    if (!GatherParagraph(r, b + g, c - g + 1)) break;
    WrapParagraph(r, b + g);
    // The paragraph now ends on another line than before, so the rows below have moved and
    // EditorRefresh cannot limit its repaint to the changed ones.
    if (r->wrap_output_line != r->gather_end_line) r->reflow_shifted = 1;
    ShiftLines(r, r->gather_end_line + 1, r->wrap_output_line - r->gather_end_line);
    // A paragraph that gave no rows (an empty soft line) was removed: go on at the same place.
    g = std::max<int32_t>(r->wrap_output_line - b + 1, 0);
  }
  r->modified = saved;
  if (caret_after) pos_from(r, b, caret, &r->current_line, &r->caret_column);
  if (sel && start_after) pos_from(r, b, s_off, &r->sel_start_line, &r->sel_start_column);
  if (sel && end_after) pos_from(r, b, e_off, &r->sel_end_line, &r->sel_end_column);
  r->reflow_deferred = 0;
}

}  // namespace qvtextedit
