// The animated bitmaps: the library-wide table of 20 slots, the shared windowless timer that
// runs from the first creation to the last destruction, and the step that advances every
// running animation and redraws every frame.
#include <qvcontrols/anibmp.h>

#include "library_data.h"

#include <new>

namespace {

constexpr UINT kStepMs = 100;

// One table and one timer for every caller of the library.
VANIBMP* g_slots[ANIBMP_SLOTS] = {};
int g_last_id = -1;
UINT g_timer = 0;

bool any_animation() {
  for (VANIBMP* a : g_slots)
    if (a) return true;
  return false;
}

VANIBMP* valid(int id) {
  if (id < 0 || id >= ANIBMP_SLOTS) return nullptr;
  return g_slots[id];
}

void step_all() {
  for (VANIBMP* a : g_slots) {
    if (!a) continue;
    if (a->flags & ANIBMP_RUNNING) {
      unsigned frames = a->GETBITMAPCOUNT();
      // Without frames there is nothing to step to: the frame stays 0.
      a->frame = frames ? static_cast<WORD>((a->frame + 1u) % frames) : 0;
    }
    if (!IsWindow(a->window)) continue;
    HDC dc = GetDC(a->window);
    if (!dc) continue;
    a->DRAWIMAGE(dc, a->frame, a->rect.left, a->rect.top, a->rect.right - a->rect.left,
                 a->rect.bottom - a->rect.top, a->draw_type);
    ReleaseDC(a->window, dc);
  }
}

}  // namespace

VANIBMP::VANIBMP(HWND w, const RECT& r, int v)
    : VIMAGELIST(1000u, 0),
      flags(0),
      draw_type(VID_BACKGROUND),
      frame(0),
      window(w),
      rect(r),
      value(v < 20 ? 20 : v) {}

short _QVAB_CREATEANIBMP(HWND window, RECT* rect, int value) {
  RECT r{0, 0, 0, 0};
  if (rect) {
    r = *rect;
  } else if (IsWindow(window)) {
    GetClientRect(window, &r);
  }
  VANIBMP* a = new (std::nothrow) VANIBMP(window, r, value);
  if (!a || !a->strips) {
    delete a;
    return -1;
  }
  if (!any_animation() && !g_timer) g_timer = SetTimer(nullptr, 0, kStepMs, &TIMERCALLBACK);
  for (int id = 0; id < ANIBMP_SLOTS; ++id) {
    if (g_slots[id]) continue;
    g_slots[id] = a;
    g_last_id = id;
    return static_cast<short>(id);
  }
  delete a;
  return -1;
}

short _QVAB_ADDIMAGE(int id, HINSTANCE module, unsigned resource_id, int n) {
  VANIBMP* a = valid(id);
  if (!a) return 0;
  a->ADDIMAGE(module, resource_id, 15, 0, 0, 0x00FF0000, 0, n);
  return 1;
}

short _QVAB_STARTANIMATE(int id) {
  VANIBMP* a = valid(id);
  if (!a) return 0;
  a->flags |= ANIBMP_RUNNING;
  return 1;
}

short _QVAB_STOPANIMATE(int id) {
  VANIBMP* a = valid(id);
  if (!a) return 0;
  a->flags &= static_cast<WORD>(~ANIBMP_RUNNING);
  return 1;
}

short _QVAB_ONESTEPANIMATE() {
  step_all();
  return 1;
}

short _QVAB_DESTROYANIBMP(int id) {
  VANIBMP* a = valid(id);
  if (!a) return 0;
  g_slots[id] = nullptr;
  delete a;
  if (!any_animation() && g_timer) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
  }
  return 1;
}

void TIMERCALLBACK(HWND, UINT, UINT, DWORD) { step_all(); }

VANIBMP* qvab_animation(int id) { return valid(id); }

void qvab_free_all() {
  for (int id = 0; id < ANIBMP_SLOTS; ++id) _QVAB_DESTROYANIBMP(id);
  if (g_timer) {
    KillTimer(nullptr, g_timer);
    g_timer = 0;
  }
}
