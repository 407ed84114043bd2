// RECDRAWENGINE: the column set of a record list view (one column format per column, made from
// named prototypes), the painter of one row, the forwarding of in-place edits to the column's
// format and the saving and restoring of the column set.
#pragma once

#include <windows.h>

#include <qvcontrols/vformat.h>
#include <qvtraits/strpp.h>

class VHEADER;
class VLISTVIEW;
class TRAITCONTEXT;
class TRAITMNGRSTREAM;

#define RDE_MAXCOLUMNS 20
#define RDE_MAXPROTOTYPES 50

struct QV_EXPORT FORMATENTRY {
  STRPP type;
  VFORMATITEM* format = nullptr;
};

// The named format prototypes columns are cloned from.
class QV_EXPORT VFORMATPROTOTYPES {
 public:
  VFORMATPROTOTYPES();
  ~VFORMATPROTOTYPES();
  VFORMATPROTOTYPES(const VFORMATPROTOTYPES&) = delete;
  VFORMATPROTOTYPES& operator=(const VFORMATPROTOTYPES&) = delete;
  VFORMATITEM* CREATE(const STRPP& name);
  int FIND(const STRPP& name);
  int ADD(const STRPP& name, VFORMATITEM* prototype);
  void CLEAR();
  int GETCOUNT() const { return count; }

 private:
  STRPP names[RDE_MAXPROTOTYPES];
  VFORMATITEM* objects[RDE_MAXPROTOTYPES];
  int count;
};

class QV_EXPORT RECDRAWENGINE {
 public:
  explicit RECDRAWENGINE(unsigned style);
  RECDRAWENGINE(const RECDRAWENGINE&) = delete;
  RECDRAWENGINE& operator=(const RECDRAWENGINE&) = delete;
  virtual ~RECDRAWENGINE();
  virtual int LOAD(TRAITCONTEXT* context);
  virtual int SAVE(TRAITCONTEXT* context);
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream);
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream);
  virtual void DRAWREGULARFOCUS(HDC hdc, RECT* rect, int on);
  virtual void DRAWCURRENTFOCUS(HDC hdc, RECT* rect, int on);
  virtual int DRAWREPORTITEM(const char* rec, unsigned recLen, unsigned state, HDC hdc, RECT* line,
                             HFONT font, VHEADER& header, RECT* headerRect, long item);

  void FLUSH();
  int ADDITEM(VHEADER& header, int fieldId, const STRPP& type, unsigned dataOffs, unsigned dataLen,
              unsigned mask);
  int CHANGEITEMTYPE(int fieldId, const STRPP& type);
  STRPP GETITEMTYPE(int index);
  int ISIN(int fieldId);
  int ISINDEXVALID(int index);
  VFORMATITEM* operator()(int index);
  unsigned GETCOUNT() const { return count; }
  int REGNEWFORMAT(const STRPP& name, VFORMATITEM* prototype);
  int ISFORMATEXIST(const STRPP& name);
  void SETMEDIATOR(VLISTVIEW* list) { mediator = list; }
  VLISTVIEW* GETMEDIATOR() const { return mediator; }
  unsigned GETSTYLE() const { return style; }
  int STARTEDITRECORD(HWND owner, RECT& cell, int index, const char* rec, unsigned recLen,
                      const char* value, int valueLen);
  int ENDEDITRECORD(char* rec, char* out, int outLen);
  int GETEDITINGCOLUMN() const { return editing; }

 protected:
  uint16_t style;
  VLISTVIEW* mediator;
  FORMATENTRY entries[RDE_MAXCOLUMNS];
  uint16_t count;
  VFORMATPROTOTYPES prototypes;
  int16_t editing;
};
