// The control's own keyboard accelerators, the commands 600 to 671, caret movement with
// Shift-extended selections, typing and deleting, the line and mode commands, and the undo
// record every edit writes.
#include "editor.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace qvtextedit {
namespace {

bool blank(int c) { return c == ' ' || c == '\t'; }
bool shift_down() { return GetKeyState(VK_SHIFT) < 0; }
int32_t page(const EditorRecord* r) { return r->visible_rows < 2 ? 1 : r->visible_rows - 1; }

void refresh(EditorRecord* r, int mode, int reflow) {
  r->paint_mode = static_cast<int16_t>(mode);
  r->reflow_pending = static_cast<int16_t>(reflow);
  EditorRefresh(r);
}

void line_up(EditorRecord* r) {
  if (r->current_line == 0 && r->first_visible_line == 0) return;
  r->current_line = std::max<int32_t>(r->current_line - 1, 0);
  ScrollToCaret(r);
  refresh(r, 3, 3);
}

void line_down(EditorRecord* r) {
  r->current_line = std::min(r->current_line + 1, LastLine(r));
  ScrollToCaret(r);
  refresh(r, 3, 3);
}

void char_left(EditorRecord* r) {
  if (r->current_line == 0 && r->caret_column == 0) return;
  if (r->caret_column > 0) {
    r->caret_column -= 1;
  } else {
    r->current_line -= 1;
    r->caret_column = static_cast<int16_t>(std::max(Len(r, r->current_line) - 1, 0));
  }
  ScrollToCaret(r);
  refresh(r, 3, 3);
}

void char_right(EditorRecord* r) {
  if (r->caret_column + 1 < Len(r, r->current_line)) {
    r->caret_column += 1;
  } else if (r->current_line < LastLine(r)) {
    r->current_line += 1;
    r->caret_column = 0;
  } else {
    return;  // at the end of the last line the caret stays where it is
  }
  ScrollToCaret(r);
  refresh(r, 3, 3);
}

void limit_after_page(EditorRecord* r) {
  r->current_line = std::max(r->current_line, r->first_visible_line);
  r->current_line = std::min(r->current_line, r->first_visible_line + r->visible_rows);
  r->current_line = std::min(r->current_line, LastLine(r));
}

void page_up(EditorRecord* r) {
  if (r->first_visible_line == 0) return;
  r->first_visible_line = std::max<int32_t>(r->first_visible_line - page(r), 0);
  r->current_line -= page(r);
  limit_after_page(r);
  refresh(r, 3, r->reflow_pending);
}

void page_down(EditorRecord* r) {
  if (r->first_visible_line + 1 >= r->line_count) return;
  r->first_visible_line = std::min(r->first_visible_line + page(r), LastLine(r));
  r->current_line += page(r);
  limit_after_page(r);
  refresh(r, 3, r->reflow_pending);
}

void line_end(EditorRecord* r) {
  ScrollToCaret(r);
  int len = Len(r, r->current_line);
  if (len == 0) return;
  int col = std::min(len, r->max_columns - 1);
  if (r->word_wrap && col > 0 && r->current_line != LastLine(r)) col -= 1;
  r->caret_column = static_cast<int16_t>(col);
  refresh(r, 1, r->reflow_pending);
}

void next_word(EditorRecord* r) {
  ScrollToCaret(r);
  int32_t line = r->current_line;
  int col = r->caret_column;
  bool seen_blank = false;
  for (;;) {
    int len = Len(r, line);
    for (int i = col; i < len; ++i) {
      int c = Ch(r, line, i);
      if (blank(c)) {
        seen_blank = true;
      } else if (seen_blank && c != kMark) {
        r->current_line = line;
        r->caret_column = static_cast<int16_t>(i);
        GoToLine(r, r->current_line + 1);
        return;
      }
    }
    if (line >= LastLine(r)) break;
    ++line;
    col = 0;
    seen_blank = true;  // the first word of the next line counts as a word start
  }
  GoToLine(r, r->current_line + 1);
}

void prev_word(EditorRecord* r) {
  ScrollToCaret(r);
  int32_t line = r->current_line;
  int len = Len(r, line);
  int i = r->caret_column >= len ? len - 2 : r->caret_column - 1;
  bool word_seen = false;
  int col = 0;
  for (;;) {
    bool found = false;
    for (; i >= 0; --i) {
      int c = Ch(r, line, i);
      if (blank(c)) {
        if (word_seen) {
          col = i + 1;
          found = true;
          break;
        }
      } else if (c != kMark) {
        word_seen = true;
      }
    }
    if (found) break;
    if (line == 0 || word_seen) {
      col = 0;
      break;
    }
    --line;
    i = Len(r, line) - 2;
  }
  r->current_line = line;
  r->caret_column = static_cast<int16_t>(col);
  GoToLine(r, r->current_line + 1);
}

void back_tab(EditorRecord* r) {
  ScrollToCaret(r);
  int len = Chars(r, r->current_line);
  if (len == 0) return;
  int col = std::min<int>(r->caret_column, len - 1);
  if (Ch(r, r->current_line, col) == '\t' && col > 0) --col;
  while (col > 0 && Ch(r, r->current_line, col) != '\t') --col;
  r->caret_column = static_cast<int16_t>(col);
  refresh(r, 1, r->reflow_pending);
}

// Empty line below (F9) or above (Ctrl+F5); both end a line with a paragraph end.
void insert_empty_line(EditorRecord* r, bool above) {
  ++r->modified;
  if (!GrowLineArrays(r, r->line_count + 1)) return;
  int32_t cur = r->current_line;
  if (above) {
    ShiftLineSlots(r, cur, 1, 'B');
    r->line_end[cur] = 1;
    r->current_line = cur + 1;
    if (r->sel_start_line >= cur) ++r->sel_start_line;
    if (r->sel_end_line >= cur) ++r->sel_end_line;
    CentreOnCaret(r);
  } else {
    uint8_t old_end = r->line_end[cur];
    ShiftLineSlots(r, cur, 1, 'A');
    r->line_end[cur] = 1;
    r->line_end[cur + 1] = old_end;
    if (r->sel_start_line > cur) ++r->sel_start_line;
    if (r->sel_end_line > cur) ++r->sel_end_line;
  }
  refresh(r, 3, r->reflow_pending);
}

void join_paragraphs(EditorRecord* r) {
  int32_t first = r->current_line, last = LastLine(r);
  bool has_sel = r->sel_state != 0 && NormalizeSelection(r);
  if (has_sel) {
    first = r->sel_start_line;
    last = r->sel_end_line;
  }
  bool changed = false;
  for (int32_t line = first; line <= last && line < LastLine(r); ++line) {
    if (Chars(r, line) + (ParaEnd(r, line) ? 1 : 0) == 0 || !ParaEnd(r, line)) continue;
    int next = Chars(r, line + 1) + (ParaEnd(r, line + 1) ? 1 : 0);
    if (next > 1) {
      int n = Chars(r, line);
      LineAlloc(r, line, n, n + 1);
      r->line_text[line][n] = ' ';
      r->line_end[line] = 0;
      changed = true;
    } else if (!has_sel) {
      break;
    }
  }
  if (!changed) return;
  int16_t wrap = r->word_wrap;
  if (!r->wrap_buffer) AllocWrapBuf(r);
  r->word_wrap = 1;
  try {
    refresh(r, 3, 3);
  } catch (...) {
    r->word_wrap = wrap;
    throw;
  }
  r->word_wrap = wrap;
}

}  // namespace

