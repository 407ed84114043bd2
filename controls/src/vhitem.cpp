// The items of the item bar: their fields, construction and copying, ownership of inner items,
// the text operators and the one-line text form ("4,1,3,80,0,Name,6,255,Subject") through
// which an item saves and restores itself.
#include <qvcontrols/vhitem.h>
#include <qvcontrols/bartist.h>

#include <new>

#include "comma_list.h"

using qvcontrols::number_of;
using qvcontrols::Pieces;
using qvcontrols::unsigned_of;

// ---- VHITEM ----

VHITEM::VHITEM() : mask(0), state(VHIS_NORMAL), id(-1), width(0), lparam(0), offsets{5, 2, 5, 2} {}

VHITEM::VHITEM(const VHITEM& other)
    : mask(other.mask),
      state(other.state),
      id(other.id),
      width(other.width),
      lparam(other.lparam),
      name(other.name),
      offsets(other.offsets) {}

// Copies every field that the copy constructor copies, again by hand. A field added to VHITEM must
// go into both lists, or clones and assigned items will silently differ.
VHITEM& VHITEM::operator=(const VHITEM& other) {
  if (this == &other) return *this;
  mask = other.mask;
  state = other.state;
  id = other.id;
  width = other.width;
  lparam = other.lparam;
  name = other.name;
  offsets = other.offsets;
  return *this;
}

VHITEM::~VHITEM() = default;

// Returns 1 even when the stored line was too short for LOADSTR to use, so the result does not
// tell whether the fields changed.
int VHITEM::LOAD(TRAITCONTEXT* context) {
  // The memento reads the whole stored line however long SAVE made it.
  STRINGMEMENTO memento;
  memento.LOAD(context);
  LOADSTR(memento.GETVALUE());
  return 1;
}

int VHITEM::SAVE(TRAITCONTEXT* context) {
  STRPP line;
  SAVESTR(line);
  // A null context fails with 0, after the line is built but before anything is stored.
  if (!context) return 0;
  const char* text = static_cast<const char*>(line);
  return context->SAVE(text ? text : "", static_cast<unsigned>(line.LENGTH()), MT_STRING);
}

// Reads the six base fields, or leaves all of them untouched when the line has fewer than six
// pieces. The result is 6 either way: it is the index of the first piece after the base fields,
// where a derived LOADSTR goes on. For "4,1,3,80,0,Name,6,255,Subject" this takes mask 4, state 1,
// id 3, width 80, lparam 0 and name "Name", and VHITEMTEXT starts at the 6 that follows.
WORD VHITEM::LOADSTR(const STRPP& line) {
  Pieces p(line);
  if (p.count >= 6) {
    mask = static_cast<uint16_t>(unsigned_of(p.parts[0]));
    state = static_cast<uint16_t>(unsigned_of(p.parts[1]));
    id = static_cast<int16_t>(number_of(p.parts[2]));
    width = static_cast<int16_t>(number_of(p.parts[3]));
    lparam = static_cast<int32_t>(number_of(p.parts[4]));
    name = p.parts[5];
  }
  return 6;
}

// Appends to line without clearing it, which lets a derived SAVESTR call this first and add its
// own fields behind. The order must stay that of LOADSTR. The offsets are not written, so a
// restored item keeps the ones it already had.
int VHITEM::SAVESTR(STRPP& line) {
  line << static_cast<unsigned int>(mask) << "," << static_cast<unsigned int>(state) << ","
       << static_cast<int>(id) << "," << static_cast<int>(width) << "," << static_cast<long>(lparam)
       << "," << name;
  return 1;
}

int VHITEM::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }
int VHITEM::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }

// Replaces the whole mask, so a caller that wants to add one bit has to combine it with GETMASK
// first. Returns the previous mask so that it can be put back.
UINT VHITEM::SETMASK(UINT value) {
  UINT old = mask;
  mask = static_cast<uint16_t>(value);
  return old;
}

UINT VHITEM::SETSTATE(UINT value) {
  UINT old = state;
  state = static_cast<uint16_t>(value);
  return old;
}

void VHITEM::SETIDFIELD(int value) { id = static_cast<int16_t>(value); }
// Only 16 bits are kept: a width of 70000 is stored as 4464. An item whose width ends up zero or
// negative is not drawn.
void VHITEM::SETWIDTH(int value) { width = static_cast<int16_t>(value); }
void VHITEM::SETLPARAM(long value) { lparam = static_cast<int32_t>(value); }
void VHITEM::SETNAME(const STRPP& value) { name = value; }

// A negative side means "leave as it is". From the default 5, 2, 5, 2, the rectangle {9, -1, 9,
// -1} gives 9, 2, 9, 2.
void VHITEM::SETOFFSETS(RECT& r) {
  if (r.left >= 0) offsets.left = r.left;
  if (r.top >= 0) offsets.top = r.top;
  if (r.right >= 0) offsets.right = r.right;
  if (r.bottom >= 0) offsets.bottom = r.bottom;
}

