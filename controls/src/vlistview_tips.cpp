// VLISTVIEW: the cell tool tip shared by every view of the library, the right-button menu, and
// the view's saved settings.
#include <qvcontrols/bubble.h>
#include <qvcontrols/vlistview.h>
#include <qvtraits/traitcontext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "library_data.h"
#include "settings_io.h"

// ---- the keyboard hook ----

// The hook watches the keys of the task that tracks a tip, and only while it does: a key
// takes the tip down. Other tasks' keys are never seen.
void VLISTVIEW::INSTALLKEYBOARDHOOK() {
  if (HKBDHOOK) return;
  HKBDHOOK = SetWindowsHookEx(WH_KEYBOARD, &VLISTVIEW::KEYBOARDHOOKCALLBACK, qvcontrols_instance(), GetCurrentTask());
}

void VLISTVIEW::REMOVEKEYBOARDHOOK() {
  if (!HKBDHOOK) return;
  UnhookWindowsHookEx(HKBDHOOK);
  HKBDHOOK = nullptr;
}

LRESULT CALLBACK VLISTVIEW::KEYBOARDHOOKCALLBACK(int code, WPARAM wparam, LPARAM lparam) {
  HHOOK hook = HKBDHOOK;
  if (code >= 0 && (GLBSTATE & 1)) CANCELTIP();
  return CallNextHookEx(hook, code, wparam, lparam);
}

void VLISTVIEW::CANCELTIP() {
  if (!(GLBSTATE & 1)) return;
  ReleaseCapture();
  GLBSTATE &= ~1UL;
  if (PLISTTIP) PLISTTIP->OFF();
  TIPLINE = NO_INDEX;
  TIPCOLUMN = -1;
  REMOVEKEYBOARDHOOK();
}

// ---- tracking ----

void VLISTVIEW::ONMOUSEMOVE(::HWND, int x, int y, unsigned keys) {
  SetCursor(LoadCursor(nullptr, IDC_ARROW));
  PROCESSMOUSEMOVEONTIP(x, y, keys);
}

void VLISTVIEW::PROCESSMOUSEMOVEONTIP(int x, int y, unsigned) {
  if (!(listStyle & VLS_TOOLTIPS) || !ISWINDOW()) return;
  RECT disp = GETDISPRECT();
  RECT hr = GETHEADERRECT();
  POINT pt{x, y};
  bool inside = PtInRect(&disp, pt) != 0;
  if (GLBSTATE & 1) {
    POINT screen = pt;
    ClientToScreen(hwnd_, &screen);
    ::HWND under = WindowFromPoint(screen);
    if (under != hwnd_ && !(PLISTTIP && under == PLISTTIP->HWND())) {
      CANCELTIP();
      return;
    }
    if (!inside) {
      CANCELTIP();
      return;
    }
    long line = GETLINEINDEXFROMYPOS(y);
    int column = header ? header->GETITEMUNDERXPOS(x - hr.left, 0) : -1;
    if (line == TIPLINE && column == TIPCOLUMN) return;
    TRACKTIP(x, y);
    return;
  }
  if (!inside) {
    CANCELTIP();
    return;
  }
  SetCapture(hwnd_);
  GLBSTATE |= 1;
  INSTALLKEYBOARDHOOK();
  TRACKTIP(x, y);
}

void VLISTVIEW::TRACKTIP(int x, int y) {
  if (!header || !recEngine || !drawEngine) return;
  RECT hr = GETHEADERRECT();
  TIPLINE = GETLINEINDEXFROMYPOS(y);
  TIPCOLUMN = static_cast<int16_t>(header->GETITEMUNDERXPOS(x - hr.left, 0));
  if (TIPCOLUMN == -1) return;
  std::unique_ptr<VLVTOOLTIPNOTIFY> record(new (std::nothrow) VLVTOOLTIPNOTIFY{});
  if (!record) return;
  if (!GETTOOLTIPINFO(record.get(), static_cast<unsigned>(TIPCOLUMN), TIPLINE)) return;
  if (record->mask & VLVTTF_NOTIP) return;
  if (!SETCURRECORD(TIPLINE, REC_LINE)) return;
  VFORMATITEM* format = (*drawEngine)(TIPCOLUMN);
  STRPP text;
  if (record->mask & VLVTTF_TEXT) {
    record->text[sizeof record->text - 1] = '\0';
    text = record->text;
  } else if (format) {
    text = (*format)(recordBuffer);
  }
  RECT place{};
  if (record->mask & VLVTTF_RECT) {
    place = RECT{record->left, record->top, record->right, record->bottom};
  } else {
    if (!GETLINECOLUMNRECT(TIPLINE, TIPCOLUMN, &place)) return;
    int indent = format ? static_cast<int>(format->GETVISIND(recordBuffer, recEngine->GETRECORDLEN())) : 0;
    place.left += std::min(indent, static_cast<int>(place.right - place.left));
  }
  POINT a{place.left, place.top};
  POINT b{place.right, place.bottom};
  ClientToScreen(hwnd_, &a);
  ClientToScreen(hwnd_, &b);
  if (PLISTTIP) PLISTTIP->TRACK(a.x, a.y, text);
}

