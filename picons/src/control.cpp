// The "QVPicon" control: one face in a sunken two-pixel frame, always 52 by 52, drawn from a
// packed DIB of the face with a palette made from its colour table. Double clicks and right
// clicks are reported to the parent as WM_COMMAND. Every message runs with the control's
// state: a window that cannot get one is not created.
#include "picons_internal.h"

#include <qvcommon.h>
#include <qvhelpers.h>

#include <win/gdi.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <cstring>

namespace qvpicons {
namespace {

// A window made by CREATEPICONCONTROL belongs to another class; its state and the class's own
// procedure are kept in properties.
const char* const kStateProp = "QVPiconState";
const char* const kOldProcProp = "QVPiconOldProc";

// Decides where the state is kept: in the extra bytes for the own class, in a property for others.
// Another class may have no extra bytes at offset 0 or may use them itself.
bool IsPiconClass(HWND hwnd) {
  char name[32] = "";
  GetClassName(hwnd, name, sizeof name);
  return std::strcmp(name, PICON_CLASS) == 0;
}

// Gives null for a dead window and for one whose state is not yet attached or already gone, so
// callers must test the result.
LPPICONSTATE StateOf(HWND hwnd) {
  if (hwnd == nullptr || !IsWindow(hwnd)) return nullptr;
  if (IsPiconClass(hwnd)) return reinterpret_cast<LPPICONSTATE>(GetWindowLongPtr(hwnd, 0));
  return static_cast<LPPICONSTATE>(GetProp(hwnd, kStateProp));
}

void StoreState(HWND hwnd, LPPICONSTATE state) {
  if (IsPiconClass(hwnd)) SetWindowLongPtr(hwnd, 0, reinterpret_cast<LONG_PTR>(state));
  else if (state) SetProp(hwnd, kStateProp, state);
  else RemoveProp(hwnd, kStateProp);
}

void KeepSize(HWND hwnd) {
  RECT r;
  GetWindowRect(hwnd, &r);
  // SetWindowPos sends WM_SIZE, which leads back here. The comparison ends that recursion, since
  // on the second pass the size already fits.
  if (r.right - r.left != PICON_CONTROL_SIDE || r.bottom - r.top != PICON_CONTROL_SIDE)
    SetWindowPos(hwnd, nullptr, 0, 0, PICON_CONTROL_SIDE, PICON_CONTROL_SIDE, SWP_NOMOVE | SWP_NOZORDER);
}

// Makes the state of a new control; false when it cannot be allocated.
bool Attach(HWND hwnd) {
  auto* state = static_cast<LPPICONSTATE>(QV_MALLOC(sizeof(PICONSTATE)));
  if (state == nullptr) return false;
  // The state is stored first because UPDATEBITMAP finds it through the window. The three pointers
  // are set to null before that call, so it sees no face and returns without releasing anything.
  StoreState(hwnd, state);
  state->palette = nullptr;
  state->picture = nullptr;
  state->face = nullptr;
  UPDATEBITMAP(hwnd);
  state->show = 0;
  state->reserved = 0;
  state->foreground = 0;
  KeepSize(hwnd);
  return true;
}

void Detach(HWND hwnd) {
  LPPICONSTATE state = StateOf(hwnd);
  if (state == nullptr) {
    QVASSERTREPORT(__FILE__, __LINE__);
    return;
  }
  // The control owns the face given to SETFACE and frees it here, so a caller must not free that
  // face while the control still holds it.
  if (state->face) FREEFACE(state->face);
  if (state->palette) DeleteObject(state->palette);
  if (state->picture) GlobalFree(state->picture);
  // Clearing the stored pointer before the block is freed makes later messages, such as
  // WM_NCDESTROY, find no state and take the default path.
  StoreState(hwnd, nullptr);
  QV_FREE(state);
}

void Line(HDC dc, int x1, int y1, int x2, int y2) {
  MoveTo(dc, x1, y1);
  LineTo(dc, x2, y2);
}

void Paint(HWND hwnd, LPPICONSTATE state) {
  PAINTSTRUCT ps;
  // BeginPaint and EndPaint run even when nothing is shown; without them the update region stays
  // invalid and WM_PAINT keeps coming.
  HDC dc = BeginPaint(hwnd, &ps);
  if (state->show) {
    HPEN dark = CreatePen(PS_SOLID, 1, RGB(70, 70, 70));
    HPEN light = CreatePen(PS_SOLID, 1, RGB(150, 150, 150));
    HGDIOBJ old_pen = SelectObject(dc, dark);
    // LineTo leaves out its end point, which is why some lines end at 52. The outer ring lies on
    // pixels 0 and 51, the inner one on 1 and 50, leaving 2 to 49 for the 48 pixels of the face.
    Line(dc, 0, 0, 51, 0);
    Line(dc, 0, 0, 0, 51);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Line(dc, 1, 1, 50, 1);
    Line(dc, 1, 1, 1, 50);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    Line(dc, 51, 0, 51, 52);
    Line(dc, 0, 51, 52, 51);
    SelectObject(dc, light);
    Line(dc, 50, 1, 50, 50);
    Line(dc, 0, 50, 50, 50);
    // The old pen goes back first, because a pen still selected into a device context must not be
    // deleted. The stock pens need no deletion.
    SelectObject(dc, old_pen);
    DeleteObject(dark);
    DeleteObject(light);
    const uint8_t* p = state->face && state->picture ? static_cast<const uint8_t*>(GlobalLock(state->picture)) : nullptr;
    if (p != nullptr) {
      const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(p);
      // The colour table has 2 entries at 1 bit, 16 at 4 bits, 256 at 8 bits and none at 24. With
      // a 40-byte header, the rows of a 1-bit face start at 40 + 2 * 4 = 48.
      size_t entries = header->biBitCount == 24 ? 0 : static_cast<size_t>(1) << header->biBitCount;
      const uint8_t* rows = p + header->biSize + entries * sizeof(RGBQUAD);
      HPALETTE old_palette = nullptr;
      if (state->palette) {
        // The last argument asks for a background palette, so it is TRUE while foreground is 0.
        old_palette = SelectPalette(dc, state->palette, state->foreground ? FALSE : TRUE);
        RealizePalette(dc);
      }
      SetDIBitsToDevice(dc, 2, 2, PICON_FACE_SIDE, PICON_FACE_SIDE, 0, 0, 0, PICON_FACE_SIDE, rows,
                        reinterpret_cast<const BITMAPINFO*>(p), DIB_RGB_COLORS);
      GlobalUnlock(state->picture);
      if (old_palette) SelectPalette(dc, old_palette, TRUE);
    }
  }
  EndPaint(hwnd, &ps);
}

LRESULT Notify(HWND hwnd, LPPICONSTATE state, WORD mouse) {
  HWND parent = GetParent(hwnd);
  // Clicks on a hidden control, or on one whose show flag is off, are not reported.
  if (parent == nullptr || !IsWindowVisible(hwnd) || !state->show) return 0;
  // Follows the 16-bit WM_COMMAND layout: control id in wParam, window handle in the low word of
  // lParam and the mouse message in the high word.
  return SendMessage(parent, WM_COMMAND, static_cast<WPARAM>(static_cast<WORD>(GetDlgCtrlID(hwnd))),
                     MAKELPARAM(reinterpret_cast<uintptr_t>(hwnd), mouse));
}

}  // namespace

void RegisterPiconClass(HINSTANCE instance) {
  WNDCLASS wc{};
  // Without CS_DBLCLKS Windows would not send WM_LBUTTONDBLCLK to the control. CS_GLOBALCLASS lets
  // other modules create the window by class name.
  wc.style = CS_GLOBALCLASS | CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PICONWNDPROC;
  wc.cbClsExtra = 0;
  // Room for exactly the one pointer that StateOf and StoreState keep at offset 0.
  wc.cbWndExtra = sizeof(LPPICONSTATE);
  wc.hInstance = instance;
  wc.hIcon = nullptr;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  // A system colour can stand in for a brush handle when given as its index plus one.
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<uintptr_t>(COLOR_BTNFACE + 1));
  wc.lpszMenuName = nullptr;
  wc.lpszClassName = PICON_CLASS;
  RegisterClass(&wc);
}

