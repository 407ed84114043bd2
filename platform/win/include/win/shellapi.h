// The shell (module SHELL): starting documents and programs by association, the registration
// database, dropped files, icons of programs.
//
// The registration database is one file in the Windows directory ("REG.DAT", written
// atomically on each change). Only HKEY_CLASSES_ROOT is kept, as Windows 3.1 did; each key has
// one text value (its default value) and sub-keys. Key names are compared without regard to
// case; '\\' separates the levels of a path.
#pragma once

#include <win/types.h>
#include <win/user.h>

#include <string>
#include <vector>

// ---- registration database ----
#define HKEY_CLASSES_ROOT ((HKEY)(uintptr_t)1)

#define ERROR_SUCCESS 0L
#define ERROR_BADDB 1L
#define ERROR_BADKEY 2L
#define ERROR_CANTOPEN 3L
#define ERROR_CANTREAD 4L
#define ERROR_CANTWRITE 5L
#define ERROR_OUTOFMEMORY 14L
#define ERROR_INVALID_PARAMETER 7L
#define ERROR_ACCESS_DENIED 8L
#define ERROR_NO_MORE_ITEMS 259L

#define REG_SZ 1

// A NULL or empty sub-key opens key itself again (a new handle).
QV_CAPI LONG RegOpenKey(HKEY key, LPCSTR sub_key, HKEY* result);
// Opens the key, creating it and any missing key on the way.
QV_CAPI LONG RegCreateKey(HKEY key, LPCSTR sub_key, HKEY* result);
QV_CAPI LONG RegCloseKey(HKEY key);
// Deletes the sub-key and everything under it.
QV_CAPI LONG RegDeleteKey(HKEY key, LPCSTR sub_key);
// Sets the value of key\sub_key (created when missing); type must be REG_SZ; the text is
// taken up to its NUL (size is ignored, as it was).
QV_CAPI LONG RegSetValue(HKEY key, LPCSTR sub_key, DWORD type, LPCSTR data, DWORD size);
// The value of key\sub_key. *size: in the buffer size, out the bytes copied with the NUL (the
// text is cut to fit). A key without a value gives "" and ERROR_SUCCESS. A NULL value pointer
// gives the size needed.
QV_CAPI LONG RegQueryValue(HKEY key, LPCSTR sub_key, LPSTR value, LONG* size);
// The name of the index-th sub-key (in creation order); ERROR_NO_MORE_ITEMS after the last.
QV_CAPI LONG RegEnumKey(HKEY key, DWORD index, LPSTR buffer, DWORD size);

// ---- starting documents and programs ----
// Results of 32 or less are errors: WinExec's codes and these.
#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_DLLNOTFOUND 32
#define SE_ERR_SHARE 26
#define SE_ERR_ASSOCINCOMPLETE 27
#define SE_ERR_DDETIMEOUT 28
#define SE_ERR_DDEFAIL 29
#define SE_ERR_DDEBUSY 30
#define SE_ERR_NOASSOC 31

// operation: NULL or "open" (or another verb registered under shell\<verb>\command).
// file: a program (.EXE, .COM, .BAT, .PIF, or a stand-in or suite program), a document, or a
// URL ("scheme:..."). A program is started with parameters as its command line through
// WinExec. A document runs the command its class registers ("<class>\\shell\\open\\command";
// the class from the extension's key ".ext", or WIN.INI [Extensions]); %1 in the command is
// the document's full DOS name, appended when the command has no %1; parameters follow. A
// document or URL without an association goes to the desktop's opener (xdg-open) as one
// argument, started directly, never through a shell. directory: the folder the program starts
// in (the task's current directory is restored afterwards). Returns a value above 32 on
// success.
QV_CAPI HINSTANCE ShellExecute(HWND hwnd, LPCSTR operation, LPCSTR file, LPCSTR parameters,
                               LPCSTR directory, int show);
// The program that opens file (a document by its association, or a program itself) as a full
// DOS name, or a host path for an outside program, in result (at least 260 bytes). The file
// must exist. Returns a value above 32 on success, else SE_ERR_FNF, SE_ERR_PNF or
// SE_ERR_NOASSOC (result is then "").
QV_CAPI HINSTANCE FindExecutable(LPCSTR file, LPCSTR directory, LPSTR result);

// ExtractIcon is USER's (win/paint.h); SHELL exports it by name too for callers that look it
// up there.

// ---- dropped files ----
QV_DECLARE_HANDLE(HDROP);
// Marks the window (WS_EX_ACCEPTFILES) as accepting dropped files, or not.
QV_CAPI void DragAcceptFiles(HWND hwnd, BOOL accept);
// index 0xFFFFFFFF: the number of files; buffer NULL: the length of a name; else copies the
// name (cut to size-1 and terminated) and returns its length.
QV_CAPI UINT DragQueryFile(HDROP drop, UINT index, LPSTR buffer, UINT size);
// The drop point in the client coordinates of the window; TRUE when inside the client area.
QV_CAPI BOOL DragQueryPoint(HDROP drop, POINT* point);
QV_CAPI void DragFinish(HDROP drop);

#ifdef __cplusplus
namespace platform::testing {
// Drops files (DOS names) on a window that accepts them: posts WM_DROPFILES with a new HDROP
// (the window's DragFinish frees it). False when the window does not accept files.
QV_EXPORT bool drop_files(HWND hwnd, const std::vector<std::string>& dos_names, POINT client_point);
// The desktop opener: by default "xdg-open" started with the document or URL as its one
// argument. A test may replace the program (a host path or a name on PATH); "" restores it and
// "-" leaves the desktop without one (FindExecutable answers "no association").
QV_EXPORT void set_desktop_opener(const std::string& program);
// Arguments handed to the desktop opener, in order (what ShellExecute asked it to open).
QV_EXPORT std::vector<std::string> opened_by_desktop();
}  // namespace platform::testing
#endif
