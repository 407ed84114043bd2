// The filtered edit's input rules on random keystrokes and pastes: the first bytes give the
// accepted classes and the maximum length, then each step types a character, pastes a run of
// bytes or moves the selection. The field's text never passes the maximum length, holds only
// characters of the accepted classes (a minus sign in a number field only first), and the
// number read from it is the one its digits spell.
#include "dialog_rules.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

namespace rules = qvscripthost::rules;

bool of_classes(const std::string& text, uint16_t classes) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    if (ch < 32) return false;
    if (!(rules::class_of(ch, i == 0) & classes)) return false;
  }
  return true;
}

void check_number(const std::string& text) {
  int64_t got = rules::read_number(text.c_str());
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  while (i < text.size() && text[i] == '0') ++i;  // leading zeros add nothing
  size_t digits = 0;
  while (i + digits < text.size() && text[i + digits] >= '0' && text[i + digits] <= '9') ++digits;
  // Up to 18 digits the value is exact; the reader spells it as long as it stays within 2^40
  // and beyond that only promises a number past 2^40.
  const int64_t limit = int64_t(1) << 40;
  int64_t magnitude = got < 0 ? -got : got;
  if (digits <= 18) {
    int64_t want = 0;
    for (size_t k = 0; k < digits; ++k) want = want * 10 + (text[i + k] - '0');
    if (want <= limit ? got != (negative ? -want : want) : magnitude <= limit) std::abort();
  } else if (magnitude <= limit) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint16_t classes = static_cast<uint16_t>(1 + data[0] % 7);
  int max = data[1] % 40;
  std::string text;
  int start = 0, end = 0;
  for (size_t i = 2; i < size; ++i) {
    uint8_t op = data[i];
    int length = static_cast<int>(text.size());
    if (op == 0xFF && i + 2 < size) {
      start = data[++i] % (length + 2);
      end = data[++i] % (length + 2);
      continue;
    }
    int lo = std::min(std::clamp(start, 0, length), std::clamp(end, 0, length));
    int hi = std::max(std::clamp(start, 0, length), std::clamp(end, 0, length));
    if (op == 0xFE && i + 1 < size) {
      ++i;
      size_t n = std::min<size_t>(data[i] % 32, size - i - 1);
      std::string clip(reinterpret_cast<const char*>(data + i + 1), n);
      i += n;
      bool refused = false;
      std::string taken = rules::filter_paste(clip, text, start, end, max, classes, &refused);
      if (taken.size() < clip.size() && !refused) std::abort();
      text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), taken);
      start = end = lo + static_cast<int>(taken.size());
    } else if (rules::accepts_typed(op, text, start, end, max, classes)) {
      if (op == 8) {  // backspace: the selection, else the character before the caret
        if (hi > lo) text.erase(static_cast<size_t>(lo), static_cast<size_t>(hi - lo));
        else if (lo > 0) text.erase(static_cast<size_t>(--lo), 1);
        start = end = lo;
      } else if (op >= 32) {
        text.replace(static_cast<size_t>(lo), static_cast<size_t>(hi - lo), 1, static_cast<char>(op));
        start = end = lo + 1;
      }
    }
    if (static_cast<int>(text.size()) > max) std::abort();
    if (!of_classes(text, classes)) std::abort();
  }
  check_number(text);
  return 0;
}