void UnregisterPiconClass(HINSTANCE instance) { UnregisterClass(PICON_CLASS, instance); }

}  // namespace qvpicons

using namespace qvpicons;

QV_CAPI LRESULT PICONWNDPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  // Handled before the state lookup, since no state exists yet; returning -1 makes Windows abandon
  // the creation.
  if (message == WM_CREATE) return Attach(hwnd) ? 0 : -1;
  LPPICONSTATE state = StateOf(hwnd);
  if (message == WM_DESTROY) {
    Detach(hwnd);
    return 0;
  }
  // Messages sent before WM_CREATE or after WM_DESTROY arrive without a state and get default
  // handling.
  if (state == nullptr) return DefWindowProc(hwnd, message, wparam, lparam);
  switch (message) {
    case WM_SIZE:
      KeepSize(hwnd);
      return 0;
    case WM_PAINT:
      Paint(hwnd, state);
      return 0;
    case WM_SHOWWINDOW:
      // Without a face the message is swallowed and default processing is skipped.
      if (state->face == nullptr) return 0;
      break;
    case WM_ACTIVATEAPP:
    case WM_PALETTEISCHANGING:
    case WM_PALETTECHANGED:
      // The repaint happens at once, so Paint realizes the palette again under the changed system
      // colours. The background is not erased, which avoids flicker.
      InvalidateRect(hwnd, nullptr, FALSE);
      UpdateWindow(hwnd);
      return 0;
    case WM_LBUTTONDBLCLK:
      return Notify(hwnd, state, PICON_NOTIFY_DBLCLK);
    case WM_RBUTTONDOWN:
      return Notify(hwnd, state, PICON_NOTIFY_RBUTTON);
    default:
      break;
  }
  return DefWindowProc(hwnd, message, wparam, lparam);
}

