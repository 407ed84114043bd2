// The dialog template reader behind DLGCATEGORY: every field is read through one bounded
// cursor, so a template that lies about its counts or leaves a text unterminated fails
// instead of reading past the resource.
#include "dialog_template_reader.h"

#include <cstdio>

namespace {

class Cursor {
 public:
  Cursor(const uint8_t* p, size_t n) : p_(p), n_(n) {}
  bool ok() const { return ok_; }
  size_t pos() const { return pos_; }
  const uint8_t* here() const { return p_ + pos_; }
  bool need(size_t k) {
    if (!ok_ || n_ - pos_ < k) ok_ = false;
    return ok_;
  }
  uint8_t byte() { return need(1) ? p_[pos_++] : 0; }
  WORD word() {
    if (!need(2)) return 0;
    WORD v = static_cast<WORD>(p_[pos_] | p_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  DWORD dword() {
    DWORD lo = word();
    return lo | static_cast<DWORD>(word()) << 16;
  }
  // A NUL-terminated text; at most keep characters are kept, the rest skipped.
  std::string text(size_t keep) {
    std::string s;
    while (true) {
      uint8_t c = byte();
      if (!ok_ || c == 0) break;
      if (s.size() < keep) s.push_back(static_cast<char>(c));
    }
    return s;
  }
  void skip(size_t k) {
    if (need(k)) pos_ += k;
  }

 private:
  const uint8_t* p_;
  size_t n_;
  size_t pos_ = 0;
  bool ok_ = true;
};

// The menu, class or caption field of the header: an id after 0xFF, or a text.
void skip_name_or_id(Cursor& c) {
  if (c.need(1) && *c.here() == 0xFF) {
    c.skip(3);
  } else {
    c.text(0);
  }
}

bool read_control(Cursor& c, DlgTemplateControl& e) {
  static const char* const kPredefined[] = {"Button", "Edit", "Static", "Listbox", "Scrollbar",
                                            "Combobox"};
  e.offset = c.pos();
  e.x = static_cast<int16_t>(c.word());
  e.y = static_cast<int16_t>(c.word());
  e.cx = static_cast<int16_t>(c.word());
  e.cy = static_cast<int16_t>(c.word());
  e.id = c.word();
  e.style = c.dword();
  if (c.need(1) && (*c.here() & 0x80)) {
    unsigned kind = c.byte() & 0x0F;
    if (kind >= sizeof kPredefined / sizeof kPredefined[0]) return false;
    e.class_name = kPredefined[kind];
  } else {
    e.class_name = c.text(79);
  }
  if (c.need(1) && *c.here() == 0xFF) {
    c.byte();
    char number[16];
    std::snprintf(number, sizeof number, "#%d", static_cast<int>(c.word()));
    e.text = number;
  } else {
    e.text = c.text(255);
  }
  e.data_size = c.byte();
  e.data = e.data_size && c.need(e.data_size) ? c.here() : nullptr;
  c.skip(e.data_size);
  return c.ok();
}

}  // namespace

bool read_dialog_template(const uint8_t* data, size_t size, DlgTemplate& out) {
  if (!data) return false;
  Cursor c(data, size);
  out = DlgTemplate{};
  out.style = c.dword();
  out.count = c.byte();
  c.skip(8);  // x, y, cx, cy
  skip_name_or_id(c);  // menu
  c.text(0);           // class
  out.caption = c.text(255);
  if (out.style & 0x40) {
    c.word();
    c.text(0);
  }
  if (!c.ok()) return false;
  out.first_control = c.pos();
  out.controls.resize(static_cast<size_t>(out.count));
  for (DlgTemplateControl& e : out.controls)
    if (!read_control(c, e)) return false;
  return true;
}
