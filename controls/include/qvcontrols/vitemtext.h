// The text column formats: VITEMTEXT draws one text per cell with an optional alignment, font
// and colour and edits it in place through a VEDITWINDOW; VITEMSTRING ("String") is the format
// of a fixed-length character field.
#pragma once

#include <windows.h>

#include <qvcontrols/vedit.h>
#include <qvcontrols/vformat.h>

// Mask bits of the text formats: which optional drawing attributes are set.
#define VIT_ALIGN 0x0001
#define VIT_FONT 0x0002
#define VIT_TXTCOLOR 0x0004
#define VIT_BKGCOLOR 0x0008

// Options of the text formats.
#define VIT_HIDEEMPTY 0x0001UL
#define VIT_BLANKEMPTY 0x0002UL
#define VIT_NOCASE 0x0004UL

class QV_EXPORT VITEMTEXT : public VFORMATITEM {
 public:
  VITEMTEXT();
  VITEMTEXT(const VITEMTEXT& other);
  ~VITEMTEXT() override;
  VITEMTEXT& operator=(const VITEMTEXT&) = delete;
  using VFORMATITEM::operator=;

  STRPP operator()(const char* rec) override;
  uint16_t TESTPOINT(POINT pt, RECT cell, unsigned state, const char* rec, unsigned recLen) override;
  uint16_t LOADSTR(const STRPP& s) override;
  int SAVESTR(STRPP& s) override;
  void DRAWFACE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                unsigned recLen, long owner) override;
  void DRAWTITLE(HDC hdc, RECT& cell, RECT& clip, unsigned state, long item, const char* rec,
                 unsigned recLen, long owner) override;
  int STARTEDIT(HWND owner, RECT& cell, const char* rec, unsigned recLen, const char* value,
                unsigned valueLen) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;

 protected:
  virtual const char* GETPTEXT(const char* rec, unsigned& len) = 0;

 public:
  virtual unsigned long GETOPTIONS();
  virtual void SETOPTIONS(unsigned long options);

  void SETTEXTALIGN(unsigned align);
  void SETFONT(HFONT font);
  void SETTXTCOLOR(COLORREF colour);
  void SETBKGCOLOR(COLORREF colour);
  unsigned GETTEXTALIGN() const { return align; }
  HFONT GETFONT() const { return font; }
  COLORREF GETTXTCOLOR() const { return txtColor; }
  COLORREF GETBKGCOLOR() const { return bkgColor; }
  WINDOW* GETEDITWND() const { return editor; }

 protected:
  void SETEDITWND(WINDOW* window);
  POINT GETTEXTPOINT(RECT& r);
  // Whether the view that paints (the drawing argument owner) has the keyboard focus.
  static bool owner_has_focus(long owner);

  WINDOW* editor;
  HFONT font;
  uint16_t align;
  COLORREF txtColor;
  COLORREF bkgColor;
  unsigned long options;
};

class QV_EXPORT VITEMSTRING : public VITEMTEXT {
 public:
  VITEMSTRING();
  VITEMSTRING(const VITEMSTRING& other);
  ~VITEMSTRING() override;
  VFORMATITEM* CLONE() override;
  int COMPDATA(const char* a, const char* b, unsigned len) override;
  int ENDEDIT(char* rec, char* out, unsigned outLen) override;

 protected:
  const char* GETPTEXT(const char* rec, unsigned& len) override;
  static int STRNLEN(const char* s, int n);
};
