// The line store: one heap block per line behind a table of text pointers, a table of 16-bit
// lengths and a table of paragraph-end flags, and the primitives every edit is built from.
#include "editor.h"

#include <algorithm>
#include <cstring>

namespace qvtextedit {

// old_length must be the line's present length, as it decides between allocating, resizing and
// freeing. An empty line owns no block and has a null pointer. The call counts as a modification
// even when the length stays the same.
void LineAlloc(EditorRecord* r, int32_t line, int old_length, int new_length) {
  ++r->modified;
  char*& text = r->line_text[line];
  if (old_length == 0 && new_length == 0) {
    text = nullptr;
    r->line_length[line] = 0;
    return;
  }
  if (old_length == new_length) {
    r->line_length[line] = static_cast<uint16_t>(new_length);
    return;
  }
  if (new_length == 0) {
    sFree(text);
    text = nullptr;
    r->line_length[line] = 0;
    return;
  }
  if (old_length == 0 || !text) {
    char* p = sAlloc(static_cast<uint32_t>(new_length) + 1);
    if (!p) FatalError(r, "RAN OUT OF MEMORY (LineAlloc a)", 41);
    text = p;
  } else {
    // The result goes to a separate variable first: when realloc fails the old block stays valid,
    // and the slot still describes it with its old length as FatalError unwinds.
    char* p = sReAlloc(text, static_cast<uint32_t>(new_length) + 1);
    if (!p) FatalError(r, "RAN OUT OF MEMORY (LineAlloc)", 40);
    text = p;
  }
  r->line_length[line] = static_cast<uint16_t>(new_length);
  text[new_length] = 0;
}

// Forgets the block without freeing it, so it is meant for slots whose block has been freed or now
// belongs to another slot.
void ClearLineSlot(EditorRecord* r, int32_t line) {
  r->line_text[line] = nullptr;
  r->line_length[line] = 0;
  r->line_end[line] = 0;
}

void LineGap(EditorRecord* r, int32_t line, int column, int count, char mode) {
  int length = r->line_length[line];
  if (mode == 'A' || mode == 'B') {
    if (count <= 0) return;
    // 'A' opens the gap behind the column and 'B' in front of it. In a line of 5, 'A' at column 2
    // with count 3 moves the two characters from column 3 to column 6. The gap holds leftover
    // bytes until the caller fills it.
    int from = mode == 'A' ? column + 1 : column;
    from = std::clamp(from, 0, length);
    LineAlloc(r, line, length, length + count);
    char* t = r->line_text[line];
    std::memmove(t + from + count, t + from, static_cast<size_t>(length - from));
    return;
  }
  if (length < count || count <= 0) return;
  if (column < 0) column = 0;
  if (column + count > length) return;  // the range must lie inside the line
  char* t = r->line_text[line];
  // The tail moves before the block shrinks, since shrinking first would cut it off. Opening a gap
  // works the other way round, because the room must exist first.
  std::memmove(t + column, t + column + count, static_cast<size_t>(length - column - count));
  LineAlloc(r, line, length, length - count);
}

void DeleteColumns(EditorRecord* r, int32_t line, int column, int count) {
  int chars = r->line_length[line];
  if (column < 0) column = 0;
  int end = column + count;
  // The paragraph mark is no stored character but counts as the column behind the last one. With 5
  // characters and a mark, deleting 3 from column 3 removes 2 characters and the mark.
  bool takes_mark = LastIsMark(r, line) && end > chars;
  int real = std::min(end, chars) - column;
  if (real > 0) LineGap(r, line, column, real, 'D');
  if (takes_mark) {
    r->line_end[line] = 0;
    // Counted here because LineGap does not run when only the mark is deleted.
    ++r->modified;
  }
}

void SetLine(EditorRecord* r, int32_t line, const char* text, int length, bool paragraph_end) {
  int old = r->line_length[line];
  // A text of equal length reuses the block and does not count as a modification. The source must
  // not lie in the line's own block, which may be moved or freed before the copy.
  if (old != length || length == 0) LineAlloc(r, line, old, length);
  if (length > 0) {
    std::memcpy(r->line_text[line], text, static_cast<size_t>(length));
    r->line_text[line][length] = 0;
  }
  r->line_end[line] = paragraph_end ? 1 : 0;
}

namespace {
// Moves count slots of all three tables from `from` to `to` (memmove keeps overlaps intact).
void move_slots(EditorRecord* r, int32_t to, int32_t from, int32_t count) {
  if (count <= 0 || to == from) return;
  // The vacated slots keep their old pointers, so callers clear them afterwards; otherwise two
  // slots would own the same block.
  std::memmove(r->line_text + to, r->line_text + from, static_cast<size_t>(count) * sizeof(char*));
  std::memmove(r->line_length + to, r->line_length + from, static_cast<size_t>(count) * sizeof(uint16_t));
  std::memmove(r->line_end + to, r->line_end + from, static_cast<size_t>(count));
}
}  // namespace

// Moves slots only: it neither frees the texts of removed lines nor grows the tables, so the
// caller must see to both beforehand.
void ShiftLineSlots(EditorRecord* r, int32_t line, int32_t count, char mode) {
  if (count <= 0) return;
  if (mode == 'A' || mode == 'B') {
    int32_t at = mode == 'A' ? line + 1 : line;
    at = std::clamp(at, 0, r->line_count);
    move_slots(r, at + count, at, r->line_count - at);
    for (int32_t i = 0; i < count; ++i) ClearLineSlot(r, at + i);
    r->line_count += count;
    return;
  }
  if (line < 0 || line >= r->line_count) return;
  count = std::min(count, r->line_count - line);
  move_slots(r, line, line + count, r->line_count - line - count);
  r->line_count -= count;
  for (int32_t i = 0; i < count; ++i) ClearLineSlot(r, r->line_count + i);
  // The text keeps at least one line, even if empty, so that index 0 stays valid.
  if (r->line_count <= 0) {
    r->line_count = 1;
    ClearLineSlot(r, 0);
  }
}

int GrowLineArrays(EditorRecord* r, int32_t needed) {
  if (r->line_capacity > needed) return 1;
  // Grows by a quarter, or to just above what is needed: capacity 100 becomes 125 for 110 lines,
  // but 201 for 200.
  int64_t grown = static_cast<int64_t>(r->line_capacity) + r->line_capacity / 4;
  if (grown <= needed) grown = static_cast<int64_t>(needed) + 1;
  if (grown > INT32_MAX / 8) return 0;
  size_t old_slots = static_cast<size_t>(r->line_capacity) + 1;
  size_t new_slots = static_cast<size_t>(grown) + 1;
  auto grow = [&](auto*& table, HGLOBAL& handle) -> bool {
    using T = std::remove_reference_t<decltype(*table)>;
    if (allocation_fails()) return false;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, static_cast<DWORD>(new_slots * sizeof(T)));
    if (!h) return false;
    T* p = static_cast<T*>(GlobalLock(h));
    if (!p) {
      GlobalFree(h);
      return false;
    }
    // The handle and pointer are exchanged only after the copy, so a failure leaves the old table
    // in use. The new slots beyond the copied ones are zero from the allocation.
    std::memcpy(p, table, old_slots * sizeof(T));
    OurFree(handle);
    table = p;
    handle = h;
    return true;
  };
  if (!grow(r->line_text, r->line_text_handle)) return 0;
  if (!grow(r->line_length, r->line_length_handle)) return 0;
  if (!grow(r->line_end, r->line_end_handle)) return 0;
  // Raised only once all three tables have grown. If a later one fails, the earlier ones are
  // merely larger than the capacity says.
  r->line_capacity = static_cast<int32_t>(grown);
  return 1;
}

