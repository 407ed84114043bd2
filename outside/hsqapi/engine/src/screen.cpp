#include "hsqterm/screen.h"

#include <vterm.h>

#include <algorithm>

namespace hsqterm {

Screen::Screen(int rows, int columns)
    : rows_(std::clamp(rows, 1, 255)), columns_(std::clamp(columns, 1, 255)), vt_(vterm_new(rows_, columns_)) {
  vterm_set_utf8(vt_, 0);
  vterm_output_set_callback(vt_, &Screen::on_output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
  // libvterm loops for ever on a repeat request (CSI b) that comes before any character was ever
  // printed, which a host may send first; a blank printed at the home position and taken back
  // gives it a character to repeat and leaves the screen as it was.
  static const char kFirstCharacter[] = " \r";
  vterm_input_write(vt_, kFirstCharacter, sizeof kFirstCharacter - 1);
}

Screen::~Screen() { vterm_free(vt_); }

void Screen::on_output(const char* s, size_t len, void* user) { static_cast<Screen*>(user)->outgoing_.append(s, len); }

void Screen::feed(const char* data, size_t length) {
  if (length) vterm_input_write(vt_, data, length);
}

int Screen::cursor_row() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return std::clamp(p.row, 0, rows_ - 1);
}

int Screen::cursor_column() const {
  VTermPos p;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
  return std::clamp(p.col, 0, columns_ - 1);
}

Cell Screen::cell(int row, int column) const {
  Cell c;
  VTermScreenCell v;
  if (row < 0 || row >= rows_ || column < 0 || column >= columns_ ||
      !vterm_screen_get_cell(screen_, VTermPos{row, column}, &v))
    return c;
  const uint32_t ch = v.chars[0];
  c.ch = ch == 0 ? ' ' : ch < 256 ? static_cast<char>(ch) : '?';
  VTermColor fg = v.fg, bg = v.bg;
  vterm_screen_convert_color_to_rgb(screen_, &fg);
  vterm_screen_convert_color_to_rgb(screen_, &bg);
  uint32_t f = (uint32_t{fg.rgb.red} << 16) | (uint32_t{fg.rgb.green} << 8) | fg.rgb.blue;
  uint32_t b = (uint32_t{bg.rgb.red} << 16) | (uint32_t{bg.rgb.green} << 8) | bg.rgb.blue;
  if (v.attrs.reverse) std::swap(f, b);
  c.foreground = f;
  c.background = b;
  c.bold = v.attrs.bold;
  c.underline = v.attrs.underline != 0;
  return c;
}

std::string Screen::text(long from, long count) const {
  std::string out;
  const long total = static_cast<long>(rows_) * columns_;
  if (from < 0 || count <= 0 || from >= total) return out;
  count = std::min(count, total - from);
  out.reserve(static_cast<size_t>(count));
  for (long i = from; i < from + count; ++i) out.push_back(cell(static_cast<int>(i / columns_), static_cast<int>(i % columns_)).ch);
  return out;
}

void Screen::press(const KeyStroke& k) {
  static const VTermKey kKeys[] = {
      VTERM_KEY_NONE,  VTERM_KEY_ENTER, VTERM_KEY_TAB,    VTERM_KEY_TAB,   VTERM_KEY_BACKSPACE, VTERM_KEY_DEL,
      VTERM_KEY_INS,   VTERM_KEY_UP,    VTERM_KEY_DOWN,   VTERM_KEY_LEFT,  VTERM_KEY_RIGHT,     VTERM_KEY_HOME,
      VTERM_KEY_END,   VTERM_KEY_PAGEUP, VTERM_KEY_PAGEDOWN, VTERM_KEY_ESCAPE,
  };
  switch (k.key) {
    case Key::kText:
      outgoing_.push_back(k.text);  // typed bytes pass unchanged (libvterm would re-encode 8-bit ones)
      break;
    case Key::kBackTab:
      vterm_keyboard_key(vt_, VTERM_KEY_TAB, VTERM_MOD_SHIFT);
      break;
    case Key::kFunction:
      vterm_keyboard_key(vt_, static_cast<VTermKey>(VTERM_KEY_FUNCTION(k.function)), VTERM_MOD_NONE);
      break;
    default:
      vterm_keyboard_key(vt_, kKeys[static_cast<int>(k.key)], VTERM_MOD_NONE);
      break;
  }
}

std::string Screen::take_outgoing() {
  std::string s;
  s.swap(outgoing_);
  return s;
}

}  // namespace hsqterm