bool TextIsEmpty(const EditorRecord* r) {
  if (r->line_count <= 0) return true;
  return r->line_count == 1 && Chars(r, 0) + (ParaEnd(r, 0) ? 1 : 0) <= 1;
}

int TranslateEditorKeys(EditorRecord* r, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_NCHITTEST || !r->accel) return 0;
  HWND hwnd = r->window;
  if (!r->in_accelerator) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wparam;
    m.lParam = lparam;
    r->in_accelerator = 1;
    int translated = 0;
    try {
      translated = TranslateAccelerator(hwnd, r->accel, &m);
    } catch (...) {
      if ((r = RecordOf(hwnd)) != nullptr) r->in_accelerator = 0;
      throw;
    }
    if ((r = RecordOf(hwnd)) != nullptr) r->in_accelerator = 0;
    return translated;
  }
  // A message while an accelerator command runs: drop the keystrokes typed ahead meanwhile.
  static const UINT kinds[] = {WM_CHAR,          WM_KEYUP,      WM_INITMENU,   WM_INITMENUPOPUP, WM_MENUSELECT,
                               WM_MENUCHAR,      WM_SYSKEYDOWN, WM_SYSKEYUP,   WM_SYSCOMMAND,    WM_SYSCHAR};
  MSG m;
  for (UINT kind : kinds) {
    while (PeekMessage(&m, hwnd, kind, kind, PM_REMOVE | PM_NOYIELD)) {
    }
  }
  return 0;
}

