// VITEMTEXT and VITEMSTRING: one text per cell, drawn with the format's alignment, font and
// colour, selected cells in the highlight colours while the view has the focus, and edited
// in place through the format's own text editor.
#include <qvcontrols/vitemtext.h>

#include <qvcontrols/bartist.h>

#include <platform/ascii.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "comma_list.h"
#include "view_state.h"

namespace {

// A text of exactly n characters from a field that need not end in a NUL.
STRPP bounded_text(const char* t, size_t n) {
  // The std::string copy supplies the terminator that a full field lacks: "abcd" in a four-byte
  // field has no NUL of its own. A null pointer or zero length gives an empty text.
  if (!t || n == 0) return STRPP();
  std::string copy(t, n);
  return STRPP(copy.c_str());
}

}  // namespace

// ---- VITEMTEXT ----

VITEMTEXT::VITEMTEXT()
    : editor(new (std::nothrow) VEDITWINDOW(nullptr, STRPP())),
      font(nullptr),
      align(0),
      txtColor(0),
      bkgColor(0),
      options(0) {}

// The copy takes the font handle, alignment, colours and options but makes an editor of its own,
// because each destructor deletes its editor and a shared one would be deleted twice. An editor
// installed by SETEDITWND is therefore not carried over to a clone.
VITEMTEXT::VITEMTEXT(const VITEMTEXT& other)
    : VFORMATITEM(other),
      editor(new (std::nothrow) VEDITWINDOW(nullptr, STRPP())),
      font(other.font),
      align(other.align),
      txtColor(other.txtColor),
      bkgColor(other.bkgColor),
      options(other.options) {}

VITEMTEXT::~VITEMTEXT() { delete editor; }

unsigned long VITEMTEXT::GETOPTIONS() { return options; }
void VITEMTEXT::SETOPTIONS(unsigned long o) { options = o; }

// Each setter also raises its mask bit. Drawing and editing look at the bit, not at the value, so
// an alignment or colour of 0 can be set on purpose.
void VITEMTEXT::SETTEXTALIGN(unsigned a) {
  align = static_cast<uint16_t>(a);
  mask |= VIT_ALIGN;
}
void VITEMTEXT::SETFONT(HFONT f) {
  font = f;
  mask |= VIT_FONT;
}
void VITEMTEXT::SETTXTCOLOR(COLORREF c) {
  txtColor = c;
  mask |= VIT_TXTCOLOR;
}
void VITEMTEXT::SETBKGCOLOR(COLORREF c) {
  bkgColor = c;
  mask |= VIT_BKGCOLOR;
}

// Ownership passes to this object, which deletes the window on the next replacement or in the
// destructor. STARTEDIT works only with a VEDITWINDOW; with another kind of window it returns 0.
void VITEMTEXT::SETEDITWND(WINDOW* window) {
  delete editor;
  editor = window;
}

bool VITEMTEXT::owner_has_focus(long owner) { return (qvcontrols_view_state(owner) & VLST_FOCUS) != 0; }

// Gives the reference point that SetTextAlign expects for the chosen alignment, not the left edge
// of the text. For a cell from 10 to 110 that is x = 10 for left, 110 for right and 60 for centre.
POINT VITEMTEXT::GETTEXTPOINT(RECT& r) {
  POINT p{r.left, r.top};
  if (mask & VIT_ALIGN) {
    unsigned h = align & 6u;
    if (h == 2) p.x = r.right;
    else if (h == 6) p.x = (r.right - r.left) / 2 + r.left;
  }
  return p;
}

STRPP VITEMTEXT::operator()(const char* rec) {
  unsigned len = 0;
  const char* t = GETPTEXT(rec, len);
  return bounded_text(t, len);
}

