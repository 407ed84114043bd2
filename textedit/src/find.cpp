// Find, replace and jump: the modeless find and replace dialogs of the layer's COMMDLG (kept
// open by the control's own loop), their registered message, the search routine with its
// origins 'F', 'B', 'E', 'R' and 'S', one replacement at a time, the go-to-line dialog
// "JumpParam" and the exported procedures for hosts' own find and replace templates.
#include "editor.h"
#include "qvtextedit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qvtextedit {
namespace {

// Only spaces and tabs separate words here; punctuation does not.
bool blank(int c) { return c == ' ' || c == '\t'; }

// Lowering works byte for byte in a copy, so a column found in the copy is also the column in the
// stored line.
std::string lowered(const char* text, size_t length) {
  std::string s(text ? text : "", length);
  if (!s.empty()) AnsiLowerBuff(s.data(), static_cast<UINT>(s.size()));
  return s;
}

// Must fold case exactly as line_for_search does. SearchText lowers the lines but not the pattern
// it is given, so a mixed-case pattern passed without this step would find nothing when case is
// ignored.
std::string pattern_of(EditorRecord* r) {
  return r->match_case ? std::string(r->find_text) : lowered(r->find_text, std::strlen(r->find_text));
}

// Both edges of the line count as blanks. In "cat, cat" the word at column 0 fails because a comma
// follows it, while the one at column 5 has a space before it and the line's end behind it.
bool whole_word_at(EditorRecord* r, int32_t line, int start, int length) {
  int before = start > 0 ? Ch(r, line, start - 1) : ' ';
  int after_col = start + length;
  int after = after_col < Chars(r, line) ? Ch(r, line, after_col) : ' ';
  return blank(before) && (blank(after) || after == kMark);
}

std::string line_for_search(EditorRecord* r, int32_t line) {
  const char* t = r->line_text[line];
  size_t n = static_cast<size_t>(Chars(r, line));
  return r->match_case ? std::string(t ? t : "", n) : lowered(t, n);
}

// An open find dialog owns the box, so that the message appears above it. IsWindow covers a handle
// whose dialog has already been destroyed.
HWND message_owner(EditorRecord* r) {
  if (r->find_dialog && IsWindow(r->find_dialog)) return r->find_dialog;
  return TopLevel(r->window);
}

void not_found(EditorRecord* r) {
  char text[80];
  std::snprintf(text, sizeof(text), "Cannot find \"%s\".", r->find_text);
  MessageBox(message_owner(r), text, "End of Search", MB_OK | MB_TASKMODAL | MB_ICONEXCLAMATION);
}

void focus_dialog(EditorRecord* r) {
  if (r->find_dialog && IsWindow(r->find_dialog)) SetFocus(r->find_dialog);
}

// Puts a line's text back, spreading what passes the maximum columns over following lines
// (continuations without a paragraph end) instead of cutting it off.
void store_long_line(EditorRecord* r, int32_t line, const std::string& text, bool paragraph_end) {
  const size_t max = static_cast<size_t>(r->max_columns);
  if (text.size() <= max) {
    SetLine(r, line, text.data(), static_cast<int>(text.size()), paragraph_end);
    return;
  }
  // Rounds up to whole lines and subtracts the one already there: 25 characters at a maximum of 10
  // need 3 lines, so 2 extra.
  int32_t extra = static_cast<int32_t>((text.size() + max - 1) / max) - 1;
  int32_t before = r->line_count;
  ShiftLines(r, line + 1, extra);
  // ShiftLines may add fewer lines than asked when the tables cannot grow, so the room is measured
  // from the line count and not taken from extra.
  int32_t room = std::max<int32_t>(r->line_count - before, 0);
  for (int32_t i = 0; i <= room; ++i) {
    size_t from = static_cast<size_t>(i) * max;
    size_t n = std::min(text.size() - from, max);
    // Only the last piece takes over the paragraph end; the pieces before it are continuations.
    // The 25 characters above are stored as 10, 10 and 5.
    SetLine(r, line + i, text.data() + from, static_cast<int>(n), i == room ? paragraph_end : false);
  }
}

}  // namespace

