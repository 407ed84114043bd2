// RECDRAWENGINE: the column set of a record list view, its row painter, the edit forwarding and
// the saved column set ("./Style", "../NElements", "Element<k>/Type" and "Element<k>/Data").
#include <qvcontrols/recdraw.h>

#include <qvcontrols/bartist.h>
#include <qvcontrols/vheader.h>
#include <qvcontrols/vlistview.h>
#include <qvtraits/memento.h>
#include <qvtraits/traitcontext.h>

#include <memory>

#include "default_formats.h"
#include "settings_io.h"

// ---- VFORMATPROTOTYPES ----

VFORMATPROTOTYPES::VFORMATPROTOTYPES() : objects{}, count(0) {}

VFORMATPROTOTYPES::~VFORMATPROTOTYPES() { CLEAR(); }

// Hands out a fresh clone of the named prototype, so the caller owns the result and must delete
// it; an unknown name gives null.
VFORMATITEM* VFORMATPROTOTYPES::CREATE(const STRPP& name) {
  int k = FIND(name);
  return k < 0 ? nullptr : objects[k]->CLONE();
}

// Linear search over the names in use; entries at count and beyond are ignored, so CLEAR can leave
// old names behind.
int VFORMATPROTOTYPES::FIND(const STRPP& name) {
  for (int k = 0; k < count; ++k)
    if (names[k] == name) return k;
  return -1;
}

// Stores a clone, so the caller keeps ownership of the prototype it passes. A null prototype, a
// full table, a name already present or a failed clone gives 0 and changes nothing.
int VFORMATPROTOTYPES::ADD(const STRPP& name, VFORMATITEM* prototype) {
  if (!prototype || count >= RDE_MAXPROTOTYPES || FIND(name) >= 0) return 0;
  VFORMATITEM* copy = prototype->CLONE();
  if (!copy) return 0;
  names[count] = name;
  objects[count] = copy;
  ++count;
  return 1;
}

void VFORMATPROTOTYPES::CLEAR() {
  for (int k = 0; k < count; ++k) {
    delete objects[k];
    objects[k] = nullptr;
  }
  count = 0;
}

// ---- RECDRAWENGINE ----

RECDRAWENGINE::RECDRAWENGINE(unsigned style_bits)
    : style(static_cast<uint16_t>(style_bits)), mediator(nullptr), count(0), editing(-1) {
  register_default_formats(*this);
}

RECDRAWENGINE::~RECDRAWENGINE() { FLUSH(); }

// Deletes the column formats but leaves the prototypes and the style. The edit index is reset too,
// since it would otherwise refer to a deleted format.
void RECDRAWENGINE::FLUSH() {
  for (unsigned k = 0; k < count; ++k) {
    delete entries[k].format;
    entries[k].format = nullptr;
  }
  count = 0;
  editing = -1;
}

// Turns a field id into a position in entries, or -1; field ids and positions are separate
// numberings.
int RECDRAWENGINE::ISIN(int fieldId) {
  for (unsigned k = 0; k < count; ++k)
    if (entries[k].format && entries[k].format->GETFIELDID() == fieldId) return static_cast<int>(k);
  return -1;
}

int RECDRAWENGINE::ISINDEXVALID(int index) {
  return index >= 0 && index < count && entries[index].format ? 1 : 0;
}

// The engine keeps ownership of the returned format: CHANGEITEMTYPE, FLUSH and LOAD delete it, so
// the pointer must not be held across them.
VFORMATITEM* RECDRAWENGINE::operator()(int index) {
  return ISINDEXVALID(index) ? entries[index].format : nullptr;
}

STRPP RECDRAWENGINE::GETITEMTYPE(int index) {
  return ISINDEXVALID(index) ? entries[index].type : STRPP("Unknown");
}

int RECDRAWENGINE::REGNEWFORMAT(const STRPP& name, VFORMATITEM* prototype) {
  return prototypes.ADD(name, prototype);
}

int RECDRAWENGINE::ISFORMATEXIST(const STRPP& name) { return prototypes.FIND(name) >= 0 ? 1 : 0; }