int VLISTVIEW::GETTOOLTIPINFO(VLVTOOLTIPNOTIFY* record, unsigned column, long line) {
  if (!record) return 0;
  record->column = static_cast<int16_t>(column);
  record->line = static_cast<int32_t>(line);
  return NOTIFY(VLN_TOOLTIPINFO, 0, reinterpret_cast<LPARAM>(record)) == 0 ? 1 : 0;
}

// ---- right button ----

void VLISTVIEW::ONRBUTTONDOWN(::HWND, int, int x, int y, unsigned keys) {
  if (!ISWINDOW() || IsIconic(hwnd_)) return;
  end_open_edit();
  if (listStyle & VLS_TOOLTIPS) CANCELTIP();
  NOTIFY(VLN_RCLICK, static_cast<WORD>(keys), MAKELONG(x, y));
  RAISERBMENU(x, y);
}

void VLISTVIEW::RAISERBMENU(int x, int y) {
  if (NOTIFY(VLN_CONTEXTMENU, 0, 0) || !menu || !ISWINDOW()) return;
  ::HWND target = menuOwner && IsWindow(menuOwner) ? menuOwner : GETPARENT();
  if (x == -1 && y == -1) {
    long current = GETCURRENT(REC_LINE);
    RECT r{};
    if (current >= 0 && ISVISIBLE(current) && GETLINERECT(current, &r)) {
      x = (r.left + r.right) / 2;
      y = r.top;
    } else {
      r = GETDISPRECT();
      x = (r.left + r.right) / 2;
      y = (r.top + r.bottom) / 2;
    }
  }
  POINT pt{x, y};
  ClientToScreen(hwnd_, &pt);
  TrackPopupMenu(menu, TPM_RIGHTBUTTON, pt.x, pt.y, 0, target, nullptr);
}

// ---- saved settings ----

int VLISTVIEW::SAVE(TRAITCONTEXT* ctx) {
  if (!ctx) return 1;
  STRPP home = ctx->GETPATH();
  ctx->GOTO("./Style");
  uint32_t style = static_cast<uint32_t>(listStyle);
  ctx->SAVE(reinterpret_cast<const char*>(&style), sizeof style, MT_LONG);
  qvcontrols::save16(ctx, "../Cx", cxClient);
  qvcontrols::save16(ctx, "../Cy", cyClient);
  qvcontrols::save16(ctx, "../LineHeight", lineHeight);
  qvcontrols::save16(ctx, "../SortColumn", sortColumn);
  qvcontrols::save16(ctx, "../CurState", state);
  if (header) {
    ctx->GOTO("../Header");
    header->SAVE(ctx);
  }
  if (drawEngine) {
    ctx->GOTO("../Formats");
    drawEngine->SAVE(ctx);
  }
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

int VLISTVIEW::LOAD(TRAITCONTEXT* ctx) {
  if (!ctx) return 1;
  STRPP home = ctx->GETPATH();
  ctx->GOTO("./Style");
  uint32_t style = 0;
  if (ctx->LOAD(reinterpret_cast<char*>(&style), sizeof style, MT_LONG)) listStyle = style;
  int16_t v = 0;
  if (qvcontrols::load16(ctx, "../Cx", v)) cxClient = v;
  if (qvcontrols::load16(ctx, "../Cy", v)) cyClient = v;
  // A line height of 0 would divide by zero in the line arithmetic.
  if (qvcontrols::load16(ctx, "../LineHeight", v)) lineHeight = static_cast<uint16_t>(std::max<int>(1, static_cast<uint16_t>(v)));
  if (qvcontrols::load16(ctx, "../SortColumn", v)) sortColumn = v;
  // Ownership, edit and focus describe the object that saved the word: only the header bit
  // is taken from it.
  if (qvcontrols::load16(ctx, "../CurState", v))
    state = static_cast<uint16_t>((state & ~VLST_HEADER) | (static_cast<uint16_t>(v) & VLST_HEADER));
  if (header) {
    ctx->GOTO("../Header");
    header->LOAD(ctx);
  }
  if (drawEngine) {
    ctx->GOTO("../Formats");
    drawEngine->LOAD(ctx);
  }
  ctx->SETPATH(static_cast<const char*>(home));
  return 1;
}

int VLISTVIEW::LOADSTREAM(TRAITMNGRSTREAM*) { return 0; }
int VLISTVIEW::SAVESTREAM(TRAITMNGRSTREAM*) { return 0; }