// Expects a pattern already prepared by pattern_of. A hit moves the caret to the start of the
// match and, with select, marks and shows it. A miss returns 0 before anything in the record has
// changed, so callers can correct the caret themselves.
int SearchText(EditorRecord* r, const char* pattern_text, char origin, bool select, int32_t start_line,
               int start_column, int32_t end_line, int end_column) {
  if (!pattern_text || !*pattern_text || r->line_count <= 0) return 0;
  const std::string pattern(pattern_text);
  const int plen = static_cast<int>(pattern.size());
  const bool whole = (r->find_request.Flags & FR_WHOLEWORD) != 0;
  const int32_t last = LastLine(r);
  // The defaults describe a search from the caret to the end of the text. The origins replace only
  // what differs: 'E' the start, 'B' the end and the direction. 'R' and 'S' take both positions
  // from the arguments.
  int32_t sl = r->current_line, el = last;
  int sc = r->caret_column, ec = std::max(Chars(r, last) - 1, 0);
  bool forward = true;
  switch (origin) {
    case 'F': break;
    case 'E': sl = 0; sc = 0; break;
    case 'B': el = 0; ec = 0; forward = false; break;
    case 'R': sl = start_line; sc = start_column; el = end_line; ec = end_column; break;
    // Here the start is the later position and the end the earlier one, because the backward loop
    // counts down from sl to el.
    case 'S': sl = start_line; sc = start_column; el = end_line; ec = end_column; forward = false; break;
    default: return 0;
  }
  sl = std::clamp(sl, 0, last);
  el = std::clamp(el, 0, last);
  sc = std::clamp(sc, 0, r->max_columns - 1);
  ec = std::clamp(ec, 0, r->max_columns - 1);
  int32_t found_line = -1;
  int found_col = -1;
  if (forward) {
    for (int32_t line = sl; line <= el && found_line < 0; ++line) {
      int chars = Chars(r, line);
      int from = line == sl ? sc : 0;
      // A start at or behind the line's end skips the line; the caret moves only to a match,
      // so a Replace All that ends a line never starts over at its beginning.
      if (from >= chars) continue;
      std::string text = line_for_search(r, line);
      // After a rejected candidate the search goes on one column further, not one pattern length,
      // so overlapping candidates are tried too.
      for (size_t at = text.find(pattern, static_cast<size_t>(from)); at != std::string::npos;
           at = text.find(pattern, at + 1)) {
        int col = static_cast<int>(at);
        // The end column is inclusive and the whole match must fit before it: 3 characters at
        // column 4 end on column 6, which is too far when ec is 5.
        if (line == el && col + plen - 1 > ec) break;
        if (whole && !whole_word_at(r, line, col, plen)) continue;
        found_line = line;
        found_col = col;
        break;
      }
    }
  } else {
    for (int32_t line = sl; line >= el && found_line < 0; --line) {
      int chars = Chars(r, line);
      if (chars == 0) continue;
      int limit = line == sl ? std::min(sc, chars - 1) : chars - 1;  // the last column a match may end on
      std::string text = line_for_search(r, line);
      // Turns the last allowed end into the last allowed start: with limit 8 and 3 characters the
      // match may start at 6 and cover 6 to 8. A negative result means the pattern does not fit,
      // and the line is skipped.
      int start = limit - plen + 1;
      while (start >= 0) {
        // rfind gives the rightmost match that starts at or before start, which is the nearest one
        // when moving backwards.
        size_t at = text.rfind(pattern, static_cast<size_t>(start));
        if (at == std::string::npos) break;
        int col = static_cast<int>(at);
        // Matches further left on this line would start even earlier, so the scan of the end line
        // stops here.
        if (line == el && col < ec) break;
        if (!whole || whole_word_at(r, line, col, plen)) {
          found_line = line;
          found_col = col;
          break;
        }
        start = col - 1;
      }
    }
  }
  if (found_line < 0) return 0;
  r->current_line = found_line;
  r->caret_column = static_cast<int16_t>(found_col);
  if (select) {
    r->sel_state = 2;
    r->sel_start_line = r->sel_end_line = found_line;
    r->sel_start_column = static_cast<int16_t>(found_col);
    // The end column is exclusive, one behind the last matched character. ReplaceOnce relies on
    // this when it compares the selection with the caret.
    r->sel_end_column = static_cast<int16_t>(found_col + plen);
    r->extending = 0;
    // GoToLine counts lines from 1, the record from 0.
    GoToLine(r, found_line + 1);
    EditorRefresh(r);
  }
  return 1;
}

void OpenFindDialog(EditorRecord* r, bool replace) {
  // One dialog at a time serves both find and replace. The handle is cleared in FindReplaceRequest
  // when the dialog reports its end.
  if (r->find_dialog) return;
  // The request structure is used again for the next dialog, so the termination flag left by the
  // last one must go.
  r->find_request.Flags &= ~static_cast<DWORD>(FR_DIALOGTERM);
  if (r->sel_state == 2 && NormalizeSelection(r)) {
    int32_t line = r->sel_start_line;
    int chars = Chars(r, line);
    int from = std::clamp<int>(r->sel_start_column, 0, chars);
    // Only the part of the selection on its first line is offered as search text; a selection
    // reaching further down is cut at that line's end.
    int to = r->sel_end_line == line ? std::clamp<int>(r->sel_end_column, from, chars) : chars;
    int n = std::min(to - from, 38);
    std::memcpy(r->find_text, r->line_text[line] + from, static_cast<size_t>(std::max(n, 0)));
    r->find_text[std::max(n, 0)] = 0;
    // The caret goes to the start of the selection, so a search forward begins with the selected
    // text itself.
    r->current_line = line;
    r->caret_column = static_cast<int16_t>(from);
  }
  // The dialog is modeless: the call returns at once and the user's choices arrive later in
  // FindReplaceRequest. The structure must outlive the dialog, which is why it is part of the
  // record.
  r->find_dialog = replace ? ReplaceText(&r->find_request) : FindText(&r->find_request);
}

void FindNext(EditorRecord* r) {
  if (!r->find_text[0]) {
    OpenFindDialog(r, false);
    return;
  }
  if (SearchText(r, pattern_of(r).c_str(), 'F', true)) {
    // A forward search includes the caret column, so without this step the next call would find
    // the same match again.
    if (r->caret_column < r->max_columns - 1) r->caret_column += 1;
    return;
  }
  not_found(r);
  if (r->caret_column > 0) r->caret_column -= 1;
  focus_dialog(r);
}

void FindPrevious(EditorRecord* r) {
  if (!r->find_text[0]) {
    OpenFindDialog(r, false);
    return;
  }
  // A backward match may end on the caret column. With the last match at column 10, the step to 9
  // keeps the next one from overlapping its first character.
  if (r->caret_column > 0) r->caret_column -= 1;
  if (SearchText(r, pattern_of(r).c_str(), 'B', true)) return;
  not_found(r);
  r->caret_column += 1;
  focus_dialog(r);
}

// Works in two strokes: without a match under the selection it only finds and selects the next
// one, and the following call replaces it. Both return 1; 0 means that no match was left.
int ReplaceOnce(EditorRecord* r) {
  if (!r->find_text[0]) return 0;
  const std::string pattern = pattern_of(r);
  const int f = static_cast<int>(pattern.size());
  // The selection is replaced only when it is the match the last search left at the caret.
  bool on_match = false;
  if (r->sel_state && NormalizeSelection(r)) {
    int32_t line = r->current_line;
    // The selection must cover the match exactly and start at the caret. The text is compared as
    // well, because the search text may have changed since the selection was made.
    if (line >= 0 && line < r->line_count && r->sel_start_line == line && r->sel_end_line == line &&
        r->sel_start_column == r->caret_column && r->sel_end_column == r->caret_column + f &&
        r->caret_column + f <= Chars(r, line)) {
      on_match = line_for_search(r, line).compare(static_cast<size_t>(r->caret_column), static_cast<size_t>(f),
                                                  pattern) == 0;
    }
  }
  if (!on_match) {
    r->sel_state = 0;
    if (SearchText(r, pattern.c_str(), 'F', true) && NormalizeSelection(r)) return 1;
    // A Replace All clears replace_once after its first success, so running out of matches then
    // ends quietly.
    if (r->replace_once) not_found(r);
    return 0;
  }
  int32_t line = r->current_line;
  int col = r->caret_column;
  const char* t = r->line_text[line];
  // The replacement is made in the stored text and not in the lowered copy, so the rest of the
  // line keeps its case.
  std::string text(t ? t : "", static_cast<size_t>(Chars(r, line)));
  text.replace(static_cast<size_t>(col), static_cast<size_t>(f), r->replace_text);
  int rlen = static_cast<int>(std::strlen(r->replace_text));
  // Read before the line is stored, since SetLine overwrites the flag, and it may have to move to
  // the last of several lines.
  bool paragraph_end = ParaEnd(r, line);
  store_long_line(r, line, text, paragraph_end);
  int caret = col + rlen;
  // Follows the caret into the lines the text was spread over. With a maximum of 10, a match at
  // column 8 and 5 new characters, 13 becomes column 3 of the next line. A line that is not full
  // or ends a paragraph stops the walk.
  while (caret >= r->max_columns && line < LastLine(r) && !ParaEnd(r, line) &&
         Chars(r, line) == r->max_columns) {
    caret -= r->max_columns;
    ++line;
  }
  r->current_line = line;
  r->caret_column = static_cast<int16_t>(std::min(caret, r->max_columns - 1));
  // SetLine does not count a change that keeps the length, so the replacement is counted here.
  ++r->modified;
  r->sel_state = 0;
  // Selects the next match at once, ready for the next call to replace. SearchText redraws only on
  // a hit, so a miss needs its own refresh to show the new text.
  if (!SearchText(r, pattern.c_str(), 'F', true)) {
    r->sel_state = 0;
    r->paint_mode = 3;
    EditorRefresh(r);
  }
  return 1;
}

void FindReplaceRequest(EditorRecord* r, const FINDREPLACE* fr) {
  if (fr->Flags & FR_DIALOGTERM) {
    r->find_dialog = nullptr;
    SetFocus(r->window);
    return;
  }
  // Taken over for each request, as the user can change the box while the dialog stays open. The
  // whole-word flag is read by SearchText from the request itself.
  r->match_case = (fr->Flags & FR_MATCHCASE) ? 1 : 0;
  HWND window = r->window;
  if (fr->Flags & FR_FINDNEXT) {
    if (fr->Flags & FR_DOWN) FindNext(r);
    else FindPrevious(r);
  } else if (fr->Flags & FR_REPLACE) {
    r->replace_once = 1;
    ReplaceOnce(r);
  } else if (fr->Flags & FR_REPLACEALL) {
    r->replace_once = 1;
    // The first call still has replace_once set, so a text that does not occur at all is reported.
    if (ReplaceOnce(r) == 1) {
      r->replace_once = 0;
      // The window is checked before each round, because the record must not be touched once it no
      // longer belongs to the window.
      while (RecordOf(window) == r && ReplaceOnce(r) == 1) {
      }
    }
  }
}

void JumpToLine(EditorRecord* r) {
  HWND window = r->window;
  int n = DialogBoxParam(library_instance(), "JumpParam", window, JUMPPARAM, 0);
  // The modal dialog ran its own message loop, in which the window may have been destroyed, so r
  // is not used until this test has passed.
  if (RecordOf(window) != r) return;
  // Cancel gives -1, and a negative number typed in is treated the same way; 0 goes to the first
  // line.
  if (n >= 0) GoToLine(r, std::max(n, 1));
  SetFocus(window);
  PlaceCaret(r);
}

}  // namespace qvtextedit

using namespace qvtextedit;

namespace {
EditorRecord* dialog_record(HWND dialog) {
  return reinterpret_cast<EditorRecord*>(GetWindowLongPtr(dialog, DWL_USER));
}
void keep_record(HWND dialog, LPARAM lparam) {
  // The parameter points to a variable that holds the record pointer, not to the record, hence the
  // second step. Without one, null is kept and the handlers test for it.
  EditorRecord* r = lparam ? *reinterpret_cast<EditorRecord* const*>(lparam) : nullptr;
  SetWindowLongPtr(dialog, DWL_USER, reinterpret_cast<LONG_PTR>(r));
}
}  // namespace