int ShiftLines(EditorRecord* r, int32_t a, int32_t n) {
  if (n > 0 && !GrowLineArrays(r, r->line_count + n)) {
    // When the tables cannot grow, the request is cut to the slots left, so callers must read
    // line_count to learn how many lines were added.
    n = r->line_capacity - r->line_count;
    if (n < 0) return 0;
  }
  if (n == 0) return 0;
  a = std::clamp(a, 0, r->line_count);
  r->gather_end_line += n;
  if (n < 0) {
    int32_t m = std::min(-n, a);
    for (int32_t i = a - m; i < a; ++i) {
      // Unlike ShiftLineSlots, this frees the removed texts itself.
      if (r->line_length[i] > 0) sFree(r->line_text[i]);
      ClearLineSlot(r, i);
    }
    move_slots(r, a - m, a, r->line_count - a);
    int32_t old = r->line_count;
    r->line_count -= m;
    for (int32_t i = r->line_count; i < old; ++i) ClearLineSlot(r, i);
  } else {
    move_slots(r, a + n, a, r->line_count - a);
    for (int32_t i = 0; i < n; ++i) ClearLineSlot(r, a + i);
    r->line_count += n;
  }
  if (r->line_count <= 0) {
    r->line_count = 1;
    ClearLineSlot(r, 0);
  }
  return 1;
}