// Appends a column whose format is cloned from the prototype named by type. A full table, a field
// id already present or an unknown type is refused before anything is changed.
int RECDRAWENGINE::ADDITEM(VHEADER& header, int fieldId, const STRPP& type, unsigned dataOffs,
                           unsigned dataLen, unsigned mask) {
  if (count >= RDE_MAXCOLUMNS) return 0;
  if (ISIN(fieldId) != -1) return 0;
  if (!ISFORMATEXIST(type)) return 0;
  VFORMATITEM* format = prototypes.CREATE(type);
  if (!format) return 0;
  format->SETFIELDID(fieldId);
  format->SETMASK(mask);
  format->SETRECINFO(dataOffs, dataLen);
  entries[count].type = type;
  entries[count].format = format;
  // The header item remembers the new column's position in entries, which DRAWREPORTITEM reads
  // back; this must run before count is raised.
  if (VHITEM* item = header(fieldId, 2)) item->SETLPARAM(count);
  ++count;
  return 1;
}

// Replaces the format at the same position, so the index kept in the header item stays valid. The
// new format is created first, and a failure leaves the old column intact.
int RECDRAWENGINE::CHANGEITEMTYPE(int fieldId, const STRPP& type) {
  int index = ISIN(fieldId);
  if (index == -1 || !ISFORMATEXIST(type)) return 0;
  VFORMATITEM* format = prototypes.CREATE(type);
  if (!format) return 0;
  *format = *entries[index].format;
  // An edit in progress belongs to the format deleted next, so ENDEDITRECORD must no longer reach
  // it.
  if (editing == index) editing = -1;
  delete entries[index].format;
  entries[index].format = format;
  entries[index].type = type;
  return 1;
}

// Remembers the column so that ENDEDITRECORD can forward to the same format. A negative length is
// passed on as 0, as the conversion to unsigned would make it huge.
int RECDRAWENGINE::STARTEDITRECORD(HWND owner, RECT& cell, int index, const char* rec, unsigned recLen,
                                   const char* value, int valueLen) {
  if (!ISINDEXVALID(index)) return 0;
  editing = static_cast<int16_t>(index);
  return entries[index].format->STARTEDIT(owner, cell, rec, recLen, value,
                                          valueLen > 0 ? static_cast<unsigned>(valueLen) : 0);
}

// Without a started edit the index is -1, which fails the check and gives 0. The index is cleared
// whatever ENDEDIT returns, so each start allows one end.
int RECDRAWENGINE::ENDEDITRECORD(char* rec, char* out, int outLen) {
  if (!ISINDEXVALID(editing)) return 0;
  int r = entries[editing].format->ENDEDIT(rec, out, outLen > 0 ? static_cast<unsigned>(outLen) : 0);
  editing = -1;
  return r;
}

// Switching off draws the same frame again in another colour rather than restoring what was
// beneath.
void RECDRAWENGINE::DRAWREGULARFOCUS(HDC hdc, RECT* rect, int on) {
  if (!hdc || !rect) return;
  MAINARTIST.DRAWLISTFOCUSRECT(hdc, rect, 0, MAINARTIST.GETCOLOR(on ? 13 : 5));
}

void RECDRAWENGINE::DRAWCURRENTFOCUS(HDC hdc, RECT* rect, int on) {
  if (!hdc || !rect) return;
  MAINARTIST.DRAWLISTFOCUSRECT(hdc, rect, 0, MAINARTIST.GETCOLOR(on ? 8 : 5));
}

