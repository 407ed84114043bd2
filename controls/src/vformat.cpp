// VFORMATITEM: the fields every column format has, the record access, the one-line settings
// form ("mask,field id,offset,length") and the default cell background.
#include <qvcontrols/vformat.h>

#include <qvtraits/memento.h>
#include <qvtraits/traitcontext.h>

#include <algorithm>
#include <cstring>

#include "comma_list.h"

VFORMATITEM::VFORMATITEM() : mask(0), fieldId(-1), dataOffs(0), dataLen(0), visOffsets{5, 2, 5, 2} {}

VFORMATITEM::VFORMATITEM(const VFORMATITEM& other)
    : mask(other.mask),
      fieldId(other.fieldId),
      dataOffs(other.dataOffs),
      dataLen(other.dataLen),
      visOffsets(other.visOffsets) {}

VFORMATITEM::~VFORMATITEM() = default;

VFORMATITEM& VFORMATITEM::operator=(const VFORMATITEM& other) {
  if (this == &other) return *this;
  mask = other.mask;
  fieldId = other.fieldId;
  dataOffs = other.dataOffs;
  dataLen = other.dataLen;
  return *this;
}

// The mask is kept in 16 bits: 0x12345 is stored as 0x2345.
void VFORMATITEM::SETMASK(unsigned m) { mask = static_cast<uint16_t>(m); }
unsigned VFORMATITEM::GETMASK() { return mask; }
// Sets where the field lies in a record, which GETDATA and SETDATA then rely on without checking
// it against the record's size. Both values are cut to 16 bits, so an offset of 65540 becomes 4.
void VFORMATITEM::SETRECINFO(unsigned offs, unsigned len) {
  dataOffs = static_cast<uint16_t>(offs);
  dataLen = static_cast<uint16_t>(len);
}
unsigned VFORMATITEM::GETDATAOFFS() { return dataOffs; }
unsigned VFORMATITEM::GETDATALEN() { return dataLen; }
void VFORMATITEM::SETFIELDID(int id) { fieldId = static_cast<int16_t>(id); }
int VFORMATITEM::GETFIELDID() { return fieldId; }
void VFORMATITEM::SETVISOFFSETS(RECT offsets) { visOffsets = offsets; }
RECT VFORMATITEM::GETVISOFFSETS() { return visOffsets; }
unsigned VFORMATITEM::GETVISIND(const char*, unsigned) { return 0; }
uint16_t VFORMATITEM::TESTPOINT(POINT, RECT, unsigned, const char*, unsigned) { return VFHIT_CONTENT; }

// Reads one string from the context and hands it to LOADSTR, which does the parsing.
int VFORMATITEM::LOAD(TRAITCONTEXT* context) {
  STRINGMEMENTO memento;
  memento.LOAD(context);
  // The settings line is at most 125 characters.
  STRPP line(static_cast<const char*>(memento.GETVALUE()), 0,
             std::min(memento.GETVALUE().LENGTH(), 125));
  LOADSTR(line);
  return 1;
}

// Stores the line built by SAVESTR, with a length that leaves out the terminating zero. Without a
// context it returns 0, and a null text is saved as an empty string.
int VFORMATITEM::SAVE(TRAITCONTEXT* context) {
  STRPP line;
  SAVESTR(line);
  if (!context) return 0;
  const char* text = static_cast<const char*>(line);
  return context->SAVE(text ? text : "", static_cast<unsigned>(line.LENGTH()), MT_STRING);
}

// "3,7,12,20" gives mask 3, fieldId 7, dataOffs 12 and dataLen 20. With fewer than four pieces the
// members keep their values; pieces after the fourth are ignored here. The result is 4 in both
// cases.
uint16_t VFORMATITEM::LOADSTR(const STRPP& s) {
  qvcontrols::Pieces p(s);
  if (p.count >= 4) {
    mask = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[0]));
    fieldId = static_cast<int16_t>(qvcontrols::number_of(p.parts[1]));
    dataOffs = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[2]));
    dataLen = static_cast<uint16_t>(qvcontrols::unsigned_of(p.parts[3]));
  }
  return 4;
}

// The order and the commas must match what LOADSTR reads, or saved settings would load into the
// wrong members.
int VFORMATITEM::SAVESTR(STRPP& s) {
  s << static_cast<unsigned int>(mask) << "," << static_cast<int>(fieldId) << ","
    << static_cast<unsigned int>(dataOffs) << "," << static_cast<unsigned int>(dataLen);
  return 1;
}

int VFORMATITEM::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }
int VFORMATITEM::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }

// Draws no text: the string has length 0, and ETO_OPAQUE makes the call fill the cell with the
// background colour. State bit 0x0008 selects the highlight colour. The colour stays set in hdc
// afterwards.
void VFORMATITEM::DRAWFACE(HDC hdc, RECT& cell, RECT&, unsigned state, long, const char*, unsigned, long) {
  if (!hdc) return;
  SetBkColor(hdc, GetSysColor((state & 0x0008) ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  ExtTextOut(hdc, cell.left, cell.top, ETO_OPAQUE | ETO_CLIPPED, &cell, "", 0, nullptr);
}

// Copies the smaller of n and the field's length. With dataLen 4 and n 10, four bytes are written;
// the rest of dst is untouched and no terminating zero is added.
void VFORMATITEM::GETDATA(const char* rec, char* dst, unsigned n) {
  if (!rec || !dst || n == 0) return;
  unsigned len = std::min(n, GETDATALEN());
  std::memmove(dst, rec + dataOffs, len);
}

// The reverse of GETDATA with the same limit, so a long source cannot run into the next field. A
// source shorter than the field leaves the field's tail as it was.
void VFORMATITEM::SETDATA(char* rec, const char* src, unsigned n) {
  if (!rec || !src || n == 0) return;
  unsigned len = std::min(n, GETDATALEN());
  std::memmove(rec + dataOffs, src, len);
}