int32_t PosToOffset(EditorRecord* r, int32_t line, int column) {
  if (line > LastLine(r)) line = LastLine(r);
  if (line < 0) line = 0;
  // Plain sums over the tables (typing in a long text asks for this at every key).
  int32_t sum = 0;
  const uint16_t* lengths = r->line_length;
  for (int32_t i = 0; i < line; ++i) sum += lengths[i];
  if (r->word_wrap) {
    const uint8_t* ends = r->line_end;
    for (int32_t i = 0; i < line; ++i) sum += ends[i] != 0;
  } else {
    sum += line;
  }
  int len = Len(r, line);
  // When wrapping, the position behind a line's last column has the same offset as the start of
  // the next line, so the column stops one earlier.
  if (column >= len) column = r->word_wrap ? len - 1 : len;
  if (column < 0) column = 0;
  return sum + column;
}

void OffsetToPos(EditorRecord* r, int32_t offset, int32_t* line, int16_t* column) {
  if (offset < 0) offset = 0;
  int32_t rest = offset;
  for (int32_t i = 0; i < r->line_count; ++i) {
    int32_t share = r->word_wrap ? Len(r, i) : Chars(r, i) + 1;
    if (share > rest) {
      *line = i;
      *column = static_cast<int16_t>(std::max<int32_t>(rest, 0));
      return;
    }
    rest -= share;
  }
  *line = LastLine(r);
  int len = Len(r, *line);
  *column = static_cast<int16_t>(std::max(r->word_wrap ? len - 1 : len, 0));
}

int NormalizeSelection(EditorRecord* r) {
  if (r->sel_state == 2) {
    if (r->sel_start_line == r->sel_end_line && r->sel_start_column == r->sel_end_column) {
      r->sel_state = 0;
      return 0;
    }
    // In state 2 each end is one position, so line and column are exchanged together.
    if (r->sel_end_line < r->sel_start_line) {
      std::swap(r->sel_start_line, r->sel_end_line);
      std::swap(r->sel_start_column, r->sel_end_column);
    } else if (r->sel_start_line == r->sel_end_line && r->sel_end_column < r->sel_start_column) {
      std::swap(r->sel_start_column, r->sel_end_column);
    }
  } else {
    // In the other states lines and columns are sorted independently: corners 5, 3 and 2, 9 become
    // 2, 3 and 5, 9.
    if (r->sel_end_line < r->sel_start_line) std::swap(r->sel_start_line, r->sel_end_line);
    if (r->sel_end_column < r->sel_start_column) std::swap(r->sel_start_column, r->sel_end_column);
  }
  r->sel_start_line = std::clamp(r->sel_start_line, 0, LastLine(r));
  r->sel_end_line = std::clamp(r->sel_end_line, 0, LastLine(r));
  // The start must lie on an existing column, while the exclusive end may stand one behind the
  // last. On an empty line both become 0.
  r->sel_start_column = static_cast<int16_t>(
      std::max(0, std::min<int>(r->sel_start_column, Len(r, r->sel_start_line) - 1)));
  r->sel_end_column =
      static_cast<int16_t>(std::max(0, std::min<int>(r->sel_end_column, Len(r, r->sel_end_line))));
  r->extending = 0;
  return 1;
}

}  // namespace qvtextedit