int RECDRAWENGINE::DRAWREPORTITEM(const char* rec, unsigned recLen, unsigned state, HDC hdc, RECT* line,
                                  HFONT font, VHEADER& header, RECT* headerRect, long item) {
  if (!line || !rec || !headerRect || !hdc) return 0;
  HFONT old_font = font ? static_cast<HFONT>(SelectObject(hdc, font)) : nullptr;
  // Visits the visible header slots and stops at the first that starts at or beyond the line's
  // right edge, which relies on positions growing from slot to slot.
  for (int slot = header.GETFIRSTVISIBLE(); slot >= 0; slot = header.GETNEXTVISIBLE(slot, 0)) {
    int x = header.GETITEMPOS(slot, 0) + headerRect->left;
    if (x >= line->right) break;
    VHITEM* hi = header(slot, 0);
    if (!hi) continue;
    int w = hi->GETWIDTH();
    int index = static_cast<int>(hi->GETLPARAM());
    // With headerRect->left at -50 and line->left at 0, a column at 0 of width 30 ends at -20 and
    // is skipped, while one at 30 of width 40 spans -20 to 20 and is drawn.
    if (x + w < line->left || !ISINDEXVALID(index)) continue;
    RECT cell{x, line->top, x + w, line->bottom};
    VFORMATITEM* format = entries[index].format;
    long owner = static_cast<long>(reinterpret_cast<intptr_t>(mediator));
    // The face comes first so that the title lands on top of it.
    format->DRAWFACE(hdc, cell, *line, state, item, rec, recLen, owner);
    format->DRAWTITLE(hdc, cell, *line, state, item, rec, recLen, owner);
  }
  if (mediator) {
    // The row spans the client width rather than the columns, and its frames are drawn after the
    // cells so that the cells do not cover them.
    RECT row{0, line->top, mediator->GETCLIENTCX(), line->bottom};
    // A selected row of a list without the focus keeps a frame in the highlight colour.
    if ((state & RECST_SELECTED) && !(mediator->GETVLISTCURSTATE() & VLST_FOCUS))
      MAINARTIST.DRAWRECT(hdc, &row, MAINARTIST.GETCOLOR(13), 0);
    if (mediator->GETCURRENT(REC_ITEM) == item) MAINARTIST.DRAWFOCUSRECT(hdc, row, 0);
  }
  // Puts the caller's font back into the device context.
  if (old_font) SelectObject(hdc, old_font);
  return line->left;
}

int RECDRAWENGINE::SAVE(TRAITCONTEXT* ctx) {
  if (!ctx) return 1;
  // The GOTO calls below move the context's current path, so it is kept here and restored at the
  // end.
  STRPP home = ctx->GETPATH();
  qvcontrols::save16(ctx, "./Style", style);
  qvcontrols::save16(ctx, "../NElements", count);
  for (unsigned k = 0; k < count; ++k) {
    ctx->GOTO(static_cast<const char*>(qvcontrols::element_path(static_cast<int>(k))));
    ctx->GOTO("./Type");
    STRINGMEMENTO type;
    type = static_cast<const char*>(entries[k].type);
    type.SAVE(ctx);
    ctx->GOTO("../Data");
    if (entries[k].format) entries[k].format->SAVE(ctx);
    ctx->GOTOPARENT();
  }
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

// The present columns are dropped before the context is checked, so a null context leaves an empty
// set. A missing style keeps the current one, and a missing element count reads as 0.
int RECDRAWENGINE::LOAD(TRAITCONTEXT* ctx) {
  FLUSH();
  if (!ctx) return 1;
  STRPP home = ctx->GETPATH();
  int16_t v = 0;
  if (qvcontrols::load16(ctx, "./Style", v)) style = static_cast<uint16_t>(v);
  int16_t n = 0;
  if (!qvcontrols::load16(ctx, "../NElements", n)) n = 0;
  // A stored column set is outside input: at most 20 columns, and a type the engine does not
  // know gives no column, so no later call meets an entry without a format.
  if (n < 0) n = 0;
  if (n > RDE_MAXCOLUMNS) n = RDE_MAXCOLUMNS;
  for (int k = 0; k < n; ++k) {
    ctx->GOTO(static_cast<const char*>(qvcontrols::element_path(k)));
    ctx->GOTO("./Type");
    STRINGMEMENTO type;
    type.LOAD(ctx);
    VFORMATITEM* format = prototypes.CREATE(type.GETVALUE());
    if (format) {
      ctx->GOTO("../Data");
      format->LOAD(ctx);
      // Columns are packed by count, not k: of three stored elements with the second of unknown
      // type, the third lands at position 1.
      entries[count].type = type.GETVALUE();
      entries[count].format = format;
      ++count;
    }
    // The path is at Type or at its sibling Data here, so one step up serves both cases.
    ctx->GOTOPARENT();
  }
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

// Neither stream method touches its stream; both just return 0.
int RECDRAWENGINE::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }
int RECDRAWENGINE::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }
