// Mouse input: hit testing, the press that places the caret or extends the selection, the
// captured drag with automatic scrolling past the text rectangle's edges, the release and the
// double click that selects a word.
#include "editor.h"

#include <algorithm>

namespace qvtextedit {
namespace {

// Turns mouse positions into text positions that move the caret or grow the selection. HitTest
// leaves its result in the record's hit_ fields, where the press and the drag read it. The press
// stores an anchor, takes the capture and clears no_drag, which lets moves through to OnDrag until
// the release sets it again. While the pointer is outside the text rectangle with a button down,
// OnDrag can stay in a loop of its own, calling scroll_step at a pace set by the distance, and it
// reposts the release it takes from the queue.
constexpr UINT_PTR kDragTimer = 0x7E51;

int space_width(const EditorRecord* r) { return r->char_width[0x20] - r->overhang; }

int width_at(EditorRecord* r, int column) {
  int c = Ch(r, r->current_line, column);
  if (c < 0 || c == kMark) return space_width(r);
  // A tab has no fixed width: its advance depends on the x at which it starts.
  if (c == '\t') return TabAdvance(r, ColumnToX(r, column, r->current_line));
  return r->char_width[c] - r->overhang;
}

void scroll_step(EditorRecord* r) {
  int32_t last = LastLine(r);
  int32_t& first = r->first_visible_line;
  int32_t& cur = r->current_line;
  switch (r->hit_side) {
    case 'T':
      if (cur <= first) {
        first = std::max<int32_t>(first - 1, 0);
        cur = first;
      } else if (cur <= first + r->visible_rows) {
        cur = std::max<int32_t>(cur - 1, 0);
      } else {
        first = std::max<int32_t>(first - 1, 0);
        cur = first + r->visible_rows;
      }
      break;
    case 'B':
      if (cur >= first + r->visible_rows - 1) {
        first = std::min(first + 1, last);
        cur = std::min(first + r->visible_rows - 1, last);
      } else if (cur < first) {
        first = std::min(first + 1, last);
        cur = first;
      } else {
        cur = std::min(cur + 1, last);
      }
      break;
    case 'L':
      if (r->caret_column > 0) {
        int w = width_at(r, r->caret_column);
        r->caret_column -= 1;
        r->horizontal_offset = static_cast<int16_t>(std::max(r->horizontal_offset - w, 0));
        if (r->word_wrap)
          r->caret_column = static_cast<int16_t>(std::max(0, std::min<int>(r->caret_column, Len(r, cur) - 1)));
        SetWindowOrg(r->dc, r->horizontal_offset, 0);
      }
      break;
    case 'R':
      if (r->caret_column + 1 < r->max_columns) {
        int w = width_at(r, r->caret_column);
        r->caret_column += 1;
        if (r->caret_column < Len(r, cur)) {
          r->horizontal_offset = static_cast<int16_t>(r->horizontal_offset + w);
        } else if (r->word_wrap) {
          r->caret_column = static_cast<int16_t>(std::max(Len(r, cur) - 1, 0));
        } else {
          // Without wrapping the caret may run past the line's end, where there is no character to
          // measure, so a space's width is used.
          r->horizontal_offset = static_cast<int16_t>(r->horizontal_offset + space_width(r));
        }
        SetWindowOrg(r->dc, r->horizontal_offset, 0);
      }
      break;
    default:
      break;
  }
}

// Milliseconds between scroll steps: close to the edge they are paced, farther out they follow at
// once. With a caption of 23 and a frame of 4, distance 26 gives 50 and 27 gives 0.
int step_delay(int distance) {
  return distance < GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYFRAME) ? 50 : 0;
}

bool any_button_down() {
  return GetKeyState(VK_LBUTTON) < 0 || GetKeyState(VK_MBUTTON) < 0 || GetKeyState(VK_RBUTTON) < 0;
}

}  // namespace

int HitTest(EditorRecord* r, int x, int y) {
  r->hit_x = static_cast<int16_t>(x);
  r->hit_y = static_cast<int16_t>(y);
  r->hit_side = ' ';
  int distance = 0;
  if (x < r->text.left) {
    r->hit_side = 'L';
    distance = r->text.left - x;
  }
  if (x > r->text.right) {
    r->hit_side = 'R';
    distance = x - r->text.right;
  }
  // The vertical tests come last and overwrite the horizontal result, so a corner scrolls by
  // lines: 5 left of and 12 below the rectangle gives 'B' and 12.
  if (y < r->text.top) {
    r->hit_side = 'T';
    distance = r->text.top - y;
  }
  if (y > r->text.bottom) {
    r->hit_side = 'B';
    distance = y - r->text.bottom;
  }
  r->hit_line = std::min(YToLine(r, y - r->text.top), LastLine(r));
  int lx = x + r->horizontal_offset - r->text.left;
  bool visible_row = r->hit_line >= r->first_visible_line && r->hit_line < r->first_visible_line + r->visible_rows;
  int col = (lx < 0 && visible_row) ? 0 : XToColumn(r, lx, r->hit_line);
  if (r->word_wrap) {
    int len = Len(r, r->hit_line);
    // With wrapping the caret stops before a closing mark. For a line of length 10, column 14
    // becomes 9 if the line ends in a mark, otherwise 10.
    if (col >= len) col = LastIsMark(r, r->hit_line) ? len - 1 : len;
  }
  r->hit_column = static_cast<int16_t>(std::max(col, 0));
  return distance;
}