QV_CAPI BOOL JUMPPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM) {
  switch (msg) {
    case WM_INITDIALOG:
      SetFocus(GetDlgItem(dialog, 778));
      // FALSE tells the dialog manager that the focus has been set here; TRUE would let it choose
      // the control.
      return FALSE;
    case WM_COMMAND:
      if (LOWORD(wparam) == IDOK) {
        BOOL valid = FALSE;
        int n = static_cast<int>(GetDlgItemInt(dialog, 778, &valid, TRUE));
        // An empty or non-numeric entry keeps the dialog open for another try.
        if (!valid) {
          MessageBox(dialog, "Must Enter a Valid Number", nullptr, MB_OK | MB_TASKMODAL);
          SetFocus(GetDlgItem(dialog, 778));
        } else {
          EndDialog(dialog, n);
        }
        return TRUE;
      }
      if (LOWORD(wparam) == IDCANCEL) {
        EndDialog(dialog, -1);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

QV_CAPI BOOL SEARCHPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    keep_record(dialog, lparam);
    EditorRecord* r = dialog_record(dialog);
    if (!r) return TRUE;
    SetDlgItemText(dialog, 750, r->find_text);
    r->match_case = 1;
    CheckDlgButton(dialog, 751, 1);
    // The letters stored in search_option are origins of SearchText; the preset 'E' starts at the
    // top of the text.
    r->search_option = 'E';
    CheckDlgButton(dialog, 752, 1);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  EditorRecord* r = dialog_record(dialog);
  if (LOWORD(wparam) == IDOK && r) {
    // The limit of 40 includes the closing zero, so 39 characters can be entered.
    GetDlgItemText(dialog, 750, r->find_text, 40);
    r->match_case = IsDlgButtonChecked(dialog, 751) ? 1 : 0;
    r->search_option = IsDlgButtonChecked(dialog, 752) ? 'E' : IsDlgButtonChecked(dialog, 753) ? 'F' : 'B';
    EndDialog(dialog, 1);
    return TRUE;
  }
  // OK without a record ends like Cancel, with 0, so the host does not read settings that were not
  // stored.
  if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == IDOK) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

QV_CAPI BOOL REPLACEPARAM(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_INITDIALOG) {
    keep_record(dialog, lparam);
    EditorRecord* r = dialog_record(dialog);
    if (!r) return TRUE;
    SetDlgItemText(dialog, 755, r->replace_dialog_text);
    SetDlgItemText(dialog, 756, r->replace_text);
    r->replace_once = 0;
    CheckDlgButton(dialog, 757, 0);
    // The block option is preset only when a selection in state 1 or 2 exists, the same condition
    // that OK checks below.
    r->replace_value = (r->sel_state == 1 || r->sel_state == 2) ? 1 : 0;
    CheckDlgButton(dialog, 759, r->replace_value);
    CheckDlgButton(dialog, 758, !r->replace_value);
    return TRUE;
  }
  if (msg != WM_COMMAND) return FALSE;
  EditorRecord* r = dialog_record(dialog);
  if (LOWORD(wparam) == IDOK && r) {
    GetDlgItemText(dialog, 755, r->replace_dialog_text, 40);
    GetDlgItemText(dialog, 756, r->replace_text, 40);
    r->replace_once = IsDlgButtonChecked(dialog, 757) ? 1 : 0;
    r->replace_value = IsDlgButtonChecked(dialog, 759) ? 1 : 0;
    if (r->replace_value && r->sel_state != 1 && r->sel_state != 2) {
      MessageBox(dialog, "Block option valid with a Character or Line Highlighted Block only!", nullptr,
                 MB_OK | MB_TASKMODAL);
      SetFocus(GetDlgItem(dialog, 759));
      // The dialog stays open so the user can clear the block option; the texts read above are
      // already stored.
      return TRUE;
    }
    EndDialog(dialog, 1);
    return TRUE;
  }
  if (LOWORD(wparam) == IDCANCEL || LOWORD(wparam) == IDOK) {
    EndDialog(dialog, 0);
    return TRUE;
  }
  return FALSE;
}

namespace qvtextedit::testing {
void find_previous(HWND hwnd) { FindPrevious(RecordOf(hwnd)); }
int replace_once(HWND hwnd) { return ReplaceOnce(RecordOf(hwnd)); }
}  // namespace qvtextedit::testing
