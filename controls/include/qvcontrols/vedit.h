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

// One choice of a VCOMBOWINDOW: a text standing for a 32-bit value.
struct QV_EXPORT VCOMBOENTRY {
  long value;
  STRPP text;
};

#define VCOMBO_MAXENTRIES 50

// VCOMBOWINDOW, the in-place selection-list editor: a frame holding a dropped-down sorted list
// of texts, each standing for a value; closing the list on a choice sends the end-edit message
// to the owner. The object keeps the value chosen last after the window is gone.
class QV_EXPORT VCOMBOWINDOW : public WINDOW {
 public:
  VCOMBOWINDOW(HFONT font, unsigned visibleLines);
  ~VCOMBOWINDOW() override;
  BOOL DESTROY() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;

  int ADD(long value, const STRPP& text);
  int CREATE(::HWND owner, RECT& cell);
  STRPP operator()(long value);
  VCOMBOWINDOW& operator=(long value);
  operator long();
  void SETFONT(HFONT font);
  ::HWND GETLIST() const { return list; }
  ::HWND GETOWNER() const { return owner; }
  unsigned GETENTRYCOUNT() const { return count; }
  static BOOL REGISTER();

  static int BREGISTERED;
  static const char SZCLASSNAME[];
  static STRPP SDEFAULT;

 protected:
  void ONCOMMAND(::HWND hwnd, int id, ::HWND control, unsigned code);

  ::HWND list;
  ::HWND owner;
  HFONT font;
  VCOMBOENTRY entries[VCOMBO_MAXENTRIES];
  uint16_t count;
  long value;
  uint16_t visibleLines;

 private:
  using WINDOW::CREATE;
};
