// The exported accessors of the control. Each finds the record through the window and answers
// its failure value for anything that is not a live QVEditor window.
#include "editor.h"
#include "qvtextedit.h"

#include <algorithm>

using namespace qvtextedit;

namespace {

// Runs an operation that may hit FatalError; the window stays usable afterwards.
template <typename F>
bool guarded(HWND hwnd, F&& f) {
  try {
    f();
    return true;
  } catch (const FatalUnwind&) {
    // The unwind skips whatever the operation still had to reset, so refreshing and the paint mode
    // are put back here. The record is looked up again because the window may have lost it in the
    // meantime.
    if (EditorRecord* r = RecordOf(hwnd)) {
      r->refresh_enabled = 1;
      r->paint_mode = 3;
    }
    return false;
  }
}

// A record that exists but is not in the kReady stage counts as no record, so callers need only
// one null test.
EditorRecord* live(HWND hwnd) {
  EditorRecord* r = RecordOf(hwnd);
  return r && r->lifecycle == kReady ? r : nullptr;
}

// A negative column means that *line holds a character offset into the whole text. It must be
// converted first, because the tests below read *line as a line number. A line past the end then
// lands at the end of the last line, and a negative line at 0, 0.
void clamp_position(EditorRecord* r, int32_t* line, int16_t* column) {
  if (*column < 0) OffsetToPos(r, *line, line, column);
  if (*line >= r->line_count) {
    *line = LastLine(r);
    *column = static_cast<int16_t>(Len(r, *line));
  } else if (*line < 0) {
    *line = 0;
    *column = 0;
  }
  // On a line closed by a paragraph mark the caret may stand at the mark but not behind it: with 5
  // characters and a mark, column 9 becomes 5.
  int limit = LastIsMark(r, *line) ? Chars(r, *line) : Len(r, *line);
  *column = static_cast<int16_t>(std::clamp<int>(*column, 0, limit));
}

BOOL set_caret(HWND hwnd, int32_t line, int16_t column, BOOL redraw, bool scroll_bars) {
  EditorRecord* r = live(hwnd);
  if (!r) return 0;
  clamp_position(r, &line, &column);
  r->current_line = line;
  r->caret_column = column;
  CentreOnCaret(r);
  // Read after CentreOnCaret, so that it belongs to the new caret position and not to the view
  // before it.
  r->caret_set_first = r->first_visible_line;
  if (redraw) {
    guarded(hwnd, [&] {
      EditorRefresh(r);
      if (scroll_bars && r->vbar) UpdateScrollBars(r);
    });
  }
  return 1;
}

}  // namespace

QV_CAPI BOOL ENUMWINDOWPROC(HWND hwnd, LPARAM window_variable) {
  auto* out = reinterpret_cast<HWND*>(window_variable);
  if (!out) return 0;
  *out = nullptr;
  // Returning 0 ends the enumeration at the first visible window of the current task; 1 asks for
  // the next window. If none matches, the caller's variable is left null.
  if (IsWindowVisible(hwnd) && GetWindowTask(hwnd) == GetCurrentTask()) {
    *out = hwnd;
    return 0;
  }
  return 1;
}

QV_CAPI BOOL QVE_ISEMPTY(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r ? TextIsEmpty(r) : FALSE;
}

QV_CAPI BOOL QVE_ISMODIFIED(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r && r->modified != 0;
}

QV_CAPI BOOL QVE_ISHILIGHTED(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r && r->sel_state != 0;
}

QV_CAPI BOOL QVE_ISINSERTMODE(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r && r->insert_mode == 1;
}

QV_CAPI BOOL QVE_ISWORDWRAPMODE(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r && r->word_wrap == 1;
}

QV_CAPI BOOL QVE_ISREADONLY(HWND hwnd) {
  EditorRecord* r = live(hwnd);
  return r && r->read_only == 1;
}

QV_CAPI BOOL QVE_GETCARETPOS(HWND hwnd, int32_t* line, int16_t* column) {
  EditorRecord* r = live(hwnd);
  if (!r || !line || !column) return 0;
  // The column is input as well as output, so the caller must set it before the call. With -1 the
  // caret comes back as a character offset in *line, and *column stays -1.
  if (*column == -1) {
    *line = PosToOffset(r, r->current_line, r->caret_column);
  } else {
    *line = r->current_line;
    *column = r->caret_column;
  }
  return 1;
}