// Builds the new picture and palette completely before releasing the old pair, so a failure leaves
// the control with what it had. The returned handle still belongs to the control, which frees it
// at the next update or on destruction; callers must not free it.
QV_CAPI HGLOBAL UPDATEBITMAP(HWND hwnd) {
  LPPICONSTATE state = StateOf(hwnd);
  if (state == nullptr || state->face == nullptr) return nullptr;
  HGLOBAL picture = FACETODIB(state->face);
  if (picture == nullptr) return nullptr;
  const uint8_t* p = static_cast<const uint8_t*>(GlobalLock(picture));
  if (p == nullptr) {
    GlobalFree(picture);
    return nullptr;
  }
  const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(p);
  int entries = header->biBitCount == 24 ? 0 : 1 << header->biBitCount;
  HPALETTE palette = nullptr;
  if (entries > 0) {
    auto* logical = static_cast<LOGPALETTE*>(
        QV_MALLOC(static_cast<LONG>(sizeof(LOGPALETTE) + sizeof(PALETTEENTRY) * static_cast<size_t>(entries))));
    if (logical == nullptr) {
      GlobalUnlock(picture);
      GlobalFree(picture);
      return nullptr;
    }
    logical->palVersion = 0x300;
    logical->palNumEntries = static_cast<WORD>(entries);
    const auto* table = reinterpret_cast<const RGBQUAD*>(p + header->biSize);
    for (int i = 0; i < entries; ++i) {
      // Copied by member because the orders differ: a DIB colour stores blue first, a palette
      // entry red first.
      logical->palPalEntry[i].peRed = table[i].rgbRed;
      logical->palPalEntry[i].peGreen = table[i].rgbGreen;
      logical->palPalEntry[i].peBlue = table[i].rgbBlue;
      logical->palPalEntry[i].peFlags = 0;
    }
    palette = CreatePalette(logical);
    QV_FREE(logical);
  }
  // The lock is held until here because the loop above reads the colour table inside the block.
  GlobalUnlock(picture);
  if (state->palette) DeleteObject(state->palette);
  if (state->picture) GlobalFree(state->picture);
  state->palette = palette;
  state->picture = picture;
  return picture;
}

QV_CAPI HGLOBAL SETFACE(HWND hwnd, LPFACE face) {
  LPPICONSTATE state = StateOf(hwnd);
  if (state == nullptr) return nullptr;
  // A null face is accepted: UPDATEBITMAP then returns null and keeps the old picture, but Paint
  // tests the face as well and draws only the frame.
  state->face = face;
  return UPDATEBITMAP(hwnd);
}

// The pointer is lent, not handed over; the control still frees the face when it is destroyed.
QV_CAPI LPFACE GETFACE(HWND hwnd) {
  LPPICONSTATE state = StateOf(hwnd);
  return state ? state->face : nullptr;
}

QV_CAPI BOOL HASVALIDFACE(HWND hwnd) {
  LPPICONSTATE state = StateOf(hwnd);
  return state && state->face ? TRUE : FALSE;
}

QV_CAPI HWND CREATEPICONCONTROL(HINSTANCE instance, int x, int y, HWND parent) {
  // Created at 48 by 48, the window grows to 52 by 52 when Attach calls KeepSize. Its class name
  // is not the control's own, so StateOf and StoreState use the property for it.
  HWND hwnd = CreateWindow("EDIT", "", WS_CHILD | WS_VISIBLE, x, y, PICON_FACE_SIDE, PICON_FACE_SIDE, parent,
                           nullptr, instance, nullptr);
  if (hwnd == nullptr) return nullptr;
  LONG_PTR old = SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&PICONWNDPROC));
  SetProp(hwnd, kOldProcProp, reinterpret_cast<HANDLE>(old));
  // The window never saw WM_CREATE through this procedure: it gets its state here.
  if (!Attach(hwnd)) {
    DestroyWindow(hwnd);
    return nullptr;
  }
  return hwnd;
}
