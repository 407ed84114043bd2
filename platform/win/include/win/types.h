// Basic types, handles and macros of the 16-bit Windows interface, in their 64-bit form:
// handles, WPARAM and LPARAM are pointer-sized so a pointer fits in lParam; fields whose
// width an interface fixes keep that width (WORD is 16 bits, DWORD 32).
#pragma once

#include <cstddef>
#include <cstdint>

// Calling-convention and memory-model words of the old interface: nothing on Linux.
#define FAR
#define NEAR
#define HUGEP  // "huge" of the old compilers; HUGE itself belongs to <math.h>
#define PASCAL
#define CDECL
#define _cdecl
#define __cdecl
#define _far
#define _near
#define _huge
#define _pascal
#define _export
#define _loadds
#define CALLBACK
#define WINAPI
#define APIENTRY
#define EXPORT

// One macro marks what a library exports; everything else stays hidden.
#define QV_EXPORT __attribute__((visibility("default")))
#ifdef __cplusplus
#define QV_EXTERN_C extern "C"
#else
#define QV_EXTERN_C
#endif
#define QV_CAPI QV_EXTERN_C QV_EXPORT

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif
#ifndef NULL
#define NULL nullptr
#endif
#define VOID void

typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef char CHAR;
typedef unsigned char UCHAR;
typedef float FLOAT;
typedef double DOUBLE;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef uint16_t ATOM;
typedef DWORD COLORREF;

typedef char* LPSTR;
typedef char* PSTR;
typedef char* NPSTR;
typedef const char* LPCSTR;
typedef const char* PCSTR;
typedef void* LPVOID;
typedef const void* LPCVOID;
typedef BYTE* LPBYTE;
typedef BYTE* PBYTE;
typedef WORD* LPWORD;
typedef DWORD* LPDWORD;
typedef int* LPINT;
typedef LONG* LPLONG;
typedef BOOL* LPBOOL;
typedef UINT* LPUINT;
typedef char* LPTSTR;
typedef const char* LPCTSTR;
typedef char TCHAR;
typedef void* HPVOID;  // huge pointer

// Handles are distinct pointer types so they cannot be mixed up by accident.
#define QV_DECLARE_HANDLE(name) \
  struct name##__ {             \
    int unused;                 \
  };                            \
  typedef struct name##__* name

QV_DECLARE_HANDLE(HWND);
QV_DECLARE_HANDLE(HINSTANCE);
QV_DECLARE_HANDLE(HTASK);
QV_DECLARE_HANDLE(HMENU);
QV_DECLARE_HANDLE(HDC);
QV_DECLARE_HANDLE(HICON);
QV_DECLARE_HANDLE(HCURSOR_BASE);
QV_DECLARE_HANDLE(HBRUSH);
QV_DECLARE_HANDLE(HPEN);
QV_DECLARE_HANDLE(HFONT);
QV_DECLARE_HANDLE(HBITMAP);
QV_DECLARE_HANDLE(HPALETTE);
QV_DECLARE_HANDLE(HRGN);
QV_DECLARE_HANDLE(HRSRC);
QV_DECLARE_HANDLE(HACCEL);
QV_DECLARE_HANDLE(HHOOK);
QV_DECLARE_HANDLE(HDRVR);
QV_DECLARE_HANDLE(HKEY);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;
typedef void* HANDLE;
typedef HANDLE HGLOBAL;
typedef HANDLE HLOCAL;
typedef HANDLE GLOBALHANDLE;
typedef HANDLE LOCALHANDLE;
typedef void* HGDIOBJ;
typedef HANDLE HFILE_HANDLE;
typedef int HFILE;
#define HFILE_ERROR ((HFILE)-1)

typedef HWND* LPHWND;
typedef HANDLE* LPHANDLE;

typedef LRESULT (*WNDPROC)(HWND, UINT, WPARAM, LPARAM);
typedef BOOL (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);
typedef void (*TIMERPROC)(HWND, UINT, UINT, DWORD);
typedef int (*FARPROC)();
typedef int (*NEARPROC)();
typedef BOOL (*WNDENUMPROC)(HWND, LPARAM);
typedef BOOL (*PROPENUMPROC)(HWND, LPCSTR, HANDLE);
typedef LRESULT (*HOOKPROC)(int, WPARAM, LPARAM);

#define LOBYTE(w) ((BYTE)((uintptr_t)(w) & 0xFF))
#define HIBYTE(w) ((BYTE)(((uintptr_t)(w) >> 8) & 0xFF))
#define LOWORD(l) ((WORD)((uintptr_t)(l) & 0xFFFF))
#define HIWORD(l) ((WORD)(((uintptr_t)(l) >> 16) & 0xFFFF))
#define MAKEWORD(lo, hi) ((WORD)(((BYTE)(lo)) | (((WORD)((BYTE)(hi))) << 8)))
#define MAKELONG(lo, hi) ((LONG)(((WORD)(lo)) | (((DWORD)((WORD)(hi))) << 16)))
#define MAKELPARAM(lo, hi) ((LPARAM)(DWORD)MAKELONG(lo, hi))
#define MAKELRESULT(lo, hi) ((LRESULT)(DWORD)MAKELONG(lo, hi))
#define MAKEINTRESOURCE(i) ((LPSTR)((uintptr_t)((WORD)(i))))
#define MAKEINTATOM(i) ((LPCSTR)((uintptr_t)((WORD)(i))))
#define IS_INTRESOURCE(p) (((uintptr_t)(p) >> 16) == 0)
#define MAKELP(sel, off) ((void*)(uintptr_t)MAKELONG(off, sel))
#define SELECTOROF(lp) HIWORD(lp)
#define OFFSETOF(lp) LOWORD(lp)
#define FIELDOFFSET(type, field) ((int)offsetof(type, field))

#define RGB(r, g, b) ((COLORREF)(((BYTE)(r) | ((WORD)((BYTE)(g)) << 8)) | (((DWORD)(BYTE)(b)) << 16)))
#define PALETTERGB(r, g, b) (0x02000000 | RGB(r, g, b))
#define PALETTEINDEX(i) ((COLORREF)(0x01000000 | (DWORD)(WORD)(i)))
#define GetRValue(rgb) ((BYTE)(rgb))
#define GetGValue(rgb) ((BYTE)(((WORD)(rgb)) >> 8))
#define GetBValue(rgb) ((BYTE)((rgb) >> 16))

#ifndef max
#define QV_MAX(a, b) (((a) > (b)) ? (a) : (b))
#define QV_MIN(a, b) (((a) < (b)) ? (a) : (b))
#endif

typedef struct tagPOINT {
  int x;
  int y;
} POINT, *PPOINT, *LPPOINT, *NPPOINT;

typedef struct tagSIZE {
  int cx;
  int cy;
} SIZE, *PSIZE, *LPSIZE;

typedef struct tagRECT {
  int left;
  int top;
  int right;
  int bottom;
} RECT, *PRECT, *LPRECT, *NPRECT;
typedef const RECT* LPCRECT;

typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *PMSG, *LPMSG, *NPMSG;

// MAKEPOINT of a 16-bit lParam: x in the low word, y in the high word, both signed.
inline POINT qv_make_point(LPARAM l) {
  POINT p;
  p.x = (SHORT)LOWORD(l);
  p.y = (SHORT)HIWORD(l);
  return p;
}
#define MAKEPOINT(l) qv_make_point(l)