void PreMove(EditorRecord* r) {
  if (shift_down()) {
    if (r->sel_state != 2) {
      r->sel_start_line = r->sel_end_line = r->current_line;
      r->sel_start_column = r->sel_end_column = r->caret_column;
      r->sel_state = 2;
    }
    r->extending = 1;
  } else if (r->sel_state) {
    r->sel_state = 0;
    r->extending = 0;
    EditorRefresh(r);
  }
}

void SelectAll(EditorRecord* r, bool repaint) {
  r->sel_state = 2;
  r->sel_start_line = 0;
  r->sel_start_column = 0;
  r->sel_end_line = LastLine(r);
  r->sel_end_column = static_cast<int16_t>(Len(r, LastLine(r)));
  r->extending = 0;
  if (repaint) EditorRefresh(r);
}

void SelectWord(EditorRecord* r) {
  int32_t line = r->current_line;
  int len = Chars(r, line);
  if (len == 0) return;
  int c0 = std::min<int>(r->caret_column, len - 1);
  int start = -1;
  if (blank(Ch(r, line, c0))) {
    // On a blank run the word that follows it is chosen.
    for (int j = c0 + 1; j < len; ++j) {
      if (!blank(Ch(r, line, j))) {
        start = j;
        break;
      }
    }
    if (start < 0) return;
  } else {
    start = 0;
    for (int i = c0; i >= 0; --i) {
      if (blank(Ch(r, line, i))) {
        start = i + 1;
        break;
      }
    }
  }
  int end = start;
  while (end < len && !blank(Ch(r, line, end))) ++end;
  r->sel_state = 2;
  r->sel_start_line = r->sel_end_line = line;
  r->sel_start_column = static_cast<int16_t>(start);
  r->sel_end_column = static_cast<int16_t>(end);
  r->extending = 0;
  r->caret_column = static_cast<int16_t>(end >= len && end > 0 ? end - 1 : end);
}

void SaveUndo(EditorRecord* r, int32_t sl, int sc, int32_t el, int ec, char kind) {
  if (r->no_undo) return;
  r->undo.kind = kind;
  sl = std::clamp(sl, 0, LastLine(r));
  el = std::clamp(el, 0, LastLine(r));
  std::string content;
  if (kind == 'D') {
    for (int32_t line = sl; line <= el; ++line) {
      int from = line == sl ? std::max(sc, 0) : 0;
      int to = line == el ? ec : Len(r, line) - 1;
      for (int col = from; col <= to; ++col) {
        int c = Ch(r, line, col);
        if (c == kMark) content += "\r\n";
        else if (c >= 0) content += static_cast<char>(c);
      }
      // Without word wrap a line break inside the range, or at its end, is part of the text.
      if (!r->word_wrap && (line < el || ec >= Chars(r, el))) content += "\r\n";
    }
  }
  size_t size = kind == 'D' ? content.size() + 1 : 2;
  if (r->undo.buffer && GlobalSize(r->undo.buffer) >= size) {
  } else {
    if (r->undo.buffer) GlobalFree(r->undo.buffer);
    r->undo.buffer = allocation_fails() ? nullptr : GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(size));
    if (!r->undo.buffer) {
      r->undo.available = 0;
      Box(r, "This edit can not be Undone!", "Ran out of memory", MB_OK | MB_TASKMODAL);
      return;
    }
  }
  char* p = static_cast<char*>(GlobalLock(r->undo.buffer));
  if (!p) {
    r->undo.available = 0;
    Box(r, "This delete can not be Undone!", "Ran out of memory", MB_OK | MB_TASKMODAL);
    return;
  }
  std::memcpy(p, content.data(), content.size());
  p[content.size()] = 0;
  r->undo.start = PosToOffset(r, sl, sc);
  r->undo.end = PosToOffset(r, el, ec);
  GlobalUnlock(r->undo.buffer);
  r->undo.available = 1;
}

