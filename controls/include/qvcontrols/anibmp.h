// The animated bitmaps: frame animations drawn into a rectangle of any window, named by a
// slot number from 0 to 19, all stepped by one shared 100 ms timer without a window.
#pragma once

#include <qvcontrols/vimagelist.h>

#define ANIBMP_RUNNING 0x0001
#define ANIBMP_SLOTS 20

// An image list of frames that does not own its bitmaps, with where and how it is drawn.
class QV_EXPORT VANIBMP : public VIMAGELIST {
 public:
  VANIBMP(HWND window, const RECT& rect, int value);

  WORD flags;
  WORD draw_type;
  WORD frame;
  HWND window;
  RECT rect;
  int value;  // kept from the creation (at least 20); nothing reads it
};

QV_CAPI short _QVAB_CREATEANIBMP(HWND window, RECT* rect, int value);
QV_CAPI short _QVAB_ADDIMAGE(int id, HINSTANCE module, unsigned resource_id, int n);
QV_CAPI short _QVAB_STARTANIMATE(int id);
QV_CAPI short _QVAB_STOPANIMATE(int id);
QV_CAPI short _QVAB_ONESTEPANIMATE();
QV_CAPI short _QVAB_DESTROYANIBMP(int id);
QV_CAPI void TIMERCALLBACK(HWND window, UINT message, UINT timer_id, DWORD time);

// The animation in a slot (null when the id is not valid); for the library's tests.
QV_EXPORT VANIBMP* qvab_animation(int id);
