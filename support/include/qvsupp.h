// QVSUPP: the support library. A program opens a support session, which collects a problem
// report in its own work directory: the files the program and support.sup name, the user's
// data and description, versions and screen shots. The session talks back to the program with
// the registered message "QV_TECH_SUPPORT_DLL" and hands texts over as global atoms. The
// web-page openers show the support pages that support.sup names.
#pragma once

#include <win/types.h>

// ---- result codes of the session functions ----
#define QVSUPP_OK 0
#define QVSUPP_NOFILE 1        // ADDFILE: no such file; DELFILE: not in the list
#define QVSUPP_OPENFAIL 2      // a file the session needs could not be opened
#define QVSUPP_DIRFAIL 3       // work directory, problem.dat or the saved copy failed
#define QVSUPP_NOMEMORY 4
#define QVSUPP_CANCELLED 5
#define QVSUPP_WINDOWFAIL 6    // a session window failed, the list refused an entry
#define QVSUPP_NOSESSION 7     // the handle names no open session
#define QVSUPP_BADSUP 8        // support.sup missing or unusable; no address for a web page
#define QVSUPP_ZIPFAIL 9
#define QVSUPP_SENDFAIL 10
#define QVSUPP_RESUMED 11      // REGISTER took up an unfinished earlier session
#define QVSUPP_NOBROWSER 13

// ---- flags of QVSUPPREGISTER ----
#define QVSUPP_FLAG_HIGHLEVEL 0x0001
#define QVSUPP_FLAG_NOTIFY 0x0002
#define QVSUPP_FLAG_SYSMENU 0x0008

// ---- the owner message (wParam codes) ----
#define QVSUPP_MESSAGE_NAME "QV_TECH_SUPPORT_DLL"
#define QVSUPP_CODE_LISTREADY 1
#define QVSUPP_CODE_LOGOPEN 2
#define QVSUPP_CODE_FINISH 3
#define QVSUPP_CODE_LOGSTART 4
#define QVSUPP_CODE_LOGPAUSE 5
#define QVSUPP_CODE_LOGRESUME 6
#define QVSUPP_CODE_PROBLEMWRITTEN 7
#define QVSUPP_CODE_OPENING 8
#define QVSUPP_CODE_OPEN 9

// The session window's title and the child id of its report file list.
#define QVSUPP_SESSION_TITLE "Support DLL"
#define QVSUPP_LIST_ID 101

// ---- ordinals ----
#define QVSUPP_ORD_REGISTER 100
#define QVSUPP_ORD_UNREGISTER 101
#define QVSUPP_ORD_ADDFILE 102
#define QVSUPP_ORD_DELFILE 103
#define QVSUPP_ORD_GETFILELIST 104
#define QVSUPP_ORD_ADDCOMMENT 105
#define QVSUPP_ORD_STRFROMPTR 106
#define QVSUPP_ORD_STRTOPTR 107
#define QVSUPP_ORD_LOGCLOSED 108
#define QVSUPP_ORD_WEBOPENURL 200
#define QVSUPP_ORD_WEBABOUTVELT 201
#define QVSUPP_ORD_WEBREGISTER 202
#define QVSUPP_ORD_WEBONLINEDOC 203
#define QVSUPP_ORD_WEBAPPFAQ 204
#define QVSUPP_ORD_WEBTECHSUPP 205
#define QVSUPP_ORD_HLBEGIN 300
#define QVSUPP_ORD_HLEND 301
#define QVSUPP_ORD_HLSIMPLE 302

// The launcher menu library's URL opener, bound by ordinal when a web page is opened.
#define QVSUPP_BROWSER_MODULE "SKYVANEMENU.DLL"
#define QVSUPP_BROWSER_ORDINAL 1006

// ---- sessions ----
QV_CAPI HWND QVSUPPREGISTER(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files, DWORD flags,
                            DWORD* result);
QV_CAPI WORD QVSUPPUNREGISTER(HWND session);
QV_CAPI DWORD QVSUPPADDFILE(HWND session, LPCSTR file);
QV_CAPI DWORD QVSUPPDELFILE(HWND session, LPCSTR file);
QV_CAPI DWORD QVSUPPGETFILELIST(HWND session);
QV_CAPI DWORD QVSUPPADDCOMMENT(HWND session, LPCSTR comment);
QV_CAPI int QVSUPPSTRFROMPTR(DWORD atom, LPSTR buffer, int size);
QV_CAPI DWORD QVSUPPSTRTOPTR(LPCSTR text);
QV_CAPI DWORD QVSUPPLOGCLOSED(HWND session, DWORD unused);

// ---- the wizard ----
// Opens a session, greys the menu item of the owner's last sub-menu (of its system menu with
// flag 8) and runs the wizard: the session window handle, or 0 with the code in *result.
QV_CAPI HWND QVSUPPHLBEGIN(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files, WORD menu_item,
                           DWORD flags, DWORD* result);
// Finishes a session (files, packaging, sending or saving, the finish page) and ends it.
QV_CAPI DWORD QVSUPPHLEND(HWND session);
// The whole wizard in one call.
QV_CAPI DWORD QVSUPPHLSIMPLE(HINSTANCE caller, HWND owner, LPCSTR application, LPCSTR files);

// ---- web pages ----
QV_CAPI DWORD QVSUPPWEBOPENURL(LPCSTR section, LPCSTR key);
QV_CAPI DWORD QVSUPPWEBABOUTVELT(void);
QV_CAPI DWORD QVSUPPWEBREGISTER(void);
QV_CAPI DWORD QVSUPPWEBONLINEDOC(LPCSTR section);
QV_CAPI DWORD QVSUPPWEBAPPFAQ(LPCSTR section);
QV_CAPI DWORD QVSUPPWEBTECHSUPP(void);
