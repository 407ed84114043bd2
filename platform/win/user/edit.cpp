// The "EDIT" class: single- and multi-line text fields with selection, caret, keyboard and
// mouse editing, the clipboard, one level of undo, a text limit, password display,
// read-only, case conversion, automatic scrolling and (multi-line without ES_AUTOHSCROLL)
// word wrap. Lines end with CR LF, as the text is handed out.
#include "controls_internal.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace platform::controls {

namespace {

constexpr size_t kDefaultLimit = 30000;
// Highest limit EM_LIMITTEXT can set, and the one it sets when asked for 0.
constexpr size_t kMaxLimit = 0xFFFF;

// One display line as offsets into the text. After a hard line the next start lies past the CR LF;
// after a wrapped one it equals start + length, with nothing in between.
struct Line {
  size_t start;
  size_t length;  // without the line end
};

// State of one control. Offsets count bytes in text. lines is derived from text, style, font, tabs
// and formatting rectangle, so a change to any of these needs a new layout() before code that uses
// lines runs.
struct EditState : ControlState {
  std::string text;
  // The end of the selection that stays put while caret moves. Either may be the larger; equal
  // values mean nothing is selected. Use sel_min and sel_max for the ordered range.
  size_t anchor = 0;
  size_t caret = 0;
  // In bytes, a line end counting as two. It is checked when replace_selection inserts; set_text
  // does not apply it.
  size_t limit = kDefaultLimit;
  bool modified = false;
  bool focused = false;
  bool tracking = false;
  // 0 shows the text itself; another value is drawn in place of each byte.
  char password = 0;
  HFONT font = nullptr;
  bool can_undo = false;
  // A whole copy of the text, not a difference. do_undo swaps it with text, so a second undo
  // brings the change back.
  std::string undo_text;
  size_t undo_anchor = 0, undo_caret = 0;
  bool typing_run = false;  // consecutive typed characters share one undo step
  // Index into lines of the topmost line drawn.
  int first_line = 0;
  // Pixels by which the view is shifted to the right.
  int xoffset = 0;
  std::vector<Line> lines{Line{0, 0}};  // never empty: an empty text is one empty line
  std::vector<int> tabs;  // pixels
  EDITWORDBREAKPROC word_break = nullptr;
  // While false, format_rect() derives the rectangle from the client area and the stored one is
  // ignored.
  bool rect_set = false;
  RECT format_rect{0, 0, 0, 0};
  DWORD bars = 0;  // WS_VSCROLL/WS_HSCROLL as created: the bars stay even while nothing scrolls
};

// Creates the state on first use, which is normally WM_NCCREATE. Code that has sent a notification
// calls it again instead of keeping its old pointer, because the parent's handler can run
// arbitrary code on this window.
EditState* es(HWND hwnd) {
  EditState* s = state_as<EditState>(hwnd);
  if (!s) {
    set_state(hwnd, new EditState);
    s = state_as<EditState>(hwnd);
  }
  return s;
}

bool multiline(HWND hwnd) { return (style_of(hwnd) & ES_MULTILINE) != 0; }
// The selection is the half-open range from sel_min up to, but not including, sel_max.
size_t sel_min(const EditState* s) { return std::min(s->anchor, s->caret); }
size_t sel_max(const EditState* s) { return std::max(s->anchor, s->caret); }

RECT format_rect(HWND hwnd, EditState* s) {
  if (s->rect_set) return s->format_rect;
  RECT rc;
  GetClientRect(hwnd, &rc);
  InflateRect(&rc, -1, 0);
  // A client area under two pixels wide would turn inside out after the inflate. At width 1 left
  // becomes 1 and right 0, so right is set to 1 and the width is 0, which also turns wrapping off
  // in layout().
  if (rc.right < rc.left) rc.right = rc.left;
  return rc;
}

// A DC for measuring with the control's font (caller releases).
struct MeasureDC {
  HWND hwnd;
  HDC dc;
  HGDIOBJ old;
  MeasureDC(HWND h, EditState* s) : hwnd(h) {
    // If no DC is available dc stays null; width_of then gives 0 and line_height a fixed height,
    // so callers need no check of their own.
    dc = GetDC(h);
    old = dc ? SelectObject(dc, s->font ? s->font : default_font()) : nullptr;
  }
  ~MeasureDC() {
    if (dc) {
      // The font must not stay selected in a DC that is given back, so the earlier object goes in
      // first.
      SelectObject(dc, old);
      ReleaseDC(hwnd, dc);
    }
  }
};

std::string shown(const EditState* s, size_t start, size_t n) {
  // One mask character per byte keeps offsets in the shown string equal to offsets in text, so
  // measuring and hit testing work the same for both.
  if (s->password) return std::string(n, s->password);
  return s->text.substr(start, n);
}

int width_of(HDC dc, EditState* s, HWND hwnd, size_t start, size_t n) {
  if (!dc || n == 0) return 0;
  std::string t = shown(s, start, n);
  if (multiline(hwnd)) {
    // Tabs take up space according to their position, so multi-line text is measured with the
    // control's tab stops; an empty list selects the system's default stops. The width is in the
    // low word of the result.
    DWORD ext = GetTabbedTextExtent(dc, t.c_str(), static_cast<int>(t.size()), static_cast<int>(s->tabs.size()),
                                    s->tabs.empty() ? nullptr : s->tabs.data());
    return LOWORD(ext);
  }
  return text_width(dc, t.c_str(), static_cast<int>(t.size()));
}

// The fixed value keeps the divisions by line height usable without a DC.
int line_height(HDC dc) { return dc ? font_height(dc) : 16; }

// Where a line starts inside the formatting rectangle: ES_CENTER and ES_RIGHT move short lines.
int align_offset(HWND hwnd, EditState* s, HDC dc, size_t line) {
  DWORD align = style_of(hwnd) & (ES_CENTER | ES_RIGHT);
  if (!align || line >= s->lines.size()) return 0;
  RECT fr = format_rect(hwnd, s);
  int free = (fr.right - fr.left) - width_of(dc, s, hwnd, s->lines[line].start, s->lines[line].length);
  // A line that fills or exceeds the rectangle starts at its left edge. With a rectangle 100 wide
  // and a line of 40, free is 60: ES_RIGHT moves the line by 60, ES_CENTER by 30.
  if (free <= 0) return 0;
  return align == ES_RIGHT ? free : free / 2;
}

// Rebuilds lines from the text in one pass over the hard lines, cutting each into pieces when
// wrapping is on. References into lines do not survive this call. It leaves the scroll position
// alone, so callers follow it with scroll_to_caret or set the position themselves.
void layout(HWND hwnd, EditState* s) {
  s->lines.clear();
  if (!multiline(hwnd)) {
    // A single-line field is one line whatever its width; the view scrolls instead.
    s->lines.push_back(Line{0, s->text.size()});
    return;
  }
  bool wrap = !(style_of(hwnd) & ES_AUTOHSCROLL);
  RECT fr = format_rect(hwnd, s);
  int width = fr.right - fr.left;
  MeasureDC m(hwnd, s);
  size_t pos = 0;
  const std::string& t = s->text;
  for (;;) {
    size_t end = pos;
    while (end < t.size() && t[end] != '\r' && t[end] != '\n') ++end;
    // Hard line [pos, end); wrap it into pieces that fit.
    size_t start = pos;
    // Without a width or a DC nothing can be measured, so the hard line stays in one piece.
    if (wrap && width > 0 && m.dc) {
      while (end - start > 0 && width_of(m.dc, s, hwnd, start, end - start) > width) {
        // At least one character goes on each piece even if it is wider than the rectangle;
        // otherwise start would not advance and the loop would not end.
        size_t fit = start + 1;
        while (fit < end && width_of(m.dc, s, hwnd, start, fit + 1 - start) <= width) ++fit;
        size_t brk = fit;
        // Looks back for the last blank that fits and breaks after it, so the blank stays on the
        // upper line. With room for 8 characters "hello world" gives fit 8, the blank at 5 gives
        // brk 6, and the lines are {0,6} and {6,5}. Without a blank the word is cut at fit.
        for (size_t k = fit; k > start; --k) {
          if (t[k - 1] == ' ' || t[k - 1] == '\t') {
            brk = k;
            break;
          }
        }
        s->lines.push_back(Line{start, brk - start});
        start = brk;
      }
    }
    // The rest of the hard line, or all of it if it fits. An empty hard line is stored here with
    // length 0.
    s->lines.push_back(Line{start, end - start});
    if (end >= t.size()) break;
    // CR LF is skipped as a pair, a lone CR or LF as one character. "ab\r\ncd" gives {0,2} and
    // {4,2}.
    pos = end + ((t[end] == '\r' && end + 1 < t.size() && t[end + 1] == '\n') ? 2 : 1);
    // Text that ends in a line end has an empty last line where the caret can stand: "ab\r\n"
    // gives {0,2} and {4,0}.
    if (pos >= t.size() && end < t.size()) {
      s->lines.push_back(Line{pos, 0});
      break;
    }
  }
}

// Searches from the end for the last line starting at or before index. An offset at a wrap point
// therefore belongs to the lower line, and an offset within a line end to the line before it.
int line_of(const EditState* s, size_t index) {
  int n = static_cast<int>(s->lines.size());
  for (int i = n - 1; i >= 0; --i) {
    if (index >= s->lines[i].start) return i;
  }
  return 0;
}

// Finds the character boundary nearest to x, which counts from the start of the line, by measuring
// ever longer prefixes. With characters 10 wide, x = 14 passes the first midpoint (5) but not the
// second (15) and gives start + 1. Past the last midpoint the result is the end of the line.
size_t index_at_x(HWND hwnd, EditState* s, HDC dc, int line, int x) {
  const Line& l = s->lines[line];
  size_t best = l.start;
  int prev = 0;
  for (size_t k = 1; k <= l.length; ++k) {
    int w = width_of(dc, s, hwnd, l.start, k);
    if (x < (prev + w) / 2) return l.start + k - 1;
    prev = w;
    best = l.start + k;
  }
  return best;
}

// Caret position in client coordinates: the width of the text before it, plus alignment, less the
// scrolled part. index_at_point undoes the same steps, so the two must change together.
POINT caret_point(HWND hwnd, EditState* s, HDC dc) {
  RECT fr = format_rect(hwnd, s);
  int line = line_of(s, s->caret);
  const Line& l = s->lines[line];
  int x = width_of(dc, s, hwnd, l.start, std::min(s->caret, l.start + l.length) - l.start) +
          align_offset(hwnd, s, dc, static_cast<size_t>(line));
  return POINT{fr.left + x - s->xoffset, fr.top + (line - s->first_line) * line_height(dc)};
}

// Moves first_line and xoffset just enough to bring the caret into view. It needs a current layout
// and draws nothing; the caller still has to place the caret and repaint.
void scroll_to_caret(HWND hwnd, EditState* s) {
  MeasureDC m(hwnd, s);
  RECT fr = format_rect(hwnd, s);
  int width = fr.right - fr.left;
  int lh = line_height(m.dc);
  int line = line_of(s, s->caret);
  if (multiline(hwnd)) {
    // A rectangle lower than one line still counts as showing one, so the caret's line becomes the
    // top line.
    int visible = std::max(1, static_cast<int>((fr.bottom - fr.top) / lh));
    if (line < s->first_line) s->first_line = line;
    if (line >= s->first_line + visible) s->first_line = line - visible + 1;
  }
  const Line& l = s->lines[line];
  int x = width_of(m.dc, s, hwnd, l.start, std::min(s->caret, l.start + l.length) - l.start);
  // Jumps a quarter of the width further than needed, so that typing at the edge does not scroll
  // at every character. With width 100 and x = 120 the offset becomes 46 and the caret appears at
  // 74.
  if (x - s->xoffset > width - 1) s->xoffset = x - width + 1 + width / 4;
  if (x < s->xoffset) s->xoffset = std::max(0, x - width / 4);
}

// The edit's own scroll bars (WS_VSCROLL/WS_HSCROLL) follow the view.
void sync_scroll_bars(HWND hwnd, EditState* s) {
  if ((s->bars & WS_VSCROLL) && multiline(hwnd)) {
    // The upper end is at least 1 because an empty range would make Windows hide the bar.
    SetScrollRange(hwnd, SB_VERT, 0, std::max(1, static_cast<int>(s->lines.size()) - 1), FALSE);
    SetScrollPos(hwnd, SB_VERT, s->first_line, TRUE);
  }
  if (s->bars & WS_HSCROLL) {
    // The horizontal range is fixed, one position standing for 8 pixels; WM_HSCROLL multiplies the
    // thumb position by the same 8. An offset of 200 shows as position 25.
    SetScrollRange(hwnd, SB_HORZ, 0, 100, FALSE);
    SetScrollPos(hwnd, SB_HORZ, std::min(100, s->xoffset / 8), TRUE);
  }
}

void update_caret(HWND hwnd, EditState* s) {
  sync_scroll_bars(hwnd, s);
  // A thread's windows share one caret, so it is moved only while this control has the focus. The
  // bars above are updated either way.
  if (!s->focused) return;
  MeasureDC m(hwnd, s);
  POINT p = caret_point(hwnd, s, m.dc);
  SetCaretPos(p.x, p.y);
}

// Scrolling comes first because the caret position depends on first_line and xoffset.
void changed_view(HWND hwnd, EditState* s) {
  scroll_to_caret(hwnd, s);
  update_caret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Common path for caret moves and selection by key, mouse or message. Offsets past the end are cut
// to the text length, and the view follows the caret.
void set_selection(HWND hwnd, EditState* s, size_t anchor, size_t caret) {
  size_t n = s->text.size();
  anchor = std::min(anchor, n);
  caret = std::min(caret, n);
  // Never between the CR and LF of a line end.
  auto fix = [&](size_t i) {
    // In "ab\r\ncd" offset 3 becomes 2. Otherwise an insertion or deletion there could split the
    // pair.
    if (i > 0 && i < n && s->text[i - 1] == '\r' && s->text[i] == '\n') return i - 1;
    return i;
  };
  s->anchor = fix(anchor);
  s->caret = fix(caret);
  // Once the caret has been moved, the next typed character starts a new undo step.
  s->typing_run = false;
  changed_view(hwnd, s);
}

// Must run before the text or selection changes, as it stores the state to return to.
void remember_undo(EditState* s) {
  s->undo_text = s->text;
  s->undo_anchor = s->anchor;
  s->undo_caret = s->caret;
  s->can_undo = true;
}

bool fits_width(HWND hwnd, EditState* s, const std::string& candidate) {
  // Only a single-line field without ES_AUTOHSCROLL is bound by its width, since its text may not
  // scroll.
  if (multiline(hwnd) || (style_of(hwnd) & ES_AUTOHSCROLL)) return true;
  MeasureDC m(hwnd, s);
  if (!m.dc) return true;
  RECT fr = format_rect(hwnd, s);
  // The mask is measured for a password field, because that is what has to fit on screen.
  std::string t = s->password ? std::string(candidate.size(), s->password) : candidate;
  return text_width(m.dc, t.c_str(), static_cast<int>(t.size())) <= fr.right - fr.left;
}

// Replaces the selection with text. typed: one character typed by the user (joins the undo
// step of the characters typed before it; rejected whole when it does not fit).
void replace_selection(HWND hwnd, EditState* s, std::string text, bool typed, bool can_undo) {
  // A single-line field takes only what comes before the first line end of the inserted text.
  if (!multiline(hwnd)) {
    size_t cut = text.find_first_of("\r\n");
    if (cut != std::string::npos) text.resize(cut);
  }
  DWORD style = style_of(hwnd);
  if (style & ES_UPPERCASE) {
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  } else if (style & ES_LOWERCASE) {
    for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  }
  // The selected part goes away, so it makes room: limit 10, text 8 and selection 3 leave
  // remaining 5 and room 5. The limit may have been set below the present length, hence the guard
  // against an unsigned wrap below zero.
  size_t a = sel_min(s), b = sel_max(s);
  size_t remaining = s->text.size() - (b - a);
  size_t room = s->limit > remaining ? s->limit - remaining : 0;
  bool overflow = false;
  if (text.size() > room) {
    overflow = true;
    if (typed) text.clear();
    else text.resize(room);
  }
  std::string candidate = s->text.substr(0, a) + text + s->text.substr(b);
  // Other text is shortened from its end until it fits. The loop stops at empty text, so a plain
  // deletion is not held up by the width.
  while (!text.empty() && !fits_width(hwnd, s, candidate)) {
    overflow = true;
    if (typed) {
      text.clear();
    } else {
      text.pop_back();
    }
    candidate = s->text.substr(0, a) + text + s->text.substr(b);
  }
  // Nothing to insert and nothing selected: the text, undo state and modified flag stay untouched.
  if (text.empty() && a == b) {
    if (overflow) notify(hwnd, EN_MAXTEXT);
    return;
  }
  // Joining keeps the snapshot from before the first character of the run, so one undo removes
  // them together. can_undo is tested too, because EM_EMPTYUNDOBUFFER may have dropped that
  // snapshot in the meantime.
  bool join = typed && s->typing_run && s->can_undo;
  if (can_undo && !join) remember_undo(s);
  s->text = std::move(candidate);
  s->anchor = s->caret = a + text.size();
  s->modified = true;
  // The caret's line is looked up in lines, so the layout has to be rebuilt before scrolling.
  layout(hwnd, s);
  scroll_to_caret(hwnd, s);
  s->typing_run = typed;
  // EN_UPDATE goes out before the repaint is requested and EN_CHANGE after it. The parent may
  // destroy the window or alter the text in its handler, hence the window check and the fresh
  // state pointer.
  notify(hwnd, EN_UPDATE);
  if (!IsWindow(hwnd)) return;
  s = es(hwnd);
  update_caret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, EN_CHANGE);
  // Sent last, after the part that did fit has been inserted and reported.
  if (overflow && IsWindow(hwnd)) notify(hwnd, EN_MAXTEXT);
}

// Selects the range and deletes it as a selection, so an undo restores the text with that range
// selected.
void delete_range(HWND hwnd, EditState* s, size_t a, size_t b) {
  s->anchor = a;
  s->caret = b;
  replace_selection(hwnd, s, std::string(), false, true);
}

// Only blanks and line ends separate words; punctuation belongs to the word it touches.
bool is_word_char(char c) { return c != ' ' && c != '\t' && c != '\r' && c != '\n'; }

size_t word_left(const EditState* s, size_t i) {
  // Blanks to the left are skipped first, then the word: in "one two" 7 leads to 4, and 4 to 0.
  const std::string& t = s->text;
  while (i > 0 && !is_word_char(t[i - 1])) --i;
  while (i > 0 && is_word_char(t[i - 1])) --i;
  return i;
}

size_t word_right(const EditState* s, size_t i) {
  // Skips the rest of the word and the blanks after it, landing on the next word's start: in "one
  // two" 0 leads to 4.
  const std::string& t = s->text;
  while (i < t.size() && is_word_char(t[i])) ++i;
  while (i < t.size() && !is_word_char(t[i])) ++i;
  return i;
}

size_t step_left(const EditState* s, size_t i) {
  if (i == 0) return 0;
  // A CR LF pair is one step: in "ab\r\ncd" 4 leads to 2, and step_right leads from 2 back to 4.
  if (i >= 2 && s->text[i - 1] == '\n' && s->text[i - 2] == '\r') return i - 2;
  return i - 1;
}

size_t step_right(const EditState* s, size_t i) {
  if (i >= s->text.size()) return s->text.size();
  if (s->text[i] == '\r' && i + 1 < s->text.size() && s->text[i + 1] == '\n') return i + 2;
  return i + 1;
}

void do_copy(HWND hwnd, EditState* s) {
  // An empty selection leaves the clipboard as it was, and a password field does not give out its
  // text.
  if (s->password || sel_min(s) == sel_max(s)) return;
  set_clipboard_text(hwnd, s->text.substr(sel_min(s), sel_max(s) - sel_min(s)));
}

void do_paste(HWND hwnd, EditState* s) {
  if (style_of(hwnd) & ES_READONLY) return;
  bool ok = false;
  std::string t = clipboard_text(hwnd, &ok);
  // Without usable clipboard text the selection is kept instead of being replaced by nothing.
  if (ok) replace_selection(hwnd, s, t, false, true);
}

void do_cut(HWND hwnd, EditState* s) {
  // do_copy copies nothing from a password field, so going on would delete the text without a
  // copy.
  if ((style_of(hwnd) & ES_READONLY) || s->password) return;
  do_copy(hwnd, s);
  if (sel_min(s) != sel_max(s)) replace_selection(hwnd, s, std::string(), false, true);
}

// Exchanges text and selection with the saved ones and leaves can_undo set. After typing "abc"
// into an empty field the first undo gives an empty text, the second "abc" again.
void do_undo(HWND hwnd, EditState* s) {
  if (!s->can_undo) return;
  std::swap(s->text, s->undo_text);
  size_t a = s->anchor, c = s->caret;
  // Clamped to the text just swapped in, as both offsets index into it.
  s->anchor = std::min(s->undo_anchor, s->text.size());
  s->caret = std::min(s->undo_caret, s->text.size());
  s->undo_anchor = a;
  s->undo_caret = c;
  s->typing_run = false;
  s->modified = true;
  layout(hwnd, s);
  scroll_to_caret(hwnd, s);
  notify(hwnd, EN_UPDATE);
  if (!IsWindow(hwnd)) return;
  update_caret(hwnd, es(hwnd));
  InvalidateRect(hwnd, nullptr, TRUE);
  notify(hwnd, EN_CHANGE);
}

// With extend the anchor stays and the selection grows or shrinks; without it both ends move and
// the selection is dropped.
void move_caret(HWND hwnd, EditState* s, size_t to, bool extend) {
  set_selection(hwnd, s, extend ? s->anchor : to, to);
}

// Handles movement and the editing keys that produce no character; the rest arrives through
// char_typed.
void key_down(HWND hwnd, EditState* s, WPARAM vk) {
  bool shift = GetKeyState(VK_SHIFT) < 0;
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool multi = multiline(hwnd);
  int line = line_of(s, s->caret);
  switch (vk) {
    case VK_LEFT:
      // A plain arrow key with a selection goes to that edge of it instead of one step from the
      // caret.
      if (!shift && sel_min(s) != sel_max(s) && !ctrl) move_caret(hwnd, s, sel_min(s), false);
      else move_caret(hwnd, s, ctrl ? word_left(s, s->caret) : step_left(s, s->caret), shift);
      break;
    case VK_RIGHT:
      if (!shift && sel_min(s) != sel_max(s) && !ctrl) move_caret(hwnd, s, sel_max(s), false);
      else move_caret(hwnd, s, ctrl ? word_right(s, s->caret) : step_right(s, s->caret), shift);
      break;
    case VK_UP:
    case VK_DOWN:
    case VK_PRIOR:
    case VK_NEXT: {
      if (!multi) {
        // A single-line field has no other line, so the vertical keys act as left and right, with
        // Shift and Ctrl read again in the inner call.
        key_down(hwnd, s, (vk == VK_UP || vk == VK_PRIOR) ? VK_LEFT : VK_RIGHT);
        return;
      }
      MeasureDC m(hwnd, s);
      RECT fr = format_rect(hwnd, s);
      int page = std::max(1, static_cast<int>((fr.bottom - fr.top) / line_height(m.dc)));
      int delta = vk == VK_UP ? -1 : vk == VK_DOWN ? 1 : vk == VK_PRIOR ? -page : page;
      int target = std::clamp(line + delta, 0, static_cast<int>(s->lines.size()) - 1);
      const Line& l = s->lines[line];
      // The column is carried over as a pixel distance, not a character count, so the caret keeps
      // its place with proportional fonts.
      int x = width_of(m.dc, s, hwnd, l.start, std::min(s->caret, l.start + l.length) - l.start);
      size_t to = index_at_x(hwnd, s, m.dc, target, x);
      move_caret(hwnd, s, to, shift);
      break;
    }
    case VK_HOME:
      // Home goes to the start of the display line, which after wrapping need not follow a line
      // end.
      move_caret(hwnd, s, ctrl ? 0 : s->lines[line].start, shift);
      break;
    case VK_END:
      move_caret(hwnd, s, ctrl ? s->text.size() : s->lines[line].start + s->lines[line].length, shift);
      break;
    case VK_DELETE:
      if (style_of(hwnd) & ES_READONLY) return;
      if (shift) {
        do_cut(hwnd, s);
      } else if (sel_min(s) != sel_max(s)) {
        replace_selection(hwnd, s, std::string(), false, true);
      } else if (s->caret < s->text.size()) {
        // step_right takes in both halves of a CR LF, so the two lines are joined cleanly by one
        // key press.
        delete_range(hwnd, s, s->caret, step_right(s, s->caret));
      }
      break;
    case VK_INSERT:
      if (ctrl) do_copy(hwnd, s);
      else if (shift) do_paste(hwnd, s);
      break;
    default:
      break;
  }
}

void char_typed(HWND hwnd, EditState* s, unsigned char ch) {
  bool readonly = (style_of(hwnd) & ES_READONLY) != 0;
  // Ctrl with a letter arrives as a control code. Copying is allowed in a read-only field; the
  // other three are ignored there.
  switch (ch) {
    case 0x03: do_copy(hwnd, s); return;                      // Ctrl+C
    case 0x16: if (!readonly) do_paste(hwnd, s); return;      // Ctrl+V
    case 0x18: if (!readonly) do_cut(hwnd, s); return;        // Ctrl+X
    case 0x1A: if (!readonly) do_undo(hwnd, s); return;       // Ctrl+Z
    default: break;
  }
  if (readonly) {
    if (ch >= 0x20 || ch == '\b') MessageBeep(0);
    return;
  }
  if (ch == '\b') {
    if (sel_min(s) != sel_max(s)) {
      replace_selection(hwnd, s, std::string(), false, true);
    } else if (s->caret > 0) {
      size_t from = step_left(s, s->caret);
      bool join = s->typing_run;
      // Selects the character before the caret, or the whole CR LF, so that replace_selection
      // removes it.
      s->anchor = from;
      replace_selection(hwnd, s, std::string(), false, !join);
      // replace_selection cleared the flag because this was not typed text. Setting it again lets
      // the next character or backspace share the undo step.
      es(hwnd)->typing_run = true;
    }
    return;
  }
  if (ch == '\r' || ch == '\n') {
    // Stored as CR LF whichever code arrives. Passed as typed, so near the limit both bytes go in
    // or neither does.
    if (multiline(hwnd)) replace_selection(hwnd, s, "\r\n", true, true);
    return;
  }
  if (ch == '\t') {
    if (multiline(hwnd)) replace_selection(hwnd, s, "\t", true, true);
    return;
  }
  // Remaining control codes are not text and are dropped.
  if (ch < 0x20) return;
  replace_selection(hwnd, s, std::string(1, static_cast<char>(ch)), true, true);
}

size_t index_at_point(HWND hwnd, EditState* s, POINT p) {
  MeasureDC m(hwnd, s);
  RECT fr = format_rect(hwnd, s);
  int lh = line_height(m.dc);
  int line = s->first_line + (p.y - fr.top) / std::max(1, lh);
  // The division rounds toward zero, so a point just above the rectangle would count as the first
  // visible line. Choosing the line before it lets a drag above the top scroll upward.
  if (p.y < fr.top) line = s->first_line - 1;
  line = std::clamp(line, 0, static_cast<int>(s->lines.size()) - 1);
  return index_at_x(hwnd, s, m.dc, line, p.x - fr.left + s->xoffset - align_offset(hwnd, s, m.dc, static_cast<size_t>(line)));
}

void paint(HWND hwnd, HDC dc) {
  EditState* s = es(hwnd);
  RECT rc;
  GetClientRect(hwnd, &rc);
  // The whole client area is filled here because WM_ERASEBKGND leaves the background alone.
  HBRUSH bg = ctl_color(hwnd, dc, CTLCOLOR_EDIT);
  FillRect(dc, &rc, bg);
  HGDIOBJ old = SelectObject(dc, s->font ? s->font : default_font());
  RECT fr = format_rect(hwnd, s);
  int lh = line_height(dc);
  bool enabled = IsWindowEnabled(hwnd);
  // Read after ctl_color, so a text colour set on the DC by that call is the one used.
  COLORREF normal = enabled ? GetTextColor(dc) : GetSysColor(COLOR_GRAYTEXT);
  bool show_sel = s->focused || (style_of(hwnd) & ES_NOHIDESEL);
  size_t a = sel_min(s), b = sel_max(s);
  HRGN clip = CreateRectRgn(fr.left, fr.top, fr.right, fr.bottom);
  SelectClipRgn(dc, clip);
  // SelectClipRgn works on a copy, so the region can be deleted at once.
  DeleteObject(clip);
  SetBkMode(dc, TRANSPARENT);
  bool multi = multiline(hwnd);
  for (int i = s->first_line; i < static_cast<int>(s->lines.size()); ++i) {
    int y = fr.top + (i - s->first_line) * lh;
    if (y >= fr.bottom) break;
    const Line& l = s->lines[i];
    // Three runs: before, inside and after the selection.
    size_t cuts[4] = {l.start, std::clamp(a, l.start, l.start + l.length), std::clamp(b, l.start, l.start + l.length),
                      l.start + l.length};
    // With all cuts at the line's end the line is one normal run. When shown, a line from 6 to 11
    // and a selection from 8 to 20 give cuts 6, 8, 11, 11: normal 6 to 8, highlighted 8 to 11, and
    // an empty third run that is skipped.
    if (!show_sel) cuts[1] = cuts[2] = cuts[3];
    for (int run = 0; run < 3; ++run) {
      size_t from = cuts[run], to = cuts[run + 1];
      if (to <= from) continue;
      int base = fr.left - s->xoffset + align_offset(hwnd, s, dc, static_cast<size_t>(i));
      // Both edges are measured from the start of the line, so tabs before the run are counted.
      int x0 = base + width_of(dc, s, hwnd, l.start, from - l.start);
      int x1 = base + width_of(dc, s, hwnd, l.start, to - l.start);
      std::string t = shown(s, from, to - from);
      if (run == 1) {
        RECT hl{x0, y, x1, y + lh};
        FillRect(dc, &hl, sys_brush(COLOR_HIGHLIGHT));
        SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
      } else {
        SetTextColor(dc, normal);
      }
      if (multi) {
        TabbedTextOut(dc, x0, y, t.c_str(), static_cast<int>(t.size()), static_cast<int>(s->tabs.size()),
                      s->tabs.empty() ? nullptr : s->tabs.data(), x0);
      } else {
        TextOut(dc, x0, y, t.c_str(), static_cast<int>(t.size()));
      }
    }
  }
  SelectClipRgn(dc, nullptr);
  SelectObject(dc, old);
}

// Replaces everything and starts afresh: caret and view at the beginning, no undo, not modified.
// It sends no notifications; WM_SETTEXT adds them where wanted.
void set_text(HWND hwnd, EditState* s, const char* text) {
  s->text = text ? text : "";
  if (!multiline(hwnd)) {
    size_t cut = s->text.find_first_of("\r\n");
    if (cut != std::string::npos) s->text.resize(cut);
  }
  s->anchor = s->caret = 0;
  s->first_line = 0;
  s->xoffset = 0;
  s->can_undo = false;
  s->typing_run = false;
  s->modified = false;
  layout(hwnd, s);
  update_caret(hwnd, s);
  InvalidateRect(hwnd, nullptr, TRUE);
}

}  // namespace