QV_CAPI BOOL GETTERCURSORPOS(HWND hwnd, int32_t* line, int16_t* column) { return QVE_GETCARETPOS(hwnd, line, column); }

QV_CAPI BOOL QVE_SETCARETPOS(HWND hwnd, int32_t line, int16_t column, BOOL redraw) {
  return set_caret(hwnd, line, column, redraw, true);
}

QV_CAPI BOOL SETTERCURSORPOS(HWND hwnd, int32_t line, int16_t column, BOOL redraw) {
  return set_caret(hwnd, line, column, redraw, false);
}

QV_CAPI int QVE_SETMODIFIED(HWND hwnd, int value) {
  EditorRecord* r = live(hwnd);
  if (!r) return -1;
  // Edits count this field upwards, so setting it replaces the count by a plain 1 or 0. Values
  // other than 1 clear it, and -1 is left to report a window that is not live.
  r->modified = value == 1 ? 1 : 0;
  return r->modified;
}

QV_CAPI void QVE_SETWORDWRAP(HWND hwnd, int value) {
  EditorRecord* r = live(hwnd);
  if (!r) return;
  guarded(hwnd, [&] {
    // The buffer comes first: if its allocation fails, the unwind leaves word_wrap and hbar as
    // they were. The horizontal bar flag is kept as the opposite of wrapping.
    if (value == 1) AllocWrapBuf(r);
    r->word_wrap = value == 1 ? 1 : 0;
    r->hbar = value != 1 ? 1 : 0;
    InvalidateRect(hwnd, nullptr, FALSE);
  });
}

QV_CAPI int QVE_SETREADONLY(HWND hwnd, int value) {
  EditorRecord* r = live(hwnd);
  if (!r) return -1;
  r->read_only = value == 1 ? 1 : 0;
  return r->read_only;
}

QV_CAPI BOOL DESELECTTERTEXT(HWND hwnd, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r) return 0;
  r->sel_state = 0;
  if (redraw) guarded(hwnd, [&] { EditorRefresh(r); });
  return 1;
}

QV_CAPI BOOL SELECTTERTEXT(HWND hwnd, int32_t start_line, int16_t start_column, int32_t end_line, int16_t end_column,
                           BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r) return 0;
  // Positions outside the text are brought into it, so no later use reads past a line.
  if (start_column < 0) OffsetToPos(r, start_line, &start_line, &start_column);
  // Each end is converted by itself, so one may be given as an offset and the other as line and
  // column.
  if (end_column < 0) OffsetToPos(r, end_line, &end_line, &end_column);
  // The lines must be in range before Len reads them for the column limits below.
  start_line = std::clamp(start_line, 0, LastLine(r));
  end_line = std::clamp(end_line, 0, LastLine(r));
  start_column = static_cast<int16_t>(std::clamp<int>(start_column, 0, Len(r, start_line)));
  end_column = static_cast<int16_t>(std::clamp<int>(end_column, 0, Len(r, end_line)));
  r->sel_start_line = start_line;
  r->sel_start_column = start_column;
  r->sel_end_line = end_line;
  r->sel_end_column = end_column;
  // State 2 is the selection that runs from one text position to another. The two ends may still
  // be in reverse order here; NormalizeSelection sorts them when the selection is used.
  r->sel_state = 2;
  r->extending = 0;
  if (redraw) guarded(hwnd, [&] { EditorRefresh(r); });
  return 1;
}

QV_CAPI BOOL QVE_INSERTTEXT(HWND hwnd, LPCSTR text, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r || !text) return 0;
  HCURSOR old = SetCursor(LoadCursor(nullptr, IDC_WAIT));
  guarded(hwnd, [&] {
    InsertText(r, text);
    // The caret line must index an existing line before the view is centred on it, so a caret just
    // behind the last line is moved up by one.
    if (r->current_line >= r->line_count) r->current_line -= 1;
    CentreOnCaret(r);
    r->sel_state = 0;
    r->hidden_sel = 0;  // a selection hidden at a focus loss would not match the new text
    r->extending = 0;
    r->paint_mode = 3;
    if (redraw) {
      EditorRefresh(r);
      if (r->hbar || r->vbar) UpdateScrollBars(r);
    }
  });
  // Reached after a failed insertion too, since guarded catches the unwind; otherwise the wait
  // cursor would stay.
  SetCursor(old);
  // A failure box dispatches messages while it is open, so the window may be gone by now.
  if (IsWindow(hwnd)) SetFocus(hwnd);
  return 1;
}