void OnButtonDown(EditorRecord* r, WPARAM keys, int x, int y) {
  // Saved before the hit column overwrites it: a shift press without a selection starts the
  // selection at the old caret.
  int16_t remembered = r->caret_column;
  HitTest(r, x, y);
  if (GetFocus() != r->window) SetFocus(r->window);
  r->no_drag = 0;
  SetCapture(r->window);
  r->caret_column = r->hit_column;
  bool shift = (keys & MK_SHIFT) != 0;
  // With nothing selected there is no highlight to erase, so the caret is placed without a
  // repaint.
  if (!r->sel_state && !shift) {
    r->anchor_line = r->hit_line;
    r->anchor_column = r->hit_column;
    r->current_line = r->hit_line;
    r->caret_row = r->current_line - r->first_visible_line;
    if (GetFocus() == r->window) PlaceCaret(r);
    ShowCaret(r->window);
    r->caret_shown = 1;
    return;
  }
  if (!r->sel_state && shift) {
    // current_line still holds the line from before the press; GoToLine changes it only further
    // down.
    r->sel_start_line = r->current_line;
    r->sel_start_column = remembered;
  }
  if (shift) {
    r->sel_end_line = r->hit_line;
    r->sel_end_column = r->hit_column;
    r->sel_state = 2;
    r->extending = 1;
  } else {
    r->anchor_line = r->hit_line;
    r->anchor_column = r->hit_column;
    r->hidden_sel = 0;
    r->sel_state = 0;
    r->extending = 0;
  }
  GoToLine(r, r->hit_line + 1);
  r->paint_mode = 3;
  EditorRefresh(r);
}

void OnDrag(EditorRecord* r, WPARAM keys, int x, int y) {
  HWND hwnd = r->window;
  int delay = step_delay(HitTest(r, x, y));
  // The first move after a plain press opens the selection at the anchor which that press stored.
  if (!r->sel_state && (keys & MK_LBUTTON)) {
    r->sel_start_line = r->anchor_line;
    r->sel_start_column = r->anchor_column;
    r->sel_end_line = r->hit_line;
    r->sel_end_column = r->hit_column;
    r->sel_state = 2;
    r->extending = 1;
  }
  int32_t was_line = r->current_line;
  int16_t was_col = r->caret_column;
  // Dated back by the delay, so the first step is due at once. The unsigned subtraction also holds
  // when the tick count wraps.
  DWORD last = GetTickCount() - static_cast<DWORD>(delay);
  bool timer = false;
  MSG release{};
  bool released = false;
  for (;;) {
    bool scrolling = false;
    if (any_button_down()) {
      if (GetTickCount() - last >= static_cast<DWORD>(delay)) {
        // Refreshing is off during the step; the selection end is updated first and then one
        // EditorRefresh paints both.
        r->refresh_enabled = 0;
        scroll_step(r);
        r->refresh_enabled = 1;
        last = GetTickCount();
      }
      if (r->hit_side == ' ') {
        r->current_line = r->hit_line;
        r->caret_column = r->hit_column;
      } else {
        scrolling = true;
      }
    }
    if (r->extending && (r->current_line != was_line || r->caret_column != was_col)) {
      r->sel_end_line = r->current_line;
      r->sel_end_column = r->caret_column;
      r->reflow_pending = scrolling ? 3 : 0;
      r->paint_mode = 3;
      EditorRefresh(r);
      if (r->hbar || r->vbar) UpdateScrollBars(r);
      was_line = r->current_line;
      was_col = r->caret_column;
    }
    // Inside the rectangle each new move message calls OnDrag again. Outside, a pointer held still
    // sends none, so the loop goes on by itself.
    if (r->hit_side == ' ' || !scrolling) break;
    if (r->current_line == 0 || r->current_line == LastLine(r)) break;
    // Only this window's mouse messages are taken; everything else stays queued.
    MSG m;
    if (!PeekMessage(&m, hwnd, WM_MOUSEFIRST, WM_MBUTTONDBLCLK, PM_REMOVE | PM_NOYIELD)) {
      // Nothing to do until the next step is due: wait for it (or for input) on a timer.
      DWORD now = GetTickCount();
      DWORD due = last + static_cast<DWORD>(delay);
      if (delay > 0 && now - last < static_cast<DWORD>(delay)) {
        SetTimer(hwnd, kDragTimer, std::max<UINT>(due - now, 1), nullptr);
        timer = true;
        WaitMessage();
        // Handlers run during the wait may have destroyed the window. The code after the loop uses
        // hwnd and not r.
        if (!(r = RecordOf(hwnd))) break;
        MSG t;
        while (PeekMessage(&t, hwnd, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) {
          // The drag's own ticks only end the wait and are dropped; other timers of the window
          // still get their messages.
          if (t.wParam != kDragTimer) {
            TranslateMessage(&t);
            DispatchMessage(&t);
          }
        }
      }
      continue;
    }
    if (m.message == WM_LBUTTONUP) {
      release = m;
      released = true;
      break;
    }
    if (m.message == WM_MOUSEMOVE) {
      // The casts keep the sign, since a captured mouse reports negative positions left of or
      // above the window: 0xFFF6 is -10.
      delay = step_delay(HitTest(r, static_cast<int16_t>(LOWORD(m.lParam)), static_cast<int16_t>(HIWORD(m.lParam))));
    }
  }
  if (timer) KillTimer(hwnd, kDragTimer);
  // Posted back so that the window procedure runs OnButtonUp after the drag has returned.
  if (released) PostMessage(hwnd, WM_LBUTTONUP, release.wParam, release.lParam);
}

void OnButtonUp(EditorRecord* r) {
  r->extending = 0;
  r->no_drag = 1;
  ReleaseCapture();
}

void OnDoubleClick(EditorRecord* r) {
  SelectWord(r);
  EditorRefresh(r);
}

}  // namespace qvtextedit
