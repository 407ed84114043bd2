// The three-dimensional controls library (module CTL3D, also known as CTL3DV2): the layer
// paints its controls one way, so every call is accepted and changes nothing visible.
#pragma once

#include <win/types.h>
#include <win/user.h>

#define CTL3D_BUTTONS 0x0001
#define CTL3D_LISTBOXES 0x0002
#define CTL3D_EDITS 0x0004
#define CTL3D_COMBOS 0x0008
#define CTL3D_STATICTEXTS 0x0010
#define CTL3D_STATICFRAMES 0x0020
#define CTL3D_NODLGWINDOW 0x00010000
#define CTL3D_ALL 0xFFFF

#define WM_DLGBORDER (WM_USER + 3567)
#define WM_DLGSUBCLASS (WM_USER + 3568)
#define CTL3D_NOBORDER 0
#define CTL3D_BORDER 1
#define CTL3D_NOSUBCLASS 0
#define CTL3D_SUBCLASS 1

// TRUE; Ctl3dEnabled tells whether any instance is registered.
QV_CAPI BOOL Ctl3dRegister(HINSTANCE instance);
QV_CAPI BOOL Ctl3dUnregister(HINSTANCE instance);
QV_CAPI BOOL Ctl3dAutoSubclass(HINSTANCE instance);
QV_CAPI BOOL Ctl3dSubclassDlg(HWND dialog, WORD controls);
QV_CAPI BOOL Ctl3dSubclassDlgEx(HWND dialog, DWORD controls);
QV_CAPI BOOL Ctl3dSubclassCtl(HWND control);
QV_CAPI BOOL Ctl3dColorChange(void);
QV_CAPI BOOL Ctl3dEnabled(void);
QV_CAPI WORD Ctl3dGetVer(void);  // 0x0220
// NULL: the caller's default colouring applies.
QV_CAPI HBRUSH Ctl3dCtlColorEx(UINT msg, WPARAM wparam, LPARAM lparam);
QV_CAPI HBRUSH Ctl3dCtlColor(HDC dc, LONG control);
QV_CAPI LONG Ctl3dDlgFramePaint(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
