// VTABBAR, an item bar of tabs with one active tab drawn joined to the area above and on top
// of its neighbours, and VTABSCRLLINE, the strip of a spin control scrolling the tabs, the tab
// bar, and optionally a splitter and the owner's horizontal scroll bar.
#pragma once

#include <windows.h>

#include <qvcontrols/vheader.h>
#include <qvcontrols/vmicroscroll.h>
#include <qvcontrols/vsplitbar.h>

#define VHS_COLORTABS 0x00010000
#define TSL_SCROLLBAR 0x00000001
#define VTN_TABCHANGED 501

class QV_EXPORT VTABBAR : public VHEADER {
 public:
  VTABBAR(VIMAGELIST* images, HFONT font, unsigned long style);
  ~VTABBAR() override;
  void PROCLBUTUPONBUTTON(int slot) override;
  void ONPOSTPAINT(::HWND hwnd, ::HDC memory_dc) override;
  int SETACTIVETAB(int item, int kind);
  int GETACTIVESLOT() const { return active_; }

  int16_t active_;
  COLORREF inactive_;
  COLORREF activecolor_;
};

class QV_EXPORT VTABSCRLLINE : public WINDOW {
 public:
  explicit VTABSCRLLINE(unsigned long style);
  ~VTABSCRLLINE() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  static BOOL REGISTER();
  BOOL CREATE(::HWND parent, unsigned id, unsigned long window_style, RECT& rc);
  using WINDOW::CREATE;
  void RESIZECHILDS(POINT split);
  VHITEM* operator()(int id);
  VTABBAR& operator()() { return *tabs_; }
  int ADDITEM(const STRPP& type, int id, int width, unsigned mask);
  int INSERTITEM(const STRPP& type, int id, int before, int width, unsigned flags);
  int CHANGEITEMTYPE(const STRPP& type, int id);
  int UPDATEITEM(int id);
  void UPDATEMICROSCROLL();
  void ONMICROSCROLL(VNOTIFYRECORD* record);
  long ONTABBAR(VNOTIFYRECORD* record);
  void ONSPLITBAR(VNOTIFYRECORD* record);
  LRESULT ONSETCURSOR(::HWND hwnd, ::HWND cursor_window, UINT hit_test, UINT message);
  void ONLBUTTONDOWN(::HWND hwnd, BOOL double_click, int x, int y, UINT keys);
  void ONPAINT(::HWND hwnd);
  void ONSIZE(::HWND hwnd, UINT type, int cx, int cy, int invalidate);
  void ONHSCROLL(::HWND hwnd, ::HWND control, UINT code, int pos);

  static const char* const SZCLASSNAME;
  static BOOL BREGISTERED;

  VMICROSCROLL* spin_;
  VTABBAR* tabs_;
  VSPLITBAR* splitter_;
  ::HWND scrollbar_;
  int32_t splitpos_;
  uint32_t style_;
  ::HWND parent_;
  uint16_t id_;
};
