// A VT100-family screen on libvterm: fed with terminal bytes, it keeps the cells, their
// colours and the cursor, and turns key strokes into the bytes the terminal sends. Answers the
// terminal owes the host (cursor reports, device attributes) collect in the outgoing text.
#pragma once

#include "hsqterm/keys.h"

#include <cstdint>
#include <memory>
#include <string>

struct VTerm;
struct VTermScreen;

namespace hsqterm {

struct Cell {
  char ch = ' ';  // the character as a byte (Latin-1; others as '?')
  uint32_t foreground = 0xC0C0C0, background = 0;  // 0xRRGGBB, reverse already applied
  bool bold = false, underline = false;
};

class Screen {
 public:
  Screen(int rows, int columns);
  ~Screen();
  Screen(const Screen&) = delete;
  Screen& operator=(const Screen&) = delete;

  void feed(const char* data, size_t length);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  // Zero-based cursor.
  int cursor_row() const;
  int cursor_column() const;
  Cell cell(int row, int column) const;
  // count characters from zero-based cell index from (row * columns + column), stopping at the
  // screen's end.
  std::string text(long from, long count) const;
  // The bytes the terminal sends for the strokes (through libvterm's keyboard, so the cursor
  // keys follow the host's cursor-key mode); appended to the outgoing text.
  void press(const KeyStroke& k);
  // Takes what the terminal has to send (answers and pressed keys).
  std::string take_outgoing();

 private:
  static void on_output(const char* s, size_t len, void* user);
  int rows_, columns_;
  VTerm* vt_;
  VTermScreen* screen_;
  std::string outgoing_;
};

}  // namespace hsqterm
