// The dialog template reader behind DLGCATEGORY: every field is read through one bounded
// cursor, so a template that lies about its counts or leaves a text unterminated fails
// instead of reading past the resource.
#include "dialog_template_reader.h"

#include <platform/dialog_template.h>

#include <cstdio>

namespace {

// The layer's bounded template reader, with the two steps this reader needs besides: skipping
// bytes, and a text kept to a length.
class Cursor : public platform::dialog_template::detail::Reader {
 public:
  Cursor(const uint8_t* data, size_t n) : Reader{data, n} {}
  const uint8_t* here() const { return p + pos; }
  void skip(size_t k) {
    if (need(k)) pos += k;
  }
  std::string text(size_t keep) {
    std::string s = string();
    if (s.size() > keep) s.resize(keep);
    return s;
  }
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
  e.offset = c.pos;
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
  return c.ok;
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
  if (!c.ok) return false;
  out.first_control = c.pos;
  out.controls.resize(static_cast<size_t>(out.count));
  for (DlgTemplateControl& e : out.controls)
    if (!read_control(c, e)) return false;
  return true;
}