void InsertChar(EditorRecord* r, int ch) {
  if (r->sel_state) DeleteSelection(r);
  ScrollToCaret(r);
  int32_t line = r->current_line;
  int col = r->caret_column;
  if (ch == kMark) {
    // A paragraph end is never stored inside a line: the line is cut at the caret instead.
    if (!ShiftLines(r, line + 1, 1)) return;
    int chars = Chars(r, line);
    int cut = std::min(col, chars);
    r->line_end[line + 1] = r->line_end[line];
    if (cut < chars) {
      SetLine(r, line + 1, r->line_text[line] + cut, chars - cut, ParaEnd(r, line + 1));
      LineAlloc(r, line, chars, cut);
    }
    r->line_end[line] = 1;
    if (!r->no_char_undo) SaveUndo(r, line, cut, line, cut, 'I');
    r->current_line = line + 1;
    r->caret_column = 0;
    r->reflow_pending = 3;
    r->paint_mode = 5;
    EditorRefresh(r);
    if (r->word_wrap && r->current_line >= r->first_visible_line + r->visible_rows) {
      r->first_visible_line += 1;
      UpdateScrollBars(r);
      refresh(r, 3, 3);
    }
    ++r->modified;
    return;
  }
  int len = Len(r, line);
  if (r->word_wrap && len >= r->max_columns) {
    // A line no rewrap has broken yet: an inserted text keeps its paragraphs in lines of the
    // maximum length until they are rewrapped, which happens to the rows in view, and a caret
    // set beyond them (or carried beyond them by their rewrap) stands on such a line. Break it
    // into rows first, so the character goes in rather than being refused as at a full line.
    ReflowVisible(r, line, 0);
    line = r->current_line;
    col = r->caret_column;
    len = Len(r, line);
  }
  int chars = Chars(r, line);
  if (col < len) {
    if (len >= r->max_columns) return;
    LineGap(r, line, col, 1, 'B');
  } else if (chars < col + 1) {
    LineAlloc(r, line, chars, col + 1);
    std::memset(r->line_text[line] + chars, ' ', static_cast<size_t>(col - chars));
  }
  if (!r->no_char_undo) SaveUndo(r, line, col, line, col, 'I');
  r->line_text[line][col] = static_cast<char>(ch);
  r->reflow_pending = 1;
  r->paint_mode = 2;
  if (LineWidth(r, line) > WrapWidth(r) - r->avg_char_width) r->paint_mode = 5;
  if (r->caret_column < r->max_columns - 1) r->caret_column += 1;
  r->typed_paint = r->word_wrap;
  EditorRefresh(r);
  if (r->word_wrap && r->current_line >= r->first_visible_line + r->visible_rows) {
    r->first_visible_line += 1;
    UpdateScrollBars(r);
    refresh(r, 3, 3);
  }
  ++r->modified;
}

void DeleteSelectedText(EditorRecord* r, bool repaint) {
  if (!r->sel_state || !NormalizeSelection(r)) return;
  int32_t sl = r->sel_start_line, el = r->sel_end_line;
  int sc = r->sel_start_column, ec = r->sel_end_column;
  SaveUndo(r, sl, sc, el, ec - 1, 'D');
  if (sl == el) {
    int len = Len(r, sl);
    if (len > 0 && sc < len) {
      ec = std::min(ec, len);
      DeleteColumns(r, sl, sc, ec - sc);
      if (Chars(r, sl) == 0 && !ParaEnd(r, sl) && sl != LastLine(r) && r->word_wrap) {
        ShiftLineSlots(r, sl, 1, 'D');
        if (r->current_line > sl) --r->current_line;
      }
    }
    if (!repaint) return;
  } else {
    int start_chars = Chars(r, sl);
    int keep = std::min(sc, start_chars);
    int end_chars = Chars(r, el);
    std::string joined(r->line_text[sl] ? r->line_text[sl] : "", static_cast<size_t>(keep));
    bool end_flag = ParaEnd(r, el);
    if (ec <= end_chars) {
      joined.append(r->line_text[el] ? r->line_text[el] + ec : "", static_cast<size_t>(end_chars - ec));
    } else if (r->word_wrap) {
      end_flag = false;  // the paragraph end of the last line was selected too
    }
    SetLine(r, sl, joined.data(), static_cast<int>(joined.size()), end_flag);
    ShiftLines(r, el + 1, -(el - sl));
  }
  r->current_line = std::min(sl, LastLine(r));
  r->caret_column = static_cast<int16_t>(sc);
  CentreOnCaret(r);
  r->sel_state = 0;
  r->extending = 0;
  r->paint_mode = 3;
  if (repaint) EditorRefresh(r);
}

