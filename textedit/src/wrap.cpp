// Edits that change the line structure: splitting the current line (Enter), joining the next
// line to it, inserting a whole text at the caret, and breaking a gathered paragraph into
// display rows for word wrap.
#include "editor.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace qvtextedit {

int SplitLine(EditorRecord* r, int indent) {
  if (!GrowLineArrays(r, r->line_count + 1)) {
    Box(r, "Max Line Exceeded!", nullptr, MB_OK | MB_TASKMODAL);
    return 0;
  }
  ++r->modified;
  int32_t cur = r->current_line;
  uint8_t old_end = r->line_end[cur];
  ShiftLineSlots(r, cur, 1, 'A');
  if (r->sel_start_line > cur) ++r->sel_start_line;
  if (r->sel_end_line > cur) ++r->sel_end_line;
  int chars = Chars(r, cur);
  int col = r->caret_column;
  if (col < chars) {
    int tail = chars - col;
    if (indent + tail >= r->max_columns) indent = 0;
    std::string moved(static_cast<size_t>(indent), ' ');
    moved.append(r->line_text[cur] + col, static_cast<size_t>(tail));
    SetLine(r, cur + 1, moved.data(), static_cast<int>(moved.size()), old_end != 0);
    LineAlloc(r, cur, chars, col);
  } else {
    r->line_end[cur + 1] = old_end;
  }
  r->line_end[cur] = 1;  // the user ended this line
  r->caret_column = 0;
  if (Chars(r, cur + 1) == 0) {
    int32_t l = cur;
    while (l > 0 && Chars(r, l) == 0) --l;
    int n = 0;
    while (n < Chars(r, l) && r->line_text[l][n] == ' ') ++n;
    r->caret_column = static_cast<int16_t>(n);
  }
  r->current_line = cur + 1;
  r->caret_row += 1;
  if (r->caret_row >= r->visible_rows) {
    r->caret_row = r->visible_rows - 1;
    r->paint_mode = 3;
  } else {
    r->paint_mode = 5;
  }
  r->first_visible_line = std::max<int32_t>(r->current_line - r->caret_row, 0);
  EditorRefresh(r);
  return 1;
}

void JoinLine(EditorRecord* r) {
  int32_t cur = r->current_line;
  if (cur >= LastLine(r)) return;
  int a = Chars(r, cur), b = Chars(r, cur + 1);
  if (a + b > r->max_columns) {
    Box(r, "Line Too Long! Can Not Join.", nullptr, MB_OK | MB_TASKMODAL);
    return;
  }
  ++r->modified;
  int skip = 0;
  while (skip < b && r->line_text[cur + 1][skip] == ' ') ++skip;
  if (b - skip > 0) {
    LineAlloc(r, cur, a, a + b - skip);
    std::memcpy(r->line_text[cur] + a, r->line_text[cur + 1] + skip, static_cast<size_t>(b - skip));
  }
  r->line_end[cur] = r->line_end[cur + 1];
  int16_t col = r->caret_column;
  int32_t first = r->first_visible_line;
  r->current_line = cur + 1;
  r->caret_row = std::min<int32_t>(r->caret_row + 1, r->visible_rows - 1);
  uint8_t end = r->line_end[cur];
  DeleteLine(r);
  r->line_end[cur] = end;
  r->current_line = cur;
  r->caret_column = col;
  r->first_visible_line = first;
  r->caret_row = cur - first;
  r->paint_mode = 3;
  EditorRefresh(r);
}

void NextTextPiece(TextScan* s) {
  s->count = 0;
  s->end_of_text = false;
  s->line_end = false;
  s->mark_found = false;
  s->paragraph_end = false;
  if (s->position < 0) s->position = 0;
  const char* p = s->source;
  int32_t pos = s->position;
  int count = 0;
  for (;;) {
    char c = p[pos];
    if (c == 0) {
      s->position = pos;
      s->count = count;
      s->end_of_text = true;
      return;
    }
    ++pos;
    if (c == '\n') {
      if (p[pos] == '\r') ++pos;
      s->line_end = s->paragraph_end = true;
      break;
    }
    if (c == '\r') {
      if (p[pos] == '\n') {
        ++pos;
        if (p[pos] == '\n') ++pos;
      }
      s->line_end = s->paragraph_end = true;
      break;
    }
    if (++count >= s->max_count) {
      s->line_end = true;
      // A break right behind a full piece ends this piece's line, not an extra empty one.
      char n = p[pos];
      if (n == '\r' || n == '\n') {
        TextScan rest = *s;
        rest.position = pos;
        NextTextPiece(&rest);
        pos = rest.position;
        s->paragraph_end = true;
      }
      break;
    }
  }
  s->position = pos;
  s->count = count;
}

namespace {
struct NewLine {
  std::string text;
  bool paragraph_end;
};

void push_split(std::vector<NewLine>* out, std::string text, bool paragraph_end, int max) {
  size_t m = static_cast<size_t>(max);
  while (text.size() > m) {
    out->push_back(NewLine{text.substr(0, m), false});
    text.erase(0, m);
  }
  out->push_back(NewLine{std::move(text), paragraph_end});
}
}  // namespace

