// WINDOW, the base class of every control window of the control library, the control
// notification record and message, the exported window and dialog procedures, and the plain
// message loop MAIN::MESSAGELOOP.
#pragma once

#include <windows.h>

// The control notification message; wParam is the sender's child id, lParam the record.
#define VWM_NOTIFY 0x8CC

// The record a control hands its owner. The first part is the layer's MSG (code in message,
// value in wParam, data in lParam, which is pointer-sized so later notifications can carry
// pointers); time and point are not written. The receiver may store its answer in result.
struct QV_EXPORT VNOTIFYRECORD {
  MSG msg;
  DWORD reserved;
  LONG result;
};

class QV_EXPORT WINDOW {
 public:
  WINDOW();
  virtual ~WINDOW();
  virtual BOOL CREATE(LPCSTR class_name, LPCSTR title, DWORD style, int x, int y, int width,
                      int height, HWND parent, HMENU menu, HINSTANCE instance);
  virtual void GETCLIENTSIZE(RECT& rect);
  virtual BOOL SETWINDOWPOS(HWND insert_after, int x, int y, int cx, int cy, UINT flags);
  virtual BOOL MOVE(int x, int y, int width, int height, BOOL repaint);
  virtual BOOL DESTROY();
  virtual int SETSCROLLPOS(int bar, int position, BOOL redraw);
  virtual void SETSCROLLRANGE(int bar, int minimum, int maximum, BOOL redraw);
  virtual void SETTITLE(LPCSTR title);
  virtual LONG NOTIFY(WORD code, WORD value, LPARAM data);
  virtual LONG NOTIFY(HWND target, WORD code, WORD value, LPARAM data);
  virtual LONG NOTIFY(HWND target, WORD id, WORD code, WORD value, LPARAM data);
  virtual LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) = 0;

  BOOL CREATEEX(DWORD ex_style, LPCSTR class_name, LPCSTR title, DWORD style, int x, int y,
                int width, int height, HWND parent, HMENU menu, HINSTANCE instance);
  BOOL ISWINDOW() const;
  static BOOL ISWINDOW(HWND hwnd);
  ::HWND HWND() const { return hwnd_; }
  ::HWND GETPARENT() const;
  void UPDATE();
  void INVALIDATE(BOOL erase);
  BOOL SHOW(int show_command);
  void GETSIZE(RECT& rect);
  ::HDC HDC();
  int RELEASEDC(::HDC dc);
  DWORD GETSTYLE() const;
  void SCROLLWINDOW(int dx, int dy);
  BOOL MOVE(const RECT& rect, BOOL repaint);
  BOOL __MODIFYSTYLE(int index, DWORD remove, DWORD add, UINT flags);
  WINDOW& operator=(::HWND hwnd) {
    hwnd_ = hwnd;
    return *this;
  }

  // The object bound to a window of one of the library's classes: the pointer sits in the
  // last pointer-sized window extra bytes of the class. Null when the class is unknown or
  // reserves fewer bytes than a pointer.
  static WINDOW* GETPOINTER(::HWND hwnd);
  static void SETPOINTER(::HWND hwnd, WINDOW* object);
  static WINDOW* GETPOINTER(::HWND hwnd, int offset);
  static void SETPOINTER(::HWND hwnd, int offset, WINDOW* object);

  // The window procedure of every control class (exported as "WNDPROC"): it hands each
  // message to the bound object's virtual WNDPROC and binds the object at WM_NCCREATE. A
  // static member, since a free function of that name would hide the layer's WNDPROC type.
  static LRESULT CALLBACK WNDPROC(::HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  static ::WNDPROC PROC() { return static_cast<::WNDPROC>(&WINDOW::WNDPROC); }

 protected:
  ::HWND hwnd_;

 private:
  WINDOW(const WINDOW&) = delete;
};

QV_CAPI LRESULT CALLBACK VDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
QV_CAPI BOOL CALLBACK VPOSTDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
QV_CAPI BOOL CALLBACK VPOSTTABDLGPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The object the tabbed dialog control is creating; VPOSTTABDLGPROC binds it at WM_INITDIALOG.
QV_EXPORT extern WINDOW* g_tabdlg_creating;

class QV_EXPORT MAIN {
 public:
  static WPARAM MESSAGELOOP();
};