// Unlike QVE_INSERTTEXT, this leaves the selection, the focus, the scroll bars and the centring of
// the view to InsertText and the caller.
QV_CAPI BOOL INSERTTERTEXT(HWND hwnd, LPCSTR text, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r || !text) return 0;
  guarded(hwnd, [&] {
    InsertText(r, text);
    if (redraw) EditorRefresh(r);
  });
  return 1;
}

QV_CAPI void QVE_SETMAXLINELEN(HWND hwnd, int length, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r) return;
  // Lengths from 0 to 9 are raised to 10, while others pass through: 7 is stored as 10, 80 as 80
  // and -1 as -1.
  r->max_line_length = static_cast<int16_t>(length >= 0 && length <= 9 ? 10 : length);
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
}

QV_CAPI COLORREF QVE_SETBKCOLOR(HWND hwnd, COLORREF color, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  // The old colour is the normal answer, so failure is reported as a value with all bits set.
  if (!r) return static_cast<COLORREF>(-1);
  COLORREF old = r->bk_color;
  r->bk_color = color;
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

QV_CAPI COLORREF QVE_SETTEXTCOLOR(HWND hwnd, COLORREF color, BOOL redraw) {
  EditorRecord* r = live(hwnd);
  if (!r) return static_cast<COLORREF>(-1);
  COLORREF old = r->text_color;
  r->text_color = color;
  if (redraw) InvalidateRect(hwnd, nullptr, TRUE);
  return old;
}

// ---- what tests reach inside with ----
namespace qvtextedit::testing {
// These wrappers use RecordOf directly and skip the lifecycle test of live, so the caller must
// pass a window that has a record.
EditorRecord* record(HWND hwnd) { return RecordOf(hwnd); }
// Wrappers whose operation can end in FatalError go through guarded, so that the unwind does not
// reach the test. ShiftLines and GrowLineArrays report failure by their result instead.
void line_alloc(HWND hwnd, int32_t line, int old_length, int new_length) {
  guarded(hwnd, [&] { LineAlloc(RecordOf(hwnd), line, old_length, new_length); });
}
void line_gap(HWND hwnd, int32_t line, int column, int count, char mode) {
  guarded(hwnd, [&] { LineGap(RecordOf(hwnd), line, column, count, mode); });
}
void shift_line_slots(HWND hwnd, int32_t line, int32_t count, char mode) {
  ShiftLineSlots(RecordOf(hwnd), line, count, mode);
}
int grow_line_arrays(HWND hwnd, int32_t needed) { return GrowLineArrays(RecordOf(hwnd), needed); }
int shift_lines(HWND hwnd, int32_t line, int32_t count) { return ShiftLines(RecordOf(hwnd), line, count); }
int32_t pos_to_offset(HWND hwnd, int32_t line, int column) { return PosToOffset(RecordOf(hwnd), line, column); }
void offset_to_pos(HWND hwnd, int32_t offset, int32_t* line, int16_t* column) {
  OffsetToPos(RecordOf(hwnd), offset, line, column);
}
int normalize_selection(HWND hwnd) { return NormalizeSelection(RecordOf(hwnd)); }
void reflow(HWND hwnd, int32_t first, int32_t count) {
  guarded(hwnd, [&] { ReflowVisible(RecordOf(hwnd), first, count); });
}
int column_to_x(HWND hwnd, int column, int32_t line) { return ColumnToX(RecordOf(hwnd), column, line); }
int tab_advance(HWND hwnd, int x) { return TabAdvance(RecordOf(hwnd), x); }
void set_line(HWND hwnd, int32_t line, const char* text, int length, bool paragraph_end) {
  guarded(hwnd, [&] { SetLine(RecordOf(hwnd), line, text, length, paragraph_end); });
}
}  // namespace qvtextedit::testing
