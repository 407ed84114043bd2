// The stand-in emulator's screen (see terminal_screen.h).
#include "terminal_screen.h"

#include <algorithm>
#include <cstdlib>

namespace termemu {

TerminalScreen::TerminalScreen(int rows, int columns)
    : rows_(std::max(1, rows)), columns_(std::max(1, columns)), cells_(static_cast<size_t>(rows_ * columns_), ' ') {}

void TerminalScreen::line_feed() {
  if (++row_ < rows_) return;
  row_ = rows_ - 1;
  cells_.erase(0, static_cast<size_t>(columns_));
  cells_.append(static_cast<size_t>(columns_), ' ');
}

void TerminalScreen::put(char c) {
  if (column_ >= columns_) {
    column_ = 0;
    line_feed();
  }
  cells_[static_cast<size_t>(row_ * columns_ + column_)] = c;
  ++column_;
}

void TerminalScreen::csi(char final_byte) {
  int a = 0, b = 0;
  size_t semi = params_.find(';');
  a = std::atoi(params_.substr(0, semi).c_str());
  if (semi != std::string::npos) b = std::atoi(params_.substr(semi + 1).c_str());
  switch (final_byte) {
    case 'H':
    case 'f':
      row_ = std::clamp((a ? a : 1) - 1, 0, rows_ - 1);
      column_ = std::clamp((b ? b : 1) - 1, 0, columns_ - 1);
      break;
    case 'J':
      if (a == 2) std::fill(cells_.begin(), cells_.end(), ' ');
      break;
    case 'K':
      std::fill(cells_.begin() + row_ * columns_ + std::min(column_, columns_), cells_.begin() + (row_ + 1) * columns_, ' ');
      break;
    default:
      break;
  }
}

void TerminalScreen::feed(const char* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const char c = data[i];
    switch (state_) {
      case State::kEscape:
        state_ = c == '[' ? State::kCsi : State::kText;
        params_.clear();
        continue;
      case State::kCsi:
        if ((c >= '0' && c <= '9') || c == ';' || c == '?') {
          if (params_.size() < 32) params_ += c;
        } else {
          csi(c);
          state_ = State::kText;
        }
        continue;
      case State::kText:
        break;
    }
    switch (c) {
      case '\x1b': state_ = State::kEscape; break;
      case '\r': column_ = 0; break;
      case '\n': line_feed(); break;
      case '\b': if (column_ > 0) --column_; break;
      case '\t': column_ = std::min(columns_, (column_ / 8 + 1) * 8); break;
      default:
        if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) put(c);
        break;
    }
  }
}

std::string TerminalScreen::cells(long from, long count) const {
  if (count <= 0) return {};
  std::string out(static_cast<size_t>(count), '\0');
  const long size = static_cast<long>(cells_.size());
  const long first = std::max(from, 0L), last = std::min(from + count, size);
  if (first < last) out.replace(static_cast<size_t>(first - from), static_cast<size_t>(last - first), cells_, static_cast<size_t>(first), static_cast<size_t>(last - first));
  return out;
}

}  // namespace termemu