void DeleteSelection(EditorRecord* r) {
  ++r->modified;
  DeleteSelectedText(r, true);
  r->hidden_sel = 0;
  r->sel_state = 0;
}

void DeleteAtCaret(EditorRecord* r) {
  if (r->sel_state) {
    DeleteSelection(r);
    return;
  }
  ScrollToCaret(r);
  int32_t line = r->current_line;
  int len = Len(r, line);
  int col = r->caret_column;
  if (col < len || r->word_wrap) {
    if (r->word_wrap && len < col + 1) return;
    if (len > 0) {
      if (!r->no_char_undo) SaveUndo(r, line, col, line, col, 'D');
      DeleteColumns(r, line, col, 1);
      ++r->modified;
      refresh(r, 5, 2);
    }
    return;
  }
  JoinLine(r);
}

void DeleteLine(EditorRecord* r) {
  ++r->modified;
  int32_t cur = r->current_line;
  SaveUndo(r, cur, 0, cur, Len(r, cur), 'D');
  bool was_last = cur == LastLine(r);
  LineAlloc(r, cur, Chars(r, cur), 0);
  bool only = r->line_count == 1;
  ShiftLineSlots(r, cur, 1, 'D');
  if (only) {
    ClearLineSlot(r, 0);
    r->current_line = 0;
    r->caret_row = 0;
    r->first_visible_line = 0;
    r->caret_column = 0;
  } else if (was_last) {
    r->current_line -= 1;
    r->caret_row -= 1;
    r->caret_column = 0;
  }
  if (r->sel_start_line >= cur && r->sel_start_line > 0) --r->sel_start_line;
  if (r->sel_end_line >= cur && r->sel_end_line > 0) --r->sel_end_line;
  if (r->caret_row < 0) {
    r->caret_row = 0;
    r->first_visible_line = r->current_line;
  }
  refresh(r, 5, r->reflow_pending);
}

void SetWordWrap(EditorRecord* r, bool on) {
  bool was = r->word_wrap != 0;
  r->word_wrap = on ? 1 : 0;
  r->hbar = was ? 1 : 0;
  if (!on) {
    ShowScrollBar(r->window, SB_HORZ, TRUE);
    SetScrollRange(r->window, SB_HORZ, 0, 100, FALSE);
    r->hthumb = 0;
    SetScrollPos(r->window, SB_HORZ, 0, TRUE);
  } else {
    ShowScrollBar(r->window, SB_HORZ, FALSE);
    AllocWrapBuf(r);
  }
  ComputeLayout(r);
  InvalidateRect(r->window, nullptr, FALSE);
}

void OnChar(EditorRecord* r, int ch) {
  switch (ch) {
    case 8: {
      if (r->sel_state) {
        DeleteSelection(r);
        return;
      }
      ScrollToCaret(r);
      int32_t line = r->current_line;
      int col = r->caret_column;
      if (col == 0) {
        if (line == 0) return;
        if (r->word_wrap) {
          r->current_line -= 1;
          int len = Len(r, r->current_line);
          r->caret_column = static_cast<int16_t>(std::max(len - 1, 0));
          ScrollToCaret(r);
          if (len > 0) {
            if (!r->no_char_undo) SaveUndo(r, r->current_line, r->caret_column, r->current_line, r->caret_column, 'D');
            DeleteColumns(r, r->current_line, r->caret_column, 1);
            ++r->modified;
            refresh(r, 2, 2);
          }
          // The caret stays where the deleted character was: the reflow has joined the rows
          // already, so a step right would pass the first character of the joined text.
          refresh(r, 3, 3);
        } else {
          r->current_line -= 1;
          r->caret_row -= 1;
          r->caret_column = static_cast<int16_t>(Chars(r, r->current_line));
          JoinLine(r);
        }
        return;
      }
      int len = Len(r, line);
      if (col > len) {
        r->caret_column -= 1;
        refresh(r, 1, r->reflow_pending);
        return;
      }
      if (len > 0) {
        SaveUndo(r, line, col - 1, line, col - 1, 'D');
        DeleteColumns(r, line, col - 1, 1);
        r->caret_column -= 1;
        ++r->modified;
        refresh(r, 5, 2);
      }
      return;
    }
    case 9:
      PreMove(r);
      InsertChar(r, '\t');
      return;
    case 13:
      ScrollToCaret(r);
      if (r->word_wrap) {
        InsertChar(r, kMark);
      } else {
        int32_t line = r->current_line;
        int n = 0;
        while (n < Chars(r, line) && r->line_text[line][n] == ' ') ++n;
        SplitLine(r, n);
      }
      return;
    case 27:
      return;
    default:
      InsertChar(r, ch);
      return;
  }
}

