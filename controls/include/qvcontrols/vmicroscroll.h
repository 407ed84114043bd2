// VMICROSCROLL: the two-button spin control (class "VMicroScrollWC") with a 32-bit value in a
// range, auto-repeat while a button is held (timer 500 after 400 ms, then timer 501 every
// 50 ms) and a notification to its owner after every step.
#pragma once

#include <qvcontrols/window.h>

#define VMS_VERTICAL 0x0001
#define VMS_HORIZONTAL 0x0002
#define VMS_QUIETLIMITS 0x0004
#define VMS_REVERSED 0x0010

#define VMSST_DISABLED 0x0001
#define VMSST_HIDDEN 0x0002
#define VMSST_OUTSIDE 0x0004
#define VMSST_FIRST 0x0008
#define VMSST_SECOND 0x0010

#define VMS_DEFAULTCOLOR 0xFFFFFFFFu

class QV_EXPORT VMICROSCROLL : public WINDOW {
 public:
  VMICROSCROLL(DWORD style, long first, long second);
  BOOL CREATE(::HWND parent, WORD id, DWORD window_style, RECT& rect);
  using WINDOW::CREATE;
  LRESULT WNDPROC(UINT message, WPARAM wparam, LPARAM lparam) override;
  virtual void ONPAINT();

  void SETSTEP(long step) { step_ = step; }
  long SETRANGE(long minimum, long maximum);
  void POSITIONCHANGE(int button);
  long GETPOS() const { return value_; }
  long GETMIN() const { return minimum_; }
  long GETMAX() const { return maximum_; }
  WORD GETSTATE() const { return state_; }

  ::HWND target_;
  WORD id_;
  DWORD style_;
  long minimum_;
  long maximum_;
  long value_;
  long step_;
  WORD state_;
  COLORREF face_;
  COLORREF arrow_;
  COLORREF shadow_;
  COLORREF highlight_;
  COLORREF frame_;

 private:
  RECT button_rect(int button) const;
  void stop_repeat();
};
