// VSPLITBAR: a splitter drawn inside a host window. The host forwards its cursor, left-button
// and paint messages; the splitter reports every step of a drag (code 1) and its end (code 2)
// with the control notification message, the record being the drag's MSG.
#pragma once

#include <windows.h>

typedef WORD VSPLIT_TYPE;
#define VSPLIT_VERTICAL 0      // vertical bar, "HORSPLIT"
#define VSPLIT_HORIZONTAL 1    // horizontal bar, "VERSPLIT"
#define VSPLIT_CROSS 2         // both, "CROSS"
#define VSPLIT_HCROSS_UP 3
#define VSPLIT_HCROSS_RIGHT 4
#define VSPLIT_HCROSS_DOWN 5
#define VSPLIT_HCROSS_LEFT 6

#define VSPLIT_TRACKBAR 0x00000001  // invert a tracking bar while dragging

class QV_EXPORT VSPLITBAR {
 public:
  VSPLITBAR(VSPLIT_TYPE type, DWORD flags);
  virtual ~VSPLITBAR();
  virtual ULONG ADDREF();
  virtual ULONG RELEASE();

  BOOL ATTACH(HWND host, UINT id, POINT split);
  void SETCLIPRECT(const RECT* rect);
  void SETDRAWRECT(const RECT* rect);
  POINT GETPOINT() const { return split_; }
  int GETSPLITRECTS(POINT pt, RECT* vertical, RECT* horizontal);
  LRESULT ONSETCURSOR(HWND hwnd, HWND cursor_window, UINT hit_test, UINT message);
  void PAINT(HWND hwnd, HDC dc);
  LRESULT ONLBUTTONDOWN(HWND host, BOOL double_click, int x, int y, UINT keys);

 private:
  VSPLITBAR(const VSPLITBAR&) = delete;
  VSPLITBAR& operator=(const VSPLITBAR&) = delete;
  HCURSOR cursor_for(int hit) const;
  void invert(HDC dc, int hit, const RECT& vertical, const RECT& horizontal);

  ULONG refs_;
  POINT split_;
  RECT clip_;
  RECT draw_window_;
  RECT draw_client_;
  HCURSOR horsplit_;
  HCURSOR versplit_;
  HCURSOR type_cursor_;
  DWORD flags_;
  VSPLIT_TYPE type_;
  int half_width_;
  HWND host_;
  WORD id_;
};

QV_CAPI VSPLITBAR* CREATESPLITBAR(VSPLIT_TYPE type, DWORD flags);
