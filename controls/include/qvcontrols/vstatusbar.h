// VSTATUSBAR, a status bar along the bottom of its parent whose panes are the items of an
// item bar (child id 2000) inside a border; panes are sunken and never react to clicks.
#pragma once

#include <windows.h>

#include <qvcontrols/vheader.h>

#define VSBS_NOBORDER 0x0001

class QV_EXPORT VSTATUSBAR : public WINDOW {
 public:
  VSTATUSBAR(unsigned flags, VIMAGELIST* images);
  ~VSTATUSBAR() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  static BOOL REGISTER();
  static void UNREGISTER();
  static HFONT GETDEFAULTFONT(int h);

  RECT CALCULATEDEFRC(::HWND parent);
  BOOL CREATE(::HWND parent, unsigned id, RECT* rc, unsigned show);
  using WINDOW::CREATE;
  VHITEM* operator()(int id);
  VHEADER& operator()() { return *header_; }
  VHEADER* GETHEADER() const { return header_; }
  int ADDITEM(const STRPP& type, int id, int width, unsigned mask);
  int INSERTITEM(const STRPP& type, int id, int before, int width, unsigned flags);
  int CHANGEITEMTYPE(const STRPP& type, int id);
  int UPDATEITEM(int id);
  void SETBORDERS(int horizontal, int vertical);
  void SETMINHEIGHT(int h);
  void ONSIZE(::HWND hwnd, unsigned type, int cx, int cy);
  BOOL ONERASEBKGND(::HWND hwnd, ::HDC dc);
  long ONHEADER(VNOTIFYRECORD* record);

  static const char* const SZCLASSNAME;
  static BOOL BREGISTERED;
  static HFONT HDEFFONT;

  BARTIST* artist_;
  VHEADER* header_;
  VIMAGELIST* images_;
  uint16_t flags_;
  int16_t hborder_;
  int16_t vborder_;
  int16_t minheight_;

 private:
  int mark_pressed(int id);
};