UINT VHITEM::GETMASK() { return mask; }
UINT VHITEM::GETSTATE() { return state; }
int VHITEM::GETWIDTH() { return width; }
int VHITEM::GETID() { return id; }
long VHITEM::GETLPARAM() { return lparam; }
STRPP& VHITEM::GETNAME() { return name; }
int VHITEM::GETRELPOSOFFSET() { return 0; }

// ---- VHITEMTEXT ----

VHITEMTEXT::VHITEMTEXT() : font(nullptr), align(0), color(0) {}

// The font is copied as a handle, so an item and its clones share it. The destructor does not
// delete it, and the font must outlive all of them.
VHITEMTEXT::VHITEMTEXT(const VHITEMTEXT& other)
    : VHITEM(other), font(other.font), align(other.align), color(other.color), text(other.text) {}

VHITEMTEXT::~VHITEMTEXT() = default;

// The caller owns the copy. It is null when memory runs out, so the result has to be checked, as
// the VHITEMTAB copy constructor does.
VHITEM* VHITEMTEXT::CLONE() { return new (std::nothrow) VHITEMTEXT(*this); }

STRPP VHITEMTEXT::ID() { return STRPP("Text"); }

// With b = 6 the line needs nine pieces: align at 6, colour at 7, text at 8. A line of six to
// eight pieces sets the base fields and leaves these three alone, yet 9 is still returned as the
// next index.
WORD VHITEMTEXT::LOADSTR(const STRPP& line) {
  WORD b = VHITEM::LOADSTR(line);
  Pieces p(line);
  if (p.count >= b + 3) {
    align = static_cast<uint16_t>(unsigned_of(p.parts[b]));
    color = static_cast<COLORREF>(unsigned_of(p.parts[b + 1]));
    text = p.parts[b + 2];
  }
  return static_cast<WORD>(b + 3);
}

// The font is not part of the line, so it has to be set again after a restore.
int VHITEMTEXT::SAVESTR(STRPP& line) {
  VHITEM::SAVESTR(line);
  line << "," << static_cast<unsigned int>(align) << "," << static_cast<unsigned long>(color) << ","
       << text;
  return 1;
}

