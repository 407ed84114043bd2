// Dialog templates in the binary layout of 16-bit Windows, built from a readable table and
// parsed back (header only). A module registers the built bytes as an RT_DIALOG resource, so
// code that finds, locks and reads a template raw sees what it saw on Windows, and the dialog
// manager parses the same bytes.
//
// Layout (little-endian, packed):
//   header: DWORD style, BYTE item count, WORD x, y, cx, cy,
//           menu (0xFF + WORD id, or a NUL-terminated name; "" for none),
//           class name (NUL-terminated; "" for the standard dialog class),
//           caption (NUL-terminated),
//           and when style has DS_SETFONT: WORD point size, face name (NUL-terminated).
//   each item: WORD x, y, cx, cy, WORD id, DWORD style,
//           class (one byte 0x80..0x85 for a predefined class, or a NUL-terminated name),
//           text (0xFF + WORD id, or NUL-terminated), BYTE count of extra bytes, the bytes.
#pragma once

#include <win/dialogs.h>
#include <win/types.h>
#include <win/user.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform::dialog_template {

constexpr DWORD kSetFont = 0x40L;  // DS_SETFONT: the header carries a point size and face name

// The predefined control classes, written as one byte.
constexpr BYTE kButton = 0x80;
constexpr BYTE kEdit = 0x81;
constexpr BYTE kStatic = 0x82;
constexpr BYTE kListBox = 0x83;
constexpr BYTE kScrollBar = 0x84;
constexpr BYTE kComboBox = 0x85;

// The class name a predefined class byte stands for ("" for an unknown byte).
inline const char* predefined_class_name(BYTE code) {
  switch (code) {
    case kButton: return "BUTTON";
    case kEdit: return "EDIT";
    case kStatic: return "STATIC";
    case kListBox: return "LISTBOX";
    case kScrollBar: return "SCROLLBAR";
    case kComboBox: return "COMBOBOX";
    default: return "";
  }
}

// A name or a number, as menus and item texts are given.
struct NameOrId {
  bool is_id = false;
  WORD id = 0;
  std::string name;
  static NameOrId of(const char* text) {
    NameOrId n;
    n.name = text ? text : "";
    return n;
  }
  static NameOrId number(WORD value) {
    NameOrId n;
    n.is_id = true;
    n.id = value;
    return n;
  }
  bool operator==(const NameOrId& o) const { return is_id == o.is_id && id == o.id && name == o.name; }
};

struct Item {
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  WORD id = 0;
  DWORD style = 0;
  BYTE class_code = 0;     // kButton ... ; 0 when class_name names the class
  std::string class_name;  // used when class_code is 0
  NameOrId text;
  std::vector<uint8_t> extra;
  // The class as a name either way ("BUTTON" for kButton).
  std::string class_text() const { return class_code ? predefined_class_name(class_code) : class_name; }
  bool operator==(const Item& o) const {
    return x == o.x && y == o.y && cx == o.cx && cy == o.cy && id == o.id && style == o.style &&
           class_code == o.class_code && class_name == o.class_name && text == o.text && extra == o.extra;
  }
};

struct Dialog {
  DWORD style = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  NameOrId menu;           // name "" for none
  std::string class_name;  // "" for the standard dialog class
  std::string caption;
  WORD point_size = 0;     // with the face name, only when style has kSetFont
  std::string font_name;
  std::vector<Item> items;
};

// A control of a predefined class: control(kButton, "OK", IDOK, 10, 50, 40, 14, BS_DEFPUSHBUTTON).
inline Item control(BYTE class_code, const char* text, WORD id, int x, int y, int cx, int cy, DWORD style) {
  Item it;
  it.class_code = class_code;
  it.text = NameOrId::of(text);
  it.id = id;
  it.x = static_cast<int16_t>(x);
  it.y = static_cast<int16_t>(y);
  it.cx = static_cast<int16_t>(cx);
  it.cy = static_cast<int16_t>(cy);
  it.style = style;
  return it;
}
// A control of a registered class by name.
inline Item control(const char* class_name, const char* text, WORD id, int x, int y, int cx, int cy, DWORD style) {
  Item it = control(BYTE{0}, text, id, x, y, cx, cy, style);
  it.class_name = class_name ? class_name : "";
  return it;
}

// A modal dialog frame (caption, system menu) in 8-point "MS Sans Serif", the layout most of
// the suite's dialog templates use; the caller adds the items.
inline Dialog modal_dialog(const char* caption, int cx, int cy) {
  Dialog d;
  d.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU | kSetFont;
  d.cx = static_cast<int16_t>(cx);
  d.cy = static_cast<int16_t>(cy);
  d.caption = caption ? caption : "";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  return d;
}