// Window procedure of the class. Cases that change content or view finish by updating the caret
// and invalidating the window; drawing itself happens in WM_PAINT.
LRESULT edit_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  switch (msg) {
    case WM_NCCREATE: {
      EditState* s = es(hwnd);
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lparam);
      DWORD style = static_cast<DWORD>(cs->style);
      if (style & ES_PASSWORD) s->password = '*';
      s->bars = style & (WS_VSCROLL | WS_HSCROLL);
      // Multi-line fields do not mask their text, so ES_MULTILINE overrides ES_PASSWORD.
      if (style & ES_MULTILINE) s->password = 0;
      LRESULT r = DefWindowProc(hwnd, msg, wparam, lparam);
      // The name may be a resource number instead of a pointer, in which case it must not be read
      // as a string.
      set_text(hwnd, es(hwnd), cs->lpszName && !IS_INTRESOURCE(cs->lpszName) ? cs->lpszName : "");
      return r;
    }
    // Wrapping and the visible range depend on the client size, so both are worked out again.
    case WM_CREATE:
    case WM_SIZE: {
      EditState* s = es(hwnd);
      layout(hwnd, s);
      scroll_to_caret(hwnd, s);
      return 0;
    }
    case WM_GETDLGCODE: {
      LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
      if (multiline(hwnd)) {
        // A multi-line field asks for all keys but hands some back to the dialog: Enter unless
        // ES_WANTRETURN is set, Escape, and Tab unless Ctrl is held.
        code |= DLGC_WANTALLKEYS;
        auto* m = reinterpret_cast<const MSG*>(lparam);
        if (m && m->message == WM_KEYDOWN) {
          if (m->wParam == VK_RETURN && !(style_of(hwnd) & ES_WANTRETURN)) code &= ~DLGC_WANTALLKEYS;
          if (m->wParam == VK_ESCAPE) code &= ~DLGC_WANTALLKEYS;
          if (m->wParam == VK_TAB && GetKeyState(VK_CONTROL) >= 0) code &= ~DLGC_WANTALLKEYS;
        }
      }
      return code;
    }
    case WM_SETTEXT: {
      EditState* s = es(hwnd);
      DefWindowProc(hwnd, msg, wparam, lparam);
      set_text(hwnd, s, reinterpret_cast<const char*>(lparam));
      // Only single-line fields report a text set from outside.
      if (!multiline(hwnd)) {
        notify(hwnd, EN_UPDATE);
        if (IsWindow(hwnd)) notify(hwnd, EN_CHANGE);
      }
      return TRUE;
    }
    case WM_GETTEXT:
      if (wparam == 0 || !lparam) return 0;
      // Capped before the cast, since a larger count would turn negative as an int.
      return copy_out(es(hwnd)->text, reinterpret_cast<char*>(lparam), static_cast<int>(std::min<WPARAM>(wparam, 0x7FFFFFFF)));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(es(hwnd)->text.size());
    case WM_SETFONT: {
      EditState* s = es(hwnd);
      s->font = reinterpret_cast<HFONT>(wparam);
      layout(hwnd, s);
      if (s->focused) {
        MeasureDC m(hwnd, s);
        // The caret's height comes from the font, so it is created anew. A new caret starts hidden
        // and has to be shown.
        CreateCaret(hwnd, nullptr, 1, line_height(m.dc));
        ShowCaret(hwnd);
      }
      changed_view(hwnd, s);
      return 0;
    }
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(es(hwnd)->font);
    case WM_SETFOCUS: {
      EditState* s = es(hwnd);
      // Must be set before update_caret, which otherwise returns without placing the caret; the
      // caret must also exist by then.
      s->focused = true;
      {
        MeasureDC m(hwnd, s);
        CreateCaret(hwnd, nullptr, 1, line_height(m.dc));
      }
      update_caret(hwnd, s);
      ShowCaret(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_SETFOCUS);
      return 0;
    }
    case WM_KILLFOCUS: {
      EditState* s = es(hwnd);
      s->focused = false;
      s->typing_run = false;
      // Gives up the shared caret so that the window taking the focus can create its own.
      DestroyCaret();
      InvalidateRect(hwnd, nullptr, TRUE);
      notify(hwnd, EN_KILLFOCUS);
      return 0;
    }
    case WM_ENABLE:
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      if (dc) paint(hwnd, dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_KEYDOWN:
      key_down(hwnd, es(hwnd), wparam);
      return 0;
    case WM_CHAR:
      char_typed(hwnd, es(hwnd), static_cast<unsigned char>(wparam));
      return 0;
    case WM_LBUTTONDOWN: {
      if (GetFocus() != hwnd) SetFocus(hwnd);
      // SetFocus sends messages to both windows involved, and their handlers may destroy this one.
      if (!IsWindow(hwnd)) return 0;
      EditState* s = es(hwnd);
      size_t at = index_at_point(hwnd, s, MAKEPOINT(lparam));
      set_selection(hwnd, s, (wparam & MK_SHIFT) ? s->anchor : at, at);
      s->tracking = true;
      // With the capture, moves and the button release still arrive outside the window, so a drag
      // past the edge keeps selecting and scrolling.
      SetCapture(hwnd);
      return 0;
    }
    case WM_MOUSEMOVE: {
      EditState* s = es(hwnd);
      if (s->tracking) set_selection(hwnd, s, s->anchor, index_at_point(hwnd, s, MAKEPOINT(lparam)));
      return 0;
    }
    case WM_LBUTTONUP: {
      EditState* s = es(hwnd);
      if (s->tracking) {
        s->tracking = false;
        if (GetCapture() == hwnd) ReleaseCapture();
      }
      return 0;
    }
    case WM_LBUTTONDBLCLK: {
      EditState* s = es(hwnd);
      size_t at = index_at_point(hwnd, s, MAKEPOINT(lparam));
      // Grows both ways from the click to the nearest blanks or line ends: offset 5 in "one two"
      // selects 4 to 7.
      size_t a = at, b = at;
      while (a > 0 && is_word_char(s->text[a - 1])) --a;
      while (b < s->text.size() && is_word_char(s->text[b])) ++b;
      set_selection(hwnd, s, a, b);
      return 0;
    }
    case WM_SETCURSOR:
      if (LOWORD(lparam) == HTCLIENT) {
        SetCursor(LoadCursor(nullptr, IDC_IBEAM));
        return TRUE;
      }
      break;
    case WM_CUT: do_cut(hwnd, es(hwnd)); return 0;
    case WM_COPY: do_copy(hwnd, es(hwnd)); return 0;
    case WM_PASTE: do_paste(hwnd, es(hwnd)); return 0;
    case WM_CLEAR: {
      EditState* s = es(hwnd);
      if (!(style_of(hwnd) & ES_READONLY) && sel_min(s) != sel_max(s)) replace_selection(hwnd, s, std::string(), false, true);
      return 0;
    }
    case WM_UNDO:
    case EM_UNDO: {
      EditState* s = es(hwnd);
      // The result tells the caller whether there was anything to undo.
      if (!s->can_undo) return FALSE;
      do_undo(hwnd, s);
      return TRUE;
    }
    case EM_CANUNDO:
      return es(hwnd)->can_undo ? TRUE : FALSE;
    case EM_EMPTYUNDOBUFFER: {
      EditState* s = es(hwnd);
      s->can_undo = false;
      s->undo_text.clear();
      return 0;
    }
    case EM_GETSEL: {
      EditState* s = es(hwnd);
      return MAKELRESULT(static_cast<WORD>(sel_min(s)), static_cast<WORD>(sel_max(s)));
    }
    case EM_SETSEL: {
      EditState* s = es(hwnd);
      // Both offsets come packed in lparam. An end of 0xFFFF means the end of the text, so 0 with
      // 0xFFFF selects everything.
      WORD start = LOWORD(lparam), end = HIWORD(lparam);
      if (start == 0xFFFF) {  // no selection: the caret stays where it is
        set_selection(hwnd, s, s->caret, s->caret);
        return TRUE;
      }
      size_t b = end == 0xFFFF ? s->text.size() : end;
      set_selection(hwnd, s, start, b);
      return TRUE;
    }
    case EM_REPLACESEL: {
      EditState* s = es(hwnd);
      const char* t = reinterpret_cast<const char*>(lparam);
      s->typing_run = false;
      // Not subject to ES_READONLY, so a program can still insert into a read-only field. The text
      // limit applies.
      replace_selection(hwnd, s, t ? t : "", false, true);
      return 0;
    }
    case EM_LIMITTEXT: {
      EditState* s = es(hwnd);
      // Text already longer than the new limit is kept; only later insertions are held to it.
      s->limit = wparam == 0 ? kMaxLimit : std::min<size_t>(wparam, kMaxLimit);
      return 0;
    }
    case EM_SETREADONLY: {
      DWORD style = style_of(hwnd);
      style = wparam ? (style | ES_READONLY) : (style & ~ES_READONLY);
      // The style bit is the only record of the read-only state. Editing code reads it each time,
      // so the change takes effect at once.
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(style));
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETPASSWORDCHAR: {
      EditState* s = es(hwnd);
      if (multiline(hwnd)) return 0;
      s->password = static_cast<char>(wparam);
      DWORD style = style_of(hwnd);
      SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(s->password ? (style | ES_PASSWORD) : (style & ~ES_PASSWORD)));
      layout(hwnd, s);
      changed_view(hwnd, s);
      return 0;
    }
    case EM_GETPASSWORDCHAR:
      return static_cast<unsigned char>(es(hwnd)->password);
    case EM_GETMODIFY:
      return es(hwnd)->modified ? TRUE : FALSE;
    case EM_SETMODIFY:
      es(hwnd)->modified = wparam != 0;
      return 0;
    case EM_GETLINECOUNT:
      return static_cast<LRESULT>(es(hwnd)->lines.size());
    case EM_LINEINDEX: {
      EditState* s = es(hwnd);
      int line = static_cast<int>(static_cast<int16_t>(LOWORD(wparam)));
      // A negative line number asks for the line holding the caret.
      if (line < 0) line = line_of(s, s->caret);
      if (line >= static_cast<int>(s->lines.size())) return -1;
      return static_cast<LRESULT>(s->lines[line].start);
    }
    case EM_LINEFROMCHAR: {
      EditState* s = es(hwnd);
      int index = static_cast<int>(static_cast<int16_t>(LOWORD(wparam)));
      if (!multiline(hwnd)) return 0;
      if (index < 0) return line_of(s, sel_min(s));
      return line_of(s, static_cast<size_t>(index));
    }
    case EM_LINELENGTH: {
      EditState* s = es(hwnd);
      int index = static_cast<int>(static_cast<int16_t>(LOWORD(wparam)));
      if (index < 0) {
        // The unselected characters on the lines the selection touches.
        const Line& first = s->lines[line_of(s, sel_min(s))];
        const Line& last = s->lines[line_of(s, sel_max(s))];
        // On a line of 10 characters with 3 to 7 selected this is 3 + (10 - 7) = 6.
        return static_cast<LRESULT>((sel_min(s) - first.start) + (last.start + last.length - sel_max(s)));
      }
      if (static_cast<size_t>(index) > s->text.size()) index = static_cast<int>(s->text.size());
      return static_cast<LRESULT>(s->lines[line_of(s, static_cast<size_t>(index))].length);
    }
    case EM_GETLINE: {
      EditState* s = es(hwnd);
      char* buf = reinterpret_cast<char*>(lparam);
      if (!buf) return 0;
      // The caller puts the buffer size into its first two bytes, low byte first. It has to be
      // read before the copy overwrites it.
      WORD room = static_cast<WORD>(static_cast<unsigned char>(buf[0]) | (static_cast<unsigned char>(buf[1]) << 8));
      int line = multiline(hwnd) ? static_cast<int>(wparam) : 0;
      if (line < 0 || line >= static_cast<int>(s->lines.size())) return 0;
      const Line& l = s->lines[line];
      size_t n = std::min<size_t>(l.length, room);
      std::copy(s->text.begin() + static_cast<long>(l.start), s->text.begin() + static_cast<long>(l.start + n), buf);
      return static_cast<LRESULT>(n);  // not NUL-terminated, as Windows did
    }
    case EM_GETFIRSTVISIBLELINE:
      return multiline(hwnd) ? es(hwnd)->first_line : 0;
    case EM_LINESCROLL: {
      EditState* s = es(hwnd);
      if (!multiline(hwnd)) return FALSE;
      int lines = static_cast<int16_t>(LOWORD(lparam));
      int chars = static_cast<int16_t>(HIWORD(lparam));
      // The view moves without the caret, so scroll_to_caret is not called here; it would pull the
      // view back.
      s->first_line = std::clamp(s->first_line + lines, 0, std::max(0, static_cast<int>(s->lines.size()) - 1));
      MeasureDC m(hwnd, s);
      TEXTMETRIC tm{};
      if (m.dc) GetTextMetrics(m.dc, &tm);
      s->xoffset = std::max(0, s->xoffset + chars * std::max(1, static_cast<int>(tm.tmAveCharWidth)));
      update_caret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SCROLL: {
      EditState* s = es(hwnd);
      if (!multiline(hwnd)) return FALSE;
      int delta = 0;
      switch (wparam) {
        case SB_LINEUP: delta = -1; break;
        case SB_LINEDOWN: delta = 1; break;
        case SB_PAGEUP: delta = -5; break;
        case SB_PAGEDOWN: delta = 5; break;
        default: return FALSE;
      }
      int before = s->first_line;
      s->first_line = std::clamp(s->first_line + delta, 0, std::max(0, static_cast<int>(s->lines.size()) - 1));
      update_caret(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return MAKELRESULT(static_cast<WORD>(s->first_line - before), 1);
    }
    case WM_VSCROLL: {
      EditState* s = es(hwnd);
      if (!multiline(hwnd)) return 0;
      int before = s->first_line;
      int last = std::max(0, static_cast<int>(s->lines.size()) - 1);
      switch (LOWORD(wparam)) {
        case SB_LINEUP: s->first_line -= 1; break;
        case SB_LINEDOWN: s->first_line += 1; break;
        case SB_PAGEUP: s->first_line -= 5; break;
        case SB_PAGEDOWN: s->first_line += 5; break;
        case SB_TOP: s->first_line = 0; break;
        case SB_BOTTOM: s->first_line = last; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: s->first_line = static_cast<int16_t>(LOWORD(lparam)); break;
        default: return 0;
      }
      // One clamp for all the codes above, including a thumb position past the last line.
      s->first_line = std::clamp(s->first_line, 0, last);
      if (s->first_line != before) {
        update_caret(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_VSCROLL);
      }
      return 0;
    }
    case WM_HSCROLL: {
      EditState* s = es(hwnd);
      int before = s->xoffset;
      switch (LOWORD(wparam)) {
        case SB_LINELEFT: s->xoffset -= 8; break;
        case SB_LINERIGHT: s->xoffset += 8; break;
        case SB_PAGELEFT: s->xoffset -= 64; break;
        case SB_PAGERIGHT: s->xoffset += 64; break;
        case SB_LEFT: s->xoffset = 0; break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK: s->xoffset = static_cast<int16_t>(LOWORD(lparam)) * 8; break;
        default: return 0;
      }
      // Only the left side is bounded; the view may move past the end of the text.
      s->xoffset = std::max(0, s->xoffset);
      if (s->xoffset != before) {
        update_caret(hwnd, s);
        InvalidateRect(hwnd, nullptr, TRUE);
        notify(hwnd, EN_HSCROLL);
      }
      return 0;
    }
    case EM_SCROLLCARET: {
      EditState* s = es(hwnd);
      changed_view(hwnd, s);
      return TRUE;
    }
    case EM_GETRECT: {
      RECT* r = reinterpret_cast<RECT*>(lparam);
      if (r) *r = format_rect(hwnd, es(hwnd));
      return 0;
    }
    case EM_SETRECT:
    case EM_SETRECTNP: {
      EditState* s = es(hwnd);
      const RECT* r = reinterpret_cast<const RECT*>(lparam);
      if (!multiline(hwnd)) return 0;
      if (r) {
        s->format_rect = *r;
        s->rect_set = true;
      } else {
        s->rect_set = false;
      }
      layout(hwnd, s);
      // EM_SETRECTNP rebuilds the lines too but leaves scrolling and repainting to the caller.
      if (msg == EM_SETRECT) changed_view(hwnd, s);
      return 0;
    }
    case EM_SETTABSTOPS: {
      EditState* s = es(hwnd);
      if (!multiline(hwnd)) return FALSE;
      SIZE base = dialog_base_units(GetParent(hwnd));
      s->tabs.clear();
      const int* stops = reinterpret_cast<const int*>(lparam);
      if (wparam == 1 && stops) {
        s->tabs.push_back(stops[0] * base.cx / 4);
      } else if (stops) {
        // Stops come in dialog units, a quarter of the base width each: with a base of 8 a stop at
        // 32 lies at pixel 64. A count of 0 leaves the list empty, which brings back the default
        // stops.
        for (WPARAM i = 0; i < wparam && i < 256; ++i) s->tabs.push_back(stops[i] * base.cx / 4);
      }
      layout(hwnd, s);
      InvalidateRect(hwnd, nullptr, TRUE);
      return TRUE;
    }
    case EM_SETWORDBREAKPROC:
      es(hwnd)->word_break = reinterpret_cast<EDITWORDBREAKPROC>(lparam);
      return 0;
    case EM_GETWORDBREAKPROC:
      return reinterpret_cast<LRESULT>(es(hwnd)->word_break);
    case EM_FMTLINES:
      return wparam ? TRUE : FALSE;
    case EM_GETHANDLE:
    case EM_SETHANDLE:
    case EM_GETTHUMB:
    case EM_SETFONT:
    case EM_SETWORDBREAK:
      return 0;
    default:
      break;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

}  // namespace platform::controls