void InsertText(EditorRecord* r, const char* text) {
  if (!text) return;
  int32_t cur = std::clamp(r->current_line, 0, LastLine(r));
  r->current_line = cur;
  int chars = Chars(r, cur);
  int col = std::max<int>(r->caret_column, 0);
  std::string head(r->line_text[cur] ? r->line_text[cur] : "", static_cast<size_t>(std::min(col, chars)));
  if (col > chars) head.append(static_cast<size_t>(col - chars), ' ');  // the caret stood right of the text
  std::string tail(chars > col ? r->line_text[cur] + col : "", static_cast<size_t>(std::max(chars - col, 0)));
  bool tail_end = ParaEnd(r, cur);
  std::string original(r->line_text[cur] ? r->line_text[cur] : "", static_cast<size_t>(chars));

  std::vector<NewLine> lines;
  std::string current = std::move(head);
  TextScan scan{text, 0, 0, false, false, r->max_columns, false, false};
  for (;;) {
    int32_t from = scan.position;
    NextTextPiece(&scan);
    current.append(text + from, static_cast<size_t>(scan.count));
    if (scan.count > 0 || scan.line_end) ++r->modified;
    if (scan.line_end) {
      push_split(&lines, std::move(current), scan.paragraph_end, r->max_columns);
      current.clear();
    }
    if (scan.end_of_text) break;
  }
  // The caret ends behind the inserted text, before the old tail of the line.
  int32_t caret_line = static_cast<int32_t>(lines.size());
  int caret_col = static_cast<int>(current.size());
  caret_line += caret_col / r->max_columns;
  caret_col %= r->max_columns;
  current += tail;
  push_split(&lines, std::move(current), tail_end, r->max_columns);

  int32_t extra = static_cast<int32_t>(lines.size()) - 1;
  int32_t room = extra;
  if (extra > 0) {
    int32_t before = r->line_count;
    ShiftLines(r, cur + 1, extra);
    room = r->line_count - before;
    if (room < extra) {
      Box(r, "Max lines exceeded..Copy NOT complete.", "Block Size Error",
          MB_OK | MB_TASKMODAL | MB_ICONEXCLAMATION);
      SetFocus(r->window);
      // Keep what fits of the inserted text and, always, the old tail of the line.
      std::vector<NewLine> kept(lines.begin(), lines.begin() + std::max<int32_t>(room, 0));
      if (kept.empty()) kept.push_back(NewLine{original, tail_end});
      else kept.push_back(NewLine{tail, tail_end});
      lines.swap(kept);
      caret_line = static_cast<int32_t>(lines.size()) - 1;
      caret_col = lines.size() == 1 ? col : 0;
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    int32_t line = cur + static_cast<int32_t>(i);
    SetLine(r, line, lines[i].text.data(), static_cast<int>(lines[i].text.size()), lines[i].paragraph_end);
  }
  r->current_line = cur + caret_line;
  r->caret_column = static_cast<int16_t>(caret_col);
  r->current_line = std::min(r->current_line, LastLine(r));
}

int WrapParagraph(EditorRecord* r, int32_t first) {
  const int width = WrapWidth(r);
  const auto* buf = reinterpret_cast<const unsigned char*>(r->wrap_buffer);
  const int32_t n = r->gathered_length;
  const bool ends = r->gathered_paragraph_end != 0;
  const int32_t max_columns = r->max_columns;
  // Advances from the cached widths, in locals: the loop below reads nothing else.
  int adv_of[256];
  for (int c = 0; c < 256; ++c) adv_of[c] = r->char_width[c] - r->overhang;
  struct Row {
    int32_t start, end;
    bool mark;
  };
  static thread_local std::vector<Row> rows;
  rows.clear();
  int32_t start = 0;
  bool mark_done = !ends;
  while (start < n || !mark_done) {
    int x = 0;
    int32_t brk = -1;
    int32_t i = start;
    int32_t end = -1;
    const int32_t limit = std::min<int32_t>(n, start + max_columns);
    while (i < n) {
      unsigned char c = buf[i];
      int adv = c == '\t' ? TabAdvance(r, x) : adv_of[c];
      if (x + adv > width || i >= limit) {
        if (brk > start) end = brk;
        else end = std::max(i, start + 1);
        break;
      }
      x += adv;
      ++i;
      if (c == ' ' || c == '\t') brk = i;
    }
    if (end < 0) {
      // The buffer is used up: the paragraph end goes on this row unless the row is full.
      end = n;
      if (!mark_done && n - start < r->max_columns) {
        rows.push_back(Row{start, end, true});
        mark_done = true;
        start = end;
        continue;
      }
      if (start == n && !mark_done) {
        rows.push_back(Row{start, end, true});
        mark_done = true;
        continue;
      }
    }
    rows.push_back(Row{start, end, false});
    start = end;
  }
  int32_t gathered_lines = r->gather_end_line - first + 1;
  int32_t need = static_cast<int32_t>(rows.size()) - gathered_lines;
  if (need > 0) {
    r->reflow_shifted = 1;
    int32_t before = r->line_count;
    ShiftLines(r, r->gather_end_line + 1, need);
    if (r->line_count - before < need) {
      // Give back what was added: the paragraph keeps its old rows.
      if (r->line_count > before) ShiftLines(r, r->gather_end_line + 1, -(r->line_count - before));
      Box(r, "Max lines exceeded", nullptr, MB_OK | MB_TASKMODAL);
      r->wrap_output_line = r->gather_end_line;
      return 1;
    }
  }
  for (size_t k = 0; k < rows.size(); ++k) {
    int32_t line = first + static_cast<int32_t>(k);
    const Row& row = rows[k];
    int len = static_cast<int>(row.end - row.start);
    bool same = Chars(r, line) == len && ParaEnd(r, line) == row.mark &&
                (len == 0 || std::memcmp(r->line_text[line], buf + row.start, static_cast<size_t>(len)) == 0);
    if (!same) {
      SetLine(r, line, r->wrap_buffer + row.start, len, row.mark);
      r->reflow_changed_last = std::max(r->reflow_changed_last, line);
    }
  }
  r->wrap_output_line = first + static_cast<int32_t>(rows.size()) - 1;
  return 1;
}

}  // namespace qvtextedit