int DispatchCommand(EditorRecord* r, int command) {
  bool writable = !r->read_only;
  bool no_wrap = !r->word_wrap;
  switch (command) {
    case 600: PreMove(r); page_up(r); return 1;
    case 601: PreMove(r); page_down(r); return 1;
    case 602: PreMove(r); line_up(r); return 1;
    case 603: PreMove(r); line_down(r); return 1;
    case 604: PreMove(r); char_left(r); return 1;
    case 605: PreMove(r); char_right(r); return 1;
    case 610: PreMove(r); next_word(r); return 1;
    case 611: PreMove(r); prev_word(r); return 1;
    case 612:
      PreMove(r);
      ScrollToCaret(r);
      r->caret_column = 0;
      refresh(r, 1, r->reflow_pending);
      return 1;
    case 613: PreMove(r); line_end(r); return 1;
    case 614:
      PreMove(r);
      r->caret_column = 0;
      GoToLine(r, 1);
      return 1;
    case 615:
      PreMove(r);
      r->caret_column = static_cast<int16_t>(std::max(Len(r, LastLine(r)) - 1, 0));
      GoToLine(r, r->line_count);
      return 1;
    case 616: back_tab(r); return 1;
    case 619:
      if (writable) {
        SelectWord(r);
        DeleteAtCaret(r);
      }
      return 1;
    case 620:
      if (writable) DeleteAtCaret(r);
      return 1;
    case 621:
      if (writable) DeleteLine(r);
      return 1;
    case 622:
      if (writable && no_wrap) insert_empty_line(r, false);
      return 1;
    case 623:
      if (writable && no_wrap) insert_empty_line(r, true);
      return 1;
    case 624:
      if (writable && no_wrap) SplitLine(r, 0);
      return 1;
    case 625:
      if (writable && no_wrap) JoinLine(r);
      return 1;
    case 630:
      if (writable) Undo(r);
      return 1;
    case 631:
      if (writable) CopyToClipboard(r, true);
      return 1;
    case 632: CopyToClipboard(r, false); return 1;
    case 633:
      if (writable) PasteFromClipboard(r);
      return 1;
    case 634:
    case 635:
      if (writable) BlockCopy(r, command == 635);
      return 1;
    case 636:
      SelectAll(r, false);
      DeleteAtCaret(r);
      return 1;
    case 641: SelectAll(r, true); return 1;
    case 650: JumpToLine(r); return 1;
    case 651:
      if (!TextIsEmpty(r)) OpenFindDialog(r, false);
      return 1;
    case 652:
      if (!TextIsEmpty(r)) FindNext(r);
      return 1;
    case 653:
      if (!TextIsEmpty(r)) FindPrevious(r);
      return 1;
    case 654:
      if (writable && !TextIsEmpty(r)) OpenFindDialog(r, true);
      return 1;
    case 660: return 1;
    case 661: SetWordWrap(r, !r->word_wrap); return 1;
    case 662: r->read_only = r->read_only ? 0 : 1; return 1;
    case 663: r->no_char_undo = r->no_char_undo ? 0 : 1; return 1;
    case 670: join_paragraphs(r); return 1;
    case 671: SpellCheck(r); return 1;
    default: return 0;
  }
}

}  // namespace qvtextedit
