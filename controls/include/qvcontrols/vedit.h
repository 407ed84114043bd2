// VEDITWINDOW, the in-place text editor of the column formats: a popup frame with a thin border
// holding a multi-line edit field, growing with its text within the screen; Enter at the frame
// sends the end-edit message to the owner. The object keeps its text after the window is gone.
#pragma once

#include <windows.h>

#include <qvcontrols/window.h>
#include <qvtraits/strpp.h>

class QV_EXPORT VEDITWINDOW : public WINDOW {
 public:
  VEDITWINDOW(HFONT font, const STRPP& text);
  ~VEDITWINDOW() override;
  BOOL DESTROY() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  int CREATE(::HWND owner, RECT& cell, int autoSize);
  operator STRPP&();
  VEDITWINDOW& operator=(const STRPP& text);
  void SETFONT(HFONT font);
  ::HWND GETEDIT() const { return edit; }
  ::HWND GETOWNER() const { return owner; }
  static BOOL REGISTER();

  static int BREGISTERED;
  static const char SZCLASSNAME[];

 protected:
  POINT GETMAXSIZE(RECT& cell);
  RECT CALCRECT(RECT& cell, int fromStored);
  POINT GETTEXTDIMENTION(int fromStored);
  void ONCHAR(::HWND hwnd, unsigned ch, int repeat);
  void ONEDITUPDATE();
  void ONCOMMAND(::HWND hwnd, int id, ::HWND control, unsigned code);

  ::HWND edit;
  ::HWND owner;
  HFONT font;
  RECT cellRect;
  STRPP text;
  uint16_t lineCount;

 private:
  void refresh_text();
  using WINDOW::CREATE;
};
