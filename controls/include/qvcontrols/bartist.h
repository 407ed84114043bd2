// BARTIST, the pens, brushes, system colours and frame drawing that every control of the
// library shares, and MAINARTIST, the one instance alive while the library is loaded.
#pragma once

#include <windows.h>

class QV_EXPORT BARTIST {
 public:
  BARTIST();
  ~BARTIST();
  void CREATEOBJECTS();
  void DELETEOBJECTS();
  COLORREF GETCOLOR(int index) const;
  void DRAWRECT(HDC dc, const RECT* rect, COLORREF colour, int mode);
  void DRAWFOCUSRECT(HDC dc, const RECT& rect, COLORREF colour);
  void DRAWLISTFOCUSRECT(HDC dc, const RECT* rect, int mode, COLORREF colour);
  void DRAW3DRECT(HDC dc, const RECT* rect, int top_left, int bottom_right);
  void DRAW3DRECTEX(HDC dc, const RECT* rect, unsigned sides, int top_left, int bottom_right);
  void DRAW3DINSETRECT(HDC dc, const RECT* rect, int outer_top_left, int outer_bottom_right);
  void DRAW3DINSETRECTEX(HDC dc, const RECT* rect, unsigned sides, int outer_top_left,
                         int outer_bottom_right);
  static HFONT CREATEANOTHERFONT(HFONT base, int style);

  WORD flags;
  HPEN pens[4];        // button text, highlight, shadow, face
  HBRUSH brushes[4];   // the same four colours
  COLORREF colors[21]; // system colours 0 (scroll bar) to 20 (button highlight)
  HBRUSH pattern;      // the 8 x 8 checkerboard of bitmap 102

 private:
  BARTIST(const BARTIST&) = delete;
  BARTIST& operator=(const BARTIST&) = delete;
};

QV_EXPORT extern BARTIST MAINARTIST;

// The width part of the text extent of text[0..length) on dc.
QV_CAPI int QV_TEXTWIDTH(HDC dc, LPCSTR text, int length);

// The margins a rectangle is shrunk by: left and top added, right and bottom subtracted.
struct QV_EXPORT VMARGINS {
  int left;
  int top;
  int right;
  int bottom;
};
QV_CAPI void QV_SHRINKRECT(RECT* rect, const VMARGINS* margins);
