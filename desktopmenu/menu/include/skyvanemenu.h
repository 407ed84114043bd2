// skyvanemenu: the launcher menu a host program inserts into its menu bar, system menu or one
// of its menus, or shows as a tracked pop-up; its Configuration dialog; URL opening for the
// suite; and the support sub-menu any window can attach.
#pragma once

#include <win/types.h>
#include <win/user.h>

// ---- ordinals ----
#define SKVANE_ORD_WEP 1
#define SKVANE_ORD_QVSUPPATTACH 2
#define SKVANE_ORD_QVSUPPDETACH 3
#define SKVANE_ORD_QVSUPPONCOMMANDRANGE 4
#define SKVANE_ORD_GET_QVSUPP_PRIVATE_VERSION 5
#define SKVANE_ORD_QVSUPPSKVANEATTACH 6
#define SKVANE_ORD_QVSUPPSKVANEDETACH 7
#define SKVANE_ORD_MEASUREMENUFONTWINDOWPROC 9
#define SKVANE_ORD_QVSUPH_WEP 10
#define SKVANE_ORD_POPUPWINDOWPROC 11
#define SKVANE_ORD_CREATE 101
#define SKVANE_ORD_RELEASE 102
#define SKVANE_ORD_INITIALIZE 103
#define SKVANE_ORD_UNINITIALIZE 104
#define SKVANE_ORD_TRACKSKVANEPOPUP 105
#define SKVANE_ORD_HANDLEMESSAGE 111
#define SKVANE_ORD_DISPLAYMESSAGEBOX_APPROVE 1001
#define SKVANE_ORD_DISPLAYMESSAGEBOX 1002
#define SKVANE_ORD_GOTOURLNOW_APPROVE 1003
#define SKVANE_ORD_GOTOURLNOW 1004
#define SKVANE_ORD_DISPLAYPREFERENCESDIALOG 1005
#define SKVANE_ORD_BROWSEURL 1006
#define SKVANE_ORD_BROWSEURLNOTIFY 1007

// ---- insertion flags of SKVANE_INITRECORD ----
#define SKVANE_MENUBAR 0x001
#define SKVANE_SYSMENU 0x002
#define SKVANE_GIVENMENU 0x004
#define SKVANE_NOSUPPORT 0x008
#define SKVANE_SUPPORT1 0x010
#define SKVANE_SUPPORT2 0x020
#define SKVANE_TOOLBAR 0x040
#define SKVANE_SHOOT 0x080
#define SKVANE_ORDERPAGE 0x100

// The host callback: (data, size, code). Code 0 asks for the host's application name; 0x4CEC
// for the window holding the selection (the data is a window handle to fill); 0x4CED ends the
// host's toolbar.
typedef LONG (*SKVANE_CALLBACK)(LPVOID data, WORD size, DWORD code);

// The parameter record of SKVANE_INITIALIZE, in its fields' order; size holds
// sizeof(SKVANE_INITRECORD). Read only during the call.
typedef struct tagSKVANE_INITRECORD {
  WORD size;
  HINSTANCE hostInstance;
  LPCSTR appName;
  HWND hostWindow;
  HMENU menu;
  WORD reserved;
  WORD firstCommandId;
  WORD lastCommandId;
  DWORD flags;
  SKVANE_CALLBACK hostCallback;
} SKVANE_INITRECORD, *LPSKVANE_INITRECORD;

class CLauncherMenu;

// ---- the menu interface ----
QV_CAPI CLauncherMenu* SKVANE_INITIALIZE(const SKVANE_INITRECORD* record);
QV_CAPI void SKVANE_UNINITIALIZE(CLauncherMenu* menu);
QV_CAPI LONG SKVANE_HANDLEMESSAGE(CLauncherMenu* menu, HWND window, WORD message, WPARAM wparam, LPARAM lparam,
                                  BOOL* handled);
QV_CAPI BOOL SKVANE_TRACKSKVANEPOPUP(HWND owner, WORD, int x, int y, WORD, WORD);
QV_CAPI CLauncherMenu* SKVANE_CREATE(HWND host, HMENU menu, WORD, WORD first_id, WORD last_id, WORD, WORD, WORD,
                                     WORD);
QV_CAPI void SKVANE_RELEASE(CLauncherMenu* menu);
QV_CAPI LRESULT POPUPWINDOWPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
QV_CAPI LRESULT MEASUREMENUFONTWINDOWPROC(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// ---- approval and action entries ----
QV_CAPI BOOL DISPLAYMESSAGEBOX_APPROVE(WORD, WORD);
QV_CAPI BOOL DISPLAYMESSAGEBOX(LPCSTR command_file, WORD, WORD, LPCSTR text, HWND owner, WORD, WORD);
QV_CAPI BOOL GOTOURLNOW_APPROVE(WORD, WORD);
QV_CAPI BOOL GOTOURLNOW(LPCSTR command_file, WORD, WORD, LPCSTR url, WORD, WORD, WORD);

// ---- dialogs and URLs ----
QV_CAPI BOOL DISPLAYPREFERENCESDIALOG(HWND owner);
QV_CAPI BOOL BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASS(HWND window, LPCSTR url);
QV_CAPI BOOL BROWSEURLWITHDEFAULTBROWSERORDRIFTGLASSWITHORWITHOUTERRORNOTIFICATION(HWND window, LPCSTR url,
                                                                                 BOOL notify);

// ---- support sub-menu ----
#define QVSUPP_PASS1 0x01
#define QVSUPP_PASS2 0x02
#define QVSUPP_HELPMENU 0x04
#define QVSUPP_SYSMENU 0x08
#define QVSUPP_ORDER 0x10
QV_CAPI ULONG_PTR QVSUPPATTACH(HWND host, WORD first_id, LPCSTR app_name, DWORD flags, WORD host_data);
QV_CAPI ULONG_PTR QVSUPPSKVANEATTACH(HWND host, WORD first_id, LPCSTR app_name, DWORD flags, WORD host_data);
QV_CAPI void QVSUPPDETACH(ULONG_PTR handle);
QV_CAPI void QVSUPPSKVANEDETACH(ULONG_PTR handle);
QV_CAPI DWORD QVSUPPONCOMMANDRANGE(ULONG_PTR handle, WORD command_id, LPCSTR text);
QV_CAPI WORD GET_QVSUPP_PRIVATE_VERSION(void);
QV_CAPI int QVSUPH_WEP(WORD);

QV_CAPI int WEP(int exit_type);
