// BUBBLE: the tool tip (class "VBubbleWC"), a bordered popup that shows a short text near a
// screen point after a delay (timer 100), wraps it onto at most two lines, shortens the rest
// with "..." and, with flag 8, hides itself after a second delay (timer 101).
#pragma once

#include <qvcontrols/window.h>
#include <qvtraits/ptrlist.h>
#include <qvtraits/strpp.h>

#define BUBBLE_SHOWN 0x0001
#define BUBBLE_SHOWTIMER 0x0002
#define BUBBLE_HIDETIMER 0x0004
#define BUBBLE_AUTOHIDE 0x0008
#define BUBBLE_OWNFONT 0x0010

class QV_EXPORT BUBBLE : public WINDOW {
 public:
  explicit BUBBLE(UINT flags);
  ~BUBBLE() override;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual ULONG ADDREF();
  virtual ULONG RELEASE();

  BOOL CREATE();
  using WINDOW::CREATE;
  void SETFONT(HFONT font);
  void TRACK(int x, int y, STRPP& text);
  void HIDE();
  void OFF();
  static BOOL REGISTER();
  static void UNREGISTER() {}
  HFONT GETDEFFONT();
  void CALCSIZE(int x, int y);
  const STRPP& TEXT() const { return text_; }
  WORD FLAGS() const { return flags_; }
  HFONT FONT() const { return font_; }

  ULONG refs_;
  COLORREF background_;
  COLORREF text_colour_;
  HFONT font_;
  WORD average_width_;
  int line_height_;
  RECT margins_;
  int max_lines_;
  UINT show_delay_;
  UINT hide_delay_;
  UINT align_;
  QV_PTRLIST breaks_;
  WORD flags_;
  STRPP text_;

 private:
  void measure_average();
  void start_timer(UINT id);
  void stop_timer(UINT id);
  void on_paint();
};

QV_CAPI BUBBLE* CREATEBUBBLE(UINT flags);
