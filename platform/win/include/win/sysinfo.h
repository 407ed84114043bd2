// USER's message boxes, beeps, system metrics and system colours.
//
// The desktop is headless: a message box is recorded and answered at once (by the answer a
// test registered with platform::testing::answer_message_box, else by its default button),
// after the calling task's already-queued messages were dispatched as a real box's loop would.
#pragma once

#include <win/types.h>

// ---- message boxes ----
#define MB_OK 0x00000000
#define MB_OKCANCEL 0x00000001
#define MB_ABORTRETRYIGNORE 0x00000002
#define MB_YESNOCANCEL 0x00000003
#define MB_YESNO 0x00000004
#define MB_RETRYCANCEL 0x00000005
#define MB_TYPEMASK 0x0000000F

#define MB_ICONHAND 0x00000010
#define MB_ICONQUESTION 0x00000020
#define MB_ICONEXCLAMATION 0x00000030
#define MB_ICONASTERISK 0x00000040
#define MB_ICONMASK 0x000000F0
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_ICONSTOP MB_ICONHAND
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION

#define MB_DEFBUTTON1 0x00000000
#define MB_DEFBUTTON2 0x00000100
#define MB_DEFBUTTON3 0x00000200
#define MB_DEFMASK 0x00000F00

#define MB_APPLMODAL 0x00000000
#define MB_SYSTEMMODAL 0x00001000
#define MB_TASKMODAL 0x00002000
#define MB_MODEMASK 0x00003000
#define MB_NOFOCUS 0x00008000
#define MB_MISCMASK 0x0000C000
#define MB_SETFOREGROUND 0x00010000
#define MB_TOPMOST 0x00040000

// Dialog and message-box answers.
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#define IDCLOSE 8
#define IDHELP 9

// The button pressed (IDOK ...); 0 for an invalid style (an unknown button set).
QV_CAPI int MessageBox(HWND owner, LPCSTR text, LPCSTR caption, UINT style);
// Recorded in the debug output ("MessageBeep(n)"); no sound.
#define MB_BEEP_DEFAULT 0xFFFFFFFF
QV_CAPI void MessageBeep(UINT type);

// ---- system metrics (a 1024x768 VGA-like screen unless the graphics module sets another) ----
#define SM_CXSCREEN 0
#define SM_CYSCREEN 1
#define SM_CXVSCROLL 2
#define SM_CYHSCROLL 3
#define SM_CYCAPTION 4
#define SM_CXBORDER 5
#define SM_CYBORDER 6
#define SM_CXDLGFRAME 7
#define SM_CYDLGFRAME 8
#define SM_CYVTHUMB 9
#define SM_CXHTHUMB 10
#define SM_CXICON 11
#define SM_CYICON 12
#define SM_CXCURSOR 13
#define SM_CYCURSOR 14
#define SM_CYMENU 15
#define SM_CXFULLSCREEN 16
#define SM_CYFULLSCREEN 17
#define SM_CYKANJIWINDOW 18
#define SM_MOUSEPRESENT 19
#define SM_CYVSCROLL 20
#define SM_CXHSCROLL 21
#define SM_DEBUG 22
#define SM_SWAPBUTTON 23
#define SM_RESERVED1 24
#define SM_RESERVED2 25
#define SM_RESERVED3 26
#define SM_RESERVED4 27
#define SM_CXMIN 28
#define SM_CYMIN 29
#define SM_CXSIZE 30
#define SM_CYSIZE 31
#define SM_CXFRAME 32
#define SM_CYFRAME 33
#define SM_CXMINTRACK 34
#define SM_CYMINTRACK 35
#define SM_CXDOUBLECLK 36
#define SM_CYDOUBLECLK 37
#define SM_CXICONSPACING 38
#define SM_CYICONSPACING 39
#define SM_MENUDROPALIGNMENT 40
#define SM_PENWINDOWS 41
#define SM_DBCSENABLED 42
#define SM_CMOUSEBUTTONS 43
#define SM_CMETRICS 44

// Values: SM_CXSCREEN 1024, SM_CYSCREEN 768, SM_CXVSCROLL/SM_CYHSCROLL/SM_CYVSCROLL/
// SM_CXHSCROLL/SM_CYVTHUMB/SM_CXHTHUMB 17, SM_CYCAPTION 20, SM_CXBORDER/SM_CYBORDER 1,
// SM_CXDLGFRAME/SM_CYDLGFRAME 4, SM_CXFRAME/SM_CYFRAME 4, SM_CXICON/SM_CYICON 32,
// SM_CXCURSOR/SM_CYCURSOR 32, SM_CYMENU 18, SM_CXFULLSCREEN the screen width,
// SM_CYFULLSCREEN the screen height minus the caption, SM_MOUSEPRESENT 1, SM_CXSIZE/SM_CYSIZE
// 18, SM_CXMIN 100, SM_CYMIN 28, SM_CXMINTRACK 100, SM_CYMINTRACK 28, SM_CXDOUBLECLK/
// SM_CYDOUBLECLK 4, SM_CXICONSPACING/SM_CYICONSPACING 64, SM_DBCSENABLED 1 under code page
// 932, SM_CMOUSEBUTTONS 2, everything else 0 (also for an unknown index).
QV_CAPI int GetSystemMetrics(int index);

// ---- system colours (the Windows 3.1 default scheme) ----
#define COLOR_SCROLLBAR 0
#define COLOR_BACKGROUND 1
#define COLOR_ACTIVECAPTION 2
#define COLOR_INACTIVECAPTION 3
#define COLOR_MENU 4
#define COLOR_WINDOW 5
#define COLOR_WINDOWFRAME 6
#define COLOR_MENUTEXT 7
#define COLOR_WINDOWTEXT 8
#define COLOR_CAPTIONTEXT 9
#define COLOR_ACTIVEBORDER 10
#define COLOR_INACTIVEBORDER 11
#define COLOR_APPWORKSPACE 12
#define COLOR_HIGHLIGHT 13
#define COLOR_HIGHLIGHTTEXT 14
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_INACTIVECAPTIONTEXT 19
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_ENDCOLORS COLOR_BTNHIGHLIGHT

// Defaults: window and menu white (0xFFFFFF) with black text, button face light grey
// (0xC0C0C0), shadow and grey text dark grey (0x808080), button highlight white, highlight
// navy (RGB(0,0,128)) with white text, active caption navy, inactive caption white, scroll bar
// and borders light grey, desktop background light grey, application workspace white.
// An unknown index gives 0.
QV_CAPI COLORREF GetSysColor(int index);
// Changes colours and sends WM_SYSCOLORCHANGE to every top-level window.
QV_CAPI void SetSysColors(int count, const int* indexes, const COLORREF* colours);

// ---- keyboard ----
// Type 0: 4 (enhanced 101/102 keys); type 1: subtype 0; type 2: 12 function keys.
QV_CAPI int GetKeyboardType(int type_kind);
