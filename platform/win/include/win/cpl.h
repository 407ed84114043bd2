// The control-panel interface: what an applet library exports (CPlApplet, here CPLAPPLET) and
// the messages and records a control-panel host sends it.
#pragma once

#include <win/types.h>

#define CPL_INIT 1
#define CPL_GETCOUNT 2
#define CPL_INQUIRE 3
#define CPL_SELECT 4
#define CPL_DBLCLK 5
#define CPL_STOP 6
#define CPL_EXIT 7
#define CPL_NEWINQUIRE 8

// CPL_INQUIRE: resource ids of the applet's icon, name and description, and its own data.
typedef struct tagCPLINFO {
  int idIcon;
  int idName;
  int idInfo;
  LONG lData;
} CPLINFO, *LPCPLINFO;

// CPL_NEWINQUIRE: the texts and icon themselves. Fields in the old order; the icon handle is
// native, so dwSize holds sizeof(NEWCPLINFO) (the old record was 242 bytes).
typedef struct tagNEWCPLINFO {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwHelpContext;
  LONG lData;
  HICON hIcon;
  char szName[32];
  char szInfo[64];
  char szHelpFile[128];
} NEWCPLINFO, *LPNEWCPLINFO;

#define NEWCPLINFO_OLD_SIZE 242

typedef LONG (*APPLET_PROC)(HWND hwnd_cpl, UINT message, LPARAM lparam1, LPARAM lparam2);