namespace detail {
inline void put_word(std::vector<uint8_t>& out, WORD v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void put_dword(std::vector<uint8_t>& out, DWORD v) {
  put_word(out, static_cast<WORD>(v & 0xFFFF));
  put_word(out, static_cast<WORD>(v >> 16));
}
inline void put_string(std::vector<uint8_t>& out, const std::string& s) {
  for (char c : s) {
    if (c == '\0') break;  // a NUL ends the field
    out.push_back(static_cast<uint8_t>(c));
  }
  out.push_back(0);
}
inline void put_name_or_id(std::vector<uint8_t>& out, const NameOrId& n) {
  if (n.is_id) {
    out.push_back(0xFF);
    put_word(out, n.id);
  } else {
    put_string(out, n.name);
  }
}

// Bounds-checked reader: every get fails (and stays failed) past the end.
struct Reader {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  bool ok = true;
  bool need(size_t n) {
    if (!ok || size - pos < n) ok = false;
    return ok;
  }
  uint8_t byte() { return need(1) ? p[pos++] : 0; }
  WORD word() {
    if (!need(2)) return 0;
    WORD v = static_cast<WORD>(p[pos] | (p[pos + 1] << 8));
    pos += 2;
    return v;
  }
  DWORD dword() {
    DWORD lo = word();
    DWORD hi = word();
    return lo | (hi << 16);
  }
  std::string string() {
    std::string s;
    while (ok) {
      uint8_t c = byte();
      if (!ok || c == 0) break;
      s.push_back(static_cast<char>(c));
    }
    return s;
  }
  NameOrId name_or_id() {
    if (need(1) && p[pos] == 0xFF) {
      ++pos;
      return NameOrId::number(word());
    }
    return NameOrId::of(string().c_str());
  }
};
}  // namespace detail

// The template's bytes; empty when it cannot be written (more than 255 items, or a class name
// that starts with a byte of 0x80 or above, which would read as a predefined class).
inline std::vector<uint8_t> build(const Dialog& d) {
  using namespace detail;
  std::vector<uint8_t> out;
  if (d.items.size() > 255) return out;
  put_dword(out, d.style);
  out.push_back(static_cast<uint8_t>(d.items.size()));
  put_word(out, static_cast<WORD>(d.x));
  put_word(out, static_cast<WORD>(d.y));
  put_word(out, static_cast<WORD>(d.cx));
  put_word(out, static_cast<WORD>(d.cy));
  put_name_or_id(out, d.menu);
  put_string(out, d.class_name);
  put_string(out, d.caption);
  if (d.style & kSetFont) {
    put_word(out, d.point_size);
    put_string(out, d.font_name);
  }
  for (const Item& it : d.items) {
    put_word(out, static_cast<WORD>(it.x));
    put_word(out, static_cast<WORD>(it.y));
    put_word(out, static_cast<WORD>(it.cx));
    put_word(out, static_cast<WORD>(it.cy));
    put_word(out, it.id);
    put_dword(out, it.style);
    if (it.class_code) {
      if (!(it.class_code & 0x80)) return {};
      out.push_back(it.class_code);
    } else {
      if (!it.class_name.empty() && (static_cast<uint8_t>(it.class_name[0]) & 0x80)) return {};
      put_string(out, it.class_name);
    }
    put_name_or_id(out, it.text);
    if (it.extra.size() > 255) return {};
    out.push_back(static_cast<uint8_t>(it.extra.size()));
    out.insert(out.end(), it.extra.begin(), it.extra.end());
  }
  return out;
}

// Reads a template; false (and *out unspecified) when the bytes end before the template does.
inline bool parse(const void* data, size_t size, Dialog* out) {
  using namespace detail;
  if (!data || !out) return false;
  Reader r{static_cast<const uint8_t*>(data), size};
  Dialog d;
  d.style = r.dword();
  size_t count = r.byte();
  d.x = static_cast<int16_t>(r.word());
  d.y = static_cast<int16_t>(r.word());
  d.cx = static_cast<int16_t>(r.word());
  d.cy = static_cast<int16_t>(r.word());
  d.menu = r.name_or_id();
  d.class_name = r.string();
  d.caption = r.string();
  if (d.style & kSetFont) {
    d.point_size = r.word();
    d.font_name = r.string();
  }
  for (size_t i = 0; i < count && r.ok; ++i) {
    Item it;
    it.x = static_cast<int16_t>(r.word());
    it.y = static_cast<int16_t>(r.word());
    it.cx = static_cast<int16_t>(r.word());
    it.cy = static_cast<int16_t>(r.word());
    it.id = r.word();
    it.style = r.dword();
    if (r.need(1) && (r.p[r.pos] & 0x80)) {
      it.class_code = r.byte();
    } else {
      it.class_name = r.string();
    }
    it.text = r.name_or_id();
    size_t extra = r.byte();
    if (r.need(extra)) {
      it.extra.assign(r.p + r.pos, r.p + r.pos + extra);
      r.pos += extra;
    }
    d.items.push_back(std::move(it));
  }
  if (!r.ok) return false;
  *out = std::move(d);
  return true;
}

}  // namespace platform::dialog_template
