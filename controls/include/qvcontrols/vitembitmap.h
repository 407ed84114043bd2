// The image column formats: VITEMBITMAP ("Bitmap") draws a row of images named by the 16-bit
// indexes of its value; VITEMBITMAPCONST always draws one fixed image.
#pragma once

#include <windows.h>

#include <qvcontrols/vformat.h>

// Formats for list columns that show pictures held in a VIMAGELIST. The base class keeps the list
// pointer, a draw style and an alignment; the derived one adds a single image index and replaces
// loading, saving, title drawing and record info, while cell drawing, comparing and editing stay
// the base's. The inline setters only store their value and repaint nothing.
class VIMAGELIST;

class QV_EXPORT VITEMBITMAP : public VFORMATITEM {
 public:
  VITEMBITMAP();
  VITEMBITMAP(const VITEMBITMAP& other);
  ~VITEMBITMAP() override;
  using VFORMATITEM::operator=;
  STRPP operator()(const char* rec) override;
  VFORMATITEM* CLONE() override;
  uint16_t LOADSTR(const STRPP& s) override;
  int SAVESTR(STRPP& s) override;
  void DRAWFACE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                unsigned recLen, long owner) override;
  void DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                 unsigned recLen, long owner) override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                unsigned valueLen) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;

  // Swaps the pointer only: a list set earlier is not released here, and null is accepted
  // unchecked.
  void SETIMAGELIST(VIMAGELIST* list) { images = list; }
  // Keeps the low 16 bits, so 0x10002 is stored as 2.
  void SETDRAWSTYLE(unsigned s) { drawStyle = static_cast<uint16_t>(s); }
  void SETDRAWALIGN(unsigned a) { drawAlign = static_cast<uint16_t>(a); }
  VIMAGELIST* GETIMAGELIST() const { return images; }
  unsigned GETDRAWSTYLE() const { return drawStyle; }
  unsigned GETDRAWALIGN() const { return drawAlign; }

 protected:
  int GETOFFSET(RECT& r, unsigned width);

  VIMAGELIST* images;
  uint16_t drawStyle;
  uint16_t drawAlign;
};

class QV_EXPORT VITEMBITMAPCONST : public VITEMBITMAP {
 public:
  VITEMBITMAPCONST();
  VITEMBITMAPCONST(const VITEMBITMAPCONST& other);
  using VITEMBITMAP::operator=;
  VITEMBITMAPCONST& operator=(short index);
  // Without this override a clone call would run VITEMBITMAP's version, which has no constImage to
  // copy.
  VFORMATITEM* CLONE() override;
  void SETRECINFO(unsigned dataOffs, unsigned dataLen) override;
  uint16_t LOADSTR(const STRPP& s) override;
  int SAVESTR(STRPP& s) override;
  void DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                 unsigned recLen, long owner) override;
  short GETCONSTIMAGE() const { return constImage; }

 protected:
  // Signed, so the highest index it can hold is 32767.
  int16_t constImage;
};