// The assignments replace the text and the << operators below append to it. Neither touches the
// name or any other field.
VHITEM& VHITEMTEXT::operator=(double v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(float v) { text = static_cast<double>(v); return *this; }
VHITEM& VHITEMTEXT::operator=(unsigned long v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(long v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(unsigned int v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(int v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(const STRPP& v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(const char* v) { text = v; return *this; }
VHITEM& VHITEMTEXT::operator=(char v) { text = v; return *this; }
// Hands out the text itself, not a copy: writing through the reference changes the item.
VHITEMTEXT::operator STRPP&() { return text; }
VHITEM& VHITEMTEXT::operator<<(double v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(float v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(unsigned long v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(long v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(unsigned int v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(int v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(const STRPP& v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(const VHITEM& v) { text << v.TEXTOF(); return *this; }
VHITEM& VHITEMTEXT::operator<<(const char* v) { text << v; return *this; }
VHITEM& VHITEMTEXT::operator<<(char v) { text << v; return *this; }

// ---- VHITEMPROGRESS ----

VHITEMPROGRESS::VHITEMPROGRESS()
    : brush(static_cast<HBRUSH>(GetStockObject(DKGRAY_BRUSH))), range(0), position(0) {}

VHITEMPROGRESS::VHITEMPROGRESS(const VHITEMPROGRESS& other)
    : VHITEMTEXT(other), brush(other.brush), range(other.range), position(other.position) {}

VHITEMPROGRESS::~VHITEMPROGRESS() = default;

VHITEM* VHITEMPROGRESS::CLONE() { return new (std::nothrow) VHITEMPROGRESS(*this); }

STRPP VHITEMPROGRESS::ID() { return STRPP("ProgressBar"); }

// Continues at b = 9, so a complete line has eleven pieces, the range at 9 and the position at 10.
WORD VHITEMPROGRESS::LOADSTR(const STRPP& line) {
  WORD b = VHITEMTEXT::LOADSTR(line);
  Pieces p(line);
  if (p.count >= b + 2) {
    range = static_cast<uint32_t>(unsigned_of(p.parts[b]));
    position = static_cast<uint32_t>(unsigned_of(p.parts[b + 1]));
  }
  return static_cast<WORD>(b + 2);
}

int VHITEMPROGRESS::SAVESTR(STRPP& line) {
  VHITEMTEXT::SAVESTR(line);
  line << "," << static_cast<unsigned long>(range) << "," << static_cast<unsigned long>(position);
  return 1;
}

// ---- VHITEMLABLE ----

VHITEMLABLE::VHITEMLABLE() : labelwidth(-1) {}

VHITEMLABLE::VHITEMLABLE(const VHITEMLABLE& other)
    : VHITEMTEXT(other), labelwidth(other.labelwidth), label(other.label) {}

VHITEMLABLE::~VHITEMLABLE() = default;

VHITEM* VHITEMLABLE::CLONE() { return new (std::nothrow) VHITEMLABLE(*this); }

STRPP VHITEMLABLE::ID() { return STRPP("LableText"); }

WORD VHITEMLABLE::LOADSTR(const STRPP& line) {
  WORD b = VHITEMTEXT::LOADSTR(line);
  Pieces p(line);
  if (p.count >= b + 2) {
    // A negative width, such as the initial -1, is a valid value: without VHI_LABELPERCENT,
    // GETLABLEWIDTH then measures the label text.
    labelwidth = static_cast<int16_t>(number_of(p.parts[b]));
    label = p.parts[b + 1];
  }
  return static_cast<WORD>(b + 2);
}

int VHITEMLABLE::SAVESTR(STRPP& line) {
  VHITEMTEXT::SAVESTR(line);
  // Of the label only its text is written. Its own alignment, colour and mask are not restored by
  // LOADSTR.
  line << "," << static_cast<int>(labelwidth) << "," << label.text;
  return 1;
}

// ---- VHITEMTAB ----

VHITEMTAB::VHITEMTAB() : outline{}, tabcolor(GetSysColor(COLOR_BTNFACE)), inner(nullptr), owns_inner(false) {
  mask = static_cast<uint16_t>(mask & ~VHI_OWNSITEM);
}

// Copies deeply: the new tab gets its own clone of the inner item and owns it, even if the source
// tab did not own its one. The base copy brought over the source's mask, so VHI_OWNSITEM is set
// again from what happened here; a failed clone leaves a tab with no inner item and the bit
// cleared.
VHITEMTAB::VHITEMTAB(const VHITEMTAB& other)
    : VHITEM(other), outline{}, tabcolor(other.tabcolor), inner(nullptr), owns_inner(false) {
  if (other.inner) inner = other.inner->CLONE();
  owns_inner = inner != nullptr;
  if (inner) {
    mask = static_cast<uint16_t>(mask | VHI_OWNSITEM);
  } else {
    mask = static_cast<uint16_t>(mask & ~VHI_OWNSITEM);
  }
}

VHITEMTAB::~VHITEMTAB() {
  // Ownership is decided by owns_inner and not by the mask bit, since SETMASK and LOADSTR can
  // overwrite the mask at any time.
  if (owns_inner) delete inner;
  inner = nullptr;
}

VHITEM* VHITEMTAB::CLONE() { return new (std::nothrow) VHITEMTAB(*this); }

STRPP VHITEMTAB::ID() { return STRPP("Tab"); }

// The tab's own fields only; its inner item is not saved.
WORD VHITEMTAB::LOADSTR(const STRPP& line) { return VHITEM::LOADSTR(line); }

int VHITEMTAB::SAVESTR(STRPP& line) { return VHITEM::SAVESTR(line); }

// Equals the 9 pixel slant of each side in VHITEMTAB::DRAWFACE and the side margins set by
// VHITEMTABTEXT, so look at all three when changing one.
int VHITEMTAB::GETRELPOSOFFSET() { return -9; }

// Defines = and << for one value type, both passing the value to the inner item. Without an inner
// item the value is dropped. The tab is returned, not the inner item, so a chain of << keeps going
// through the tab.
#define QV_TAB_FORWARD_SET(T)                       \
  VHITEM& VHITEMTAB::operator=(T v) {               \
    if (inner) *inner = v;                          \
    return *this;                                   \
  }                                                 \
  VHITEM& VHITEMTAB::operator<<(T v) {              \
    if (inner) *inner << v;                         \
    return *this;                                   \
  }
QV_TAB_FORWARD_SET(double)
QV_TAB_FORWARD_SET(float)
QV_TAB_FORWARD_SET(unsigned long)
QV_TAB_FORWARD_SET(long)
QV_TAB_FORWARD_SET(unsigned int)
QV_TAB_FORWARD_SET(int)
QV_TAB_FORWARD_SET(const STRPP&)
QV_TAB_FORWARD_SET(const char*)
QV_TAB_FORWARD_SET(char)
#undef QV_TAB_FORWARD_SET

VHITEM& VHITEMTAB::operator<<(const VHITEM& v) {
  if (inner) *inner << v;
  return *this;
}

// Falls back to the tab's name when there is no inner item, although the operators above do not
// write to the name in that case.
VHITEMTAB::operator STRPP&() { return inner ? static_cast<STRPP&>(*inner) : name; }

// ---- VHITEMTABTEXT ----

VHITEMTABTEXT::VHITEMTABTEXT() {
  inner = new (std::nothrow) VHITEMTEXT();
  owns_inner = inner != nullptr;
  mask = static_cast<uint16_t>(mask | VHI_OWNSITEM);
  // The sides move in by 9 to keep the text clear of the slanted edges; the -1 entries keep the
  // default top and bottom of 2.
  RECT margins{9, -1, 9, -1};
  SETOFFSETS(margins);
}

// The base copy already cloned the inner item and copied the margins. Creating a text item here as
// well would leak that clone.
VHITEMTABTEXT::VHITEMTABTEXT(const VHITEMTABTEXT& other) : VHITEMTAB(other) {}

VHITEMTABTEXT::~VHITEMTABTEXT() = default;

VHITEM* VHITEMTABTEXT::CLONE() { return new (std::nothrow) VHITEMTABTEXT(*this); }

STRPP VHITEMTABTEXT::ID() { return STRPP("TabText"); }