// Measures the text in the item's own font on a screen DC and counts a point as content up to the
// text's end. With an indent of 10 and a text 60 wide, an offset of 70 is still VFHIT_CONTENT and
// 71 is VFHIT_RIGHT.
uint16_t VITEMTEXT::TESTPOINT(POINT pt, RECT cell, unsigned, const char* rec, unsigned recLen) {
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = (mask & VIT_FONT) && font ? SelectObject(dc, font) : nullptr;
  unsigned len = 0;
  const char* t = GETPTEXT(rec, len);
  SIZE size{};
  if (t && len > 0) GetTextExtentPoint(dc, t, static_cast<int>(len), &size);
  long ind = static_cast<long>(GETVISIND(rec, recLen));
  if (old) SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  return static_cast<long>(pt.x - cell.left) > size.cx + ind ? VFHIT_RIGHT : VFHIT_CONTENT;
}

// The base class reads its pieces first and returns how many it used. If that is 4, the three
// values here are pieces 4, 5 and 6 and at least 7 must be present. With fewer, the members keep
// their values, yet the returned count still includes all three so that a derived class can
// continue from it.
uint16_t VITEMTEXT::LOADSTR(const STRPP& s) {
  uint16_t n = VFORMATITEM::LOADSTR(s);
  qvcontrols::Pieces p(s);
  if (p.count >= n + 3) {
    align = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[n]));
    txtColor = static_cast<COLORREF>(qvcontrols::unsigned_of(p.parts[n + 1]));
    bkgColor = static_cast<COLORREF>(qvcontrols::unsigned_of(p.parts[n + 2]));
  }
  return static_cast<uint16_t>(n + 3);
}

// Must append the values in the order in which LOADSTR reads them: alignment, text colour,
// background colour.
int VITEMTEXT::SAVESTR(STRPP& s) {
  VFORMATITEM::SAVESTR(s);
  s << "," << static_cast<unsigned int>(align) << "," << static_cast<unsigned long>(txtColor) << ","
    << static_cast<unsigned long>(bkgColor);
  return 1;
}

void VITEMTEXT::DRAWFACE(HDC hdc, RECT& cell, RECT&, unsigned state, long, const char*, unsigned, long owner) {
  // Only a selected cell in a focused view gets a face; otherwise the cell keeps the background
  // already painted.
  if (!hdc || !(state & 0x0001) || !owner_has_focus(owner)) return;
  COLORREF old = SetBkColor(hdc, MAINARTIST.GETCOLOR(13));
  // An empty string with ETO_OPAQUE fills the rectangle with the background colour without needing
  // a brush.
  ExtTextOut(hdc, cell.left, cell.top, ETO_OPAQUE, &cell, "", 0, nullptr);
  SetBkColor(hdc, old);
}

void VITEMTEXT::DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long, const char* rec, unsigned,
                          long owner) {
  if (!hdc) return;
  unsigned len = 0;
  const char* t = GETPTEXT(rec, len);
  RECT r{cell.left + visOffsets.left, cell.top + visOffsets.top, cell.right - visOffsets.right,
         cell.bottom - visOffsets.bottom};
  // Nothing is drawn when the offsets leave no width or the cell starts right of the clip area. No
  // GDI state has been changed yet, so returning here needs no restore.
  if (!t || len == 0 || r.right - r.left <= 0 || r.left >= clip.right) return;
  POINT p = GETTEXTPOINT(r);
  HGDIOBJ old_font = (mask & VIT_FONT) && font ? SelectObject(hdc, font) : nullptr;
  UINT old_align = (mask & VIT_ALIGN) ? SetTextAlign(hdc, align) : 0;
  COLORREF colour;
  if ((state & 0x0001) && owner_has_focus(owner)) colour = MAINARTIST.GETCOLOR(14);
  else if (mask & VIT_TXTCOLOR) colour = txtColor;
  else colour = MAINARTIST.GETCOLOR(8);
  COLORREF old_colour = SetTextColor(hdc, colour);
  // The rectangle is cut to the clip area only after the text point was taken from it. Cutting
  // first would shift the text: in a cell from 0 to 100 clipped at 60, the centre would move from
  // 50 to 30.
  r.right = std::min(r.right, clip.right);
  r.bottom = std::min(r.bottom, clip.bottom);
  int old_mode = SetBkMode(hdc, TRANSPARENT);
  ExtTextOut(hdc, p.x, p.y, ETO_CLIPPED, &r, t, len, nullptr);
  SetBkMode(hdc, old_mode);
  SetTextColor(hdc, old_colour);
  if (mask & VIT_ALIGN) SetTextAlign(hdc, old_align);
  if (old_font) SelectObject(hdc, old_font);
}

