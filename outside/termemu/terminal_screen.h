// The stand-in emulator's screen: rows x columns of character cells fed with the bytes the host
// sends (printable bytes, CR, LF with scrolling, BS, TAB, and the ANSI sequences that clear the
// screen or a line and place the cursor; others are skipped).
#pragma once

#include <string>

namespace termemu {

class TerminalScreen {
 public:
  TerminalScreen(int rows, int columns);
  void feed(const char* data, size_t length);
  int rows() const { return rows_; }
  int columns() const { return columns_; }
  int cursor_row() const { return row_; }
  int cursor_column() const { return column_; }
  // count cells from the zero-based cell (row * columns + column); cells past the end are NUL.
  std::string cells(long from, long count) const;

 private:
  void put(char c);
  void line_feed();
  void csi(char final_byte);
  int rows_, columns_;
  int row_ = 0, column_ = 0;
  std::string cells_;
  enum class State { kText, kEscape, kCsi } state_ = State::kText;
  std::string params_;
};

}  // namespace termemu
