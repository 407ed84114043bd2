// VFORMATITEM, the column format interface of the record list views: where a column's value
// lies in a record, how it is shown, compared, edited and saved.
#pragma once

#include <windows.h>

#include <qvtraits/strpp.h>

class TRAITCONTEXT;
class TRAITMNGRSTREAM;

// The end-of-edit message an in-place editor sends to the window that opened it.
#define VWM_ENDEDIT 5024

// Hit codes of TESTPOINT.
#define VFHIT_CONTENT 0
#define VFHIT_RIGHT 1
#define VFHIT_INDENT 2
#define VFHIT_BOX 3
#define VFHIT_PICTURE 4

class QV_EXPORT VFORMATITEM {
 public:
  VFORMATITEM();
  VFORMATITEM(const VFORMATITEM& other);
  virtual ~VFORMATITEM();
  virtual VFORMATITEM& operator=(const VFORMATITEM& other);
  virtual STRPP operator()(const char* rec) = 0;
  virtual VFORMATITEM* CLONE() = 0;
  virtual void SETMASK(unsigned mask);
  virtual unsigned GETMASK();
  virtual void SETRECINFO(unsigned dataOffs, unsigned dataLen);
  virtual unsigned GETDATAOFFS();
  virtual unsigned GETDATALEN();
  // Whether the column's field lies within a record of recLen bytes. A column set comes from
  // settings, so a field may lie past the records it is shown over: such a column is neither
  // painted, edited, shown in a tip nor used as a sort key.
  bool FITSRECORD(unsigned recLen) { return static_cast<unsigned long>(GETDATAOFFS()) + GETDATALEN() <= recLen; }
  virtual void SETFIELDID(int id);
  virtual int GETFIELDID();
  virtual void SETVISOFFSETS(RECT offsets);
  virtual RECT GETVISOFFSETS();
  virtual unsigned GETVISIND(const char* rec, unsigned recLen);
  virtual uint16_t TESTPOINT(POINT pt, RECT cell, unsigned state, const char* rec, unsigned recLen);
  virtual int LOAD(TRAITCONTEXT* context);
  virtual int SAVE(TRAITCONTEXT* context);
  virtual uint16_t LOADSTR(const STRPP& s);
  virtual int SAVESTR(STRPP& s);
  virtual int LOADSTREAM(TRAITMNGRSTREAM* stream);
  virtual int SAVESTREAM(TRAITMNGRSTREAM* stream);
  virtual void DRAWFACE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                        unsigned recLen, long owner);
  virtual void DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                         unsigned recLen, long owner) = 0;
  virtual void GETDATA(const char* rec, char* dst, unsigned n);
  virtual void SETDATA(char* rec, const char* src, unsigned n);
  virtual int COMPDATA(const char* a, const char* b, unsigned len) = 0;
  virtual int STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                        unsigned valueLen) = 0;
  virtual int ENDEDIT(char* rec, char* out, unsigned outLen) = 0;

 protected:
  uint16_t mask;
  int16_t fieldId;
  uint16_t dataOffs;
  uint16_t dataLen;
  RECT visOffsets;
};