// A non-empty value is offered for editing in place of the record's own text. Without a font of
// its own, the item uses the one the owner returns for WM_GETFONT, so the editor matches the list.
int VITEMTEXT::STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned, const char* value, unsigned valueLen) {
  VEDITWINDOW* ed = dynamic_cast<VEDITWINDOW*>(editor);
  if (!ed) return 0;  // no editor could be made
  HFONT f = (mask & VIT_FONT) ? font : reinterpret_cast<HFONT>(SendMessage(owner, WM_GETFONT, 0, 0));
  ed->SETFONT(f);
  if (value && valueLen > 0) {
    *ed = bounded_text(value, strnlen(value, valueLen));
  } else {
    unsigned len = 0;
    const char* t = GETPTEXT(rec, len);
    *ed = bounded_text(t, len);
  }
  ed->CREATE(owner, cell, 1);
  if (ed->ISWINDOW()) SetFocus(ed->HWND());
  return 1;
}

int VITEMTEXT::ENDEDIT(char*, char*, unsigned) {
  // Only the window goes; the editor object stays for the next STARTEDIT.
  if (editor) editor->DESTROY();
  return 1;
}

// ---- VITEMSTRING ----

VITEMSTRING::VITEMSTRING() = default;
VITEMSTRING::VITEMSTRING(const VITEMSTRING& other) = default;
VITEMSTRING::~VITEMSTRING() = default;

VFORMATITEM* VITEMSTRING::CLONE() { return new (std::nothrow) VITEMSTRING(*this); }

int VITEMSTRING::STRNLEN(const char* s, int n) {
  int k = 0;
  while (k < n && s[k]) ++k;
  return k;
}

const char* VITEMSTRING::GETPTEXT(const char* rec, unsigned& len) {
  len = 0;
  if (!rec) return nullptr;
  const char* t = rec + dataOffs;
  // The length stops at the first NUL or at the field's end, so a text that fills its field is
  // read without running into the next one.
  len = static_cast<unsigned>(STRNLEN(t, GETDATALEN()));
  return t;
}

// Returns exactly -1, 0 or 1 and compares at most len characters, stopping at a shared NUL. The
// case-blind loop compares unsigned bytes, as strncmp does, so characters above 127 sort after the
// ASCII ones in both modes.
int VITEMSTRING::COMPDATA(const char* a, const char* b, unsigned len) {
  if (!(options & VIT_NOCASE)) {
    int c = std::strncmp(a, b, len);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  for (unsigned k = 0; k < len; ++k) {
    unsigned char ca = static_cast<unsigned char>(a[k]);
    unsigned char cb = static_cast<unsigned char>(b[k]);
    if (options & VIT_NOCASE) {
      ca = static_cast<unsigned char>(platform::ascii::to_lower(static_cast<char>(ca)));
      cb = static_cast<unsigned char>(platform::ascii::to_lower(static_cast<char>(cb)));
    }
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
  return 0;
}

// Reads the text out of the editor before the base class destroys its window.
int VITEMSTRING::ENDEDIT(char* rec, char* out, unsigned outLen) {
  VEDITWINDOW* ed = dynamic_cast<VEDITWINDOW*>(editor);
  if (ed && rec) {
    STRPP& s = *ed;
    unsigned n = GETDATALEN();
    char* field = rec + dataOffs;
    // Zeroing first leaves no remains of a longer old text: "ab" in a five-byte field becomes a, b
    // and three zeros. A text of five or more characters fills the field and leaves no terminator,
    // which GETPTEXT allows for.
    std::memset(field, 0, n);
    std::memcpy(field, static_cast<const char*>(s), std::min<unsigned>(n, static_cast<unsigned>(s.LENGTH())));
    if (out && outLen > 0) {
      std::memset(out, 0, outLen);
      std::memcpy(out, static_cast<const char*>(s), std::min<unsigned>(outLen, static_cast<unsigned>(s.LENGTH())));
    }
  }
  return VITEMTEXT::ENDEDIT(rec, out, outLen);
}
