// QVCORE: the suite's core configuration library. Configuration-file and directory lookup,
// the profile read of the stack's file, the language and serial texts, password obfuscation,
// the host-name enumeration, the busy cursor and timers, WinSock error texts, and the small
// windows the suite's dialogs borrow (status bar, log window, progress bar, About box).
//
// Where things live (all DOS names on the drive tree):
// - the installation directory, read-only for the suite: WIN.INI [QVSuite] "InstallDir",
//   default "C:\QVSUITE"; ordinal 5082 (kind 1) gives it with a trailing backslash;
// - the per-user writable suite directory: WIN.INI [QVSuite] "UserDir", default "C:\QVUSER";
//   QVCfgGetDefaultPath (also ordinal 5083) gives it with a trailing backslash, creating it;
// - configuration files (5081): the path registered by 5080 for that module and file name
//   (kept in the per-user directory's "QVCORE.INI", one section per module file), else the
//   per-user directory followed by the file name.
//
// Password forms (2, 15, 16) are obfuscation, not encryption: they keep a password from being
// read at a glance in a settings file and from being cut by the profile reader's trimming,
// nothing more. Anyone with the key setting can undo them. Clear text is never logged.
#pragma once

#include <win/types.h>

#include <functional>
#include <optional>
#include <vector>
#include <string>

// ---- ordinals ----
#define QVCORE_ORD_SCRAMBLE 2
#define QVCORE_ORD_SERIAL 6
#define QVCORE_ORD_ENCODECHARS 15
#define QVCORE_ORD_DECODECHARS 16
#define QVCORE_ORD_HOSTNEXT 19
#define QVCORE_ORD_HOSTBEGIN 20
#define QVCORE_ORD_HOSTEND 21
#define QVCORE_ORD_FILEOPEN 41
#define QVCORE_ORD_LOGAPPEND 60
#define QVCORE_ORD_LOGCREATE 64
#define QVCORE_ORD_STATUSPANE 140
#define QVCORE_ORD_LANGUAGE 814
#define QVCORE_ORD_ABOUT 3990
#define QVCORE_ORD_BUSYON 4000
#define QVCORE_ORD_BUSYOFF 4001
#define QVCORE_ORD_TIMERON 4011
#define QVCORE_ORD_TIMEROFF 4012
#define QVCORE_ORD_PROGRESS 5024
#define QVCORE_ORD_CFGREGISTER 5080
#define QVCORE_ORD_CFGGETNAME 5081
#define QVCORE_ORD_PROGRAMDIR 5082
#define QVCORE_ORD_DEFAULTPATH 5083
#define QVCORE_ORD_WSERRORTEXT 5100

// Kind argument of 5082 and QVCfgGetDefaultPath.
#define QVCORE_DIR_PROGRAM 1

// Password forms: blank and ';' are the pair of 15/16 for stored passwords; the stored form
// is at most this many characters.
#define QVCORE_PASSWORD_FROM ' '
#define QVCORE_PASSWORD_TO ';'
#define QVCORE_STORED_PASSWORD_MAX 59
// Texts ordinal 2 converts: at most 255 characters (one 256-byte library buffer).
#define QVCORE_SCRAMBLE_MAX 255
// Other character pairs of 15/16 (the fax part of an address): at most 255 characters.
#define QVCORE_ENCODE_MAX 255

// The window class of the status bar (registered while the library is loaded).
#define QVSTATUSBAR_CLASS "QVStatusBar"
#define QVSTATUSPANE_CLASS "QVStatusPane"
#define QVLOGWINDOW_CLASS "QVLogWindow"
// A numeric edit field for dialog templates: an edit control that takes decimal digits and one
// leading minus sign.
#define QVNUMBOX_CLASS "QVNUMBOXClass"
// WM_USER+1: lParam points to a QVSTATUSLAYOUT; creates the panes and places the bar.
#define QVSB_SETLAYOUT (0x0400 + 1)
// WM_USER+2: lParam (when not null) points to a 16-bit word that receives the bar's height;
// the height is also the result.
#define QVSB_GETHEIGHT (0x0400 + 2)

// The layout record of QVSB_SETLAYOUT, fields in the old order.
typedef struct tagQVSTATUSLAYOUT {
  HINSTANCE hInstance;  // the caller's module (kept; panes belong to it)
  WORD wFirstPaneId;    // id of the first pane; the others follow one by one
  WORD wPaneCount;      // 1 to 16
  WORD wReserved1;
  WORD wReserved2;
  WORD wPaneWidth;      // width of each pane in dialog base width units (average characters)
  WORD wReserved3;
} QVSTATUSLAYOUT, *LPQVSTATUSLAYOUT;

// Settings block of ordinal 64 (zero-filled by the caller, then these fields set).
typedef struct tagQVLOGSETTINGS {
  HINSTANCE hInstance;  // the caller's module: the title string comes from its table
  WORD wTitleId;        // string id of the window title (0: "Log")
  WORD wIconId;         // icon id in the caller's module, shown when minimised (0: none)
  WORD wFlags;          // QVLOG_* bits
  WORD wReserved;       // second flag word of the old block; not used
} QVLOGSETTINGS, *LPQVLOGSETTINGS;
// WM_CLOSE hides the window instead of destroying it.
#define QVLOG_HIDEONCLOSE 0x0001
// Lines a log window keeps (the oldest go first).
#define QVLOG_MAXLINES 1000

// One record of the host-name enumeration (19): the host name first, as callers expect.
typedef struct tagQVHOSTRECORD {
  LPSTR lpszHostName;
  LPSTR lpszAddress;  // the address the host table gives ("" when none)
} QVHOSTRECORD, *LPQVHOSTRECORD;

// ---- configuration files and directories ----
// Profile read: GetPrivateProfileString(section, key, "", buffer, size, file). Returns the
// length copied.
QV_CAPI int GET_inistring(LPCSTR section, LPCSTR key, LPSTR buffer, LPCSTR file, int size);
// 5081: the full path of a configuration file (program or module file, short name, bare file
// name). Empty buffer and 0 when the arguments are bad or the path does not fit; otherwise the
// path's length.
QV_CAPI int QVCfgGetName(LPCSTR program_file, LPCSTR short_name, LPCSTR file_name, LPSTR buffer,
                         WORD size);
// 5080: registers the path of a newly created configuration file for a module. TRUE when kept.
QV_CAPI BOOL QVCFGREGISTERNAME(LPCSTR module_file, LPCSTR path);
// 5082: kind 1 = the installation directory with a trailing backslash; other kinds give an
// empty buffer. Returns the length, 0 on failure.
QV_CAPI int QVCFGGETPROGRAMDIR(HINSTANCE instance, WORD kind, LPSTR buffer, WORD size);
// QVCfgGetDefaultPath (5083): the per-user writable suite directory with a trailing backslash,
// created when missing. user_id is the mail program's user identifier (one desktop user: not
// used). Returns the length, 0 on failure (empty buffer).
QV_CAPI int QVCfgGetDefaultPath(WORD user_id, WORD kind, LPSTR buffer, WORD size);
// 814: the user's language code, WIN.INI [QVSuite] "Language" (default 0: no adjustment).
QV_CAPI WORD QVGETLANGUAGE(void);
// 6: the product serial text, WIN.INI [QVSuite] "Serial" (default "Not registered"). Returns
// the length, 0 (empty buffer) when it does not fit.
QV_CAPI int QVGETSERIAL(LPSTR buffer, WORD size);

// ---- password obfuscation ----
// 2: mode 0 scrambles, mode 1 unscrambles. Keyed, length-preserving substitution over the
// printable characters 0x21-0x7E except ';' (blank, ';' and other bytes stay). The key is
// WIN.INI [QVSuite] "ScrambleKey" (default "QVCORE"). Returns a library buffer (one per task)
// that the caller copies at once; "" for a null text, a text over 255 characters or a bad mode.
QV_CAPI LPSTR QVSCRAMBLE(WORD mode, LPCSTR text);
// 15: copies src to dst writing each `from` as `to` and each `to` as `to to`. The output limit
// is 59 characters for the password pair (' ', ';') and 255 otherwise; dst needs limit+1 bytes.
// Returns nonzero on success, 0 (empty dst) when the result would be longer.
QV_CAPI WORD QVENCODECHARS(LPCSTR src, LPSTR dst, WORD from, WORD to);
// 16: undoes 15: `to to` becomes `to`, a single `to` becomes `from`. Same limits.
QV_CAPI WORD QVDECODECHARS(LPCSTR src, LPSTR dst, WORD to, WORD from);

// ---- host names (the Windows directory's HOSTS table) ----
// 20: begins (or restarts) the enumeration of the calling task; returns the number of names.
QV_CAPI int QVHOSTBEGIN(WORD reserved);
// 19: the next record, null at the end or without a begun enumeration.
QV_CAPI LPQVHOSTRECORD QVHOSTNEXT(void);
// 21: ends the enumeration and frees its records.
QV_CAPI void QVHOSTEND(void);

// ---- cursor, timers, WinSock texts ----
// 4000 / 4001: the hourglass cursor on and off; calls nest, the cursor before the first is
// restored by the last.
QV_CAPI void QVBUSYCURSORON(void);
QV_CAPI void QVBUSYCURSOROFF(void);
// 4011: a periodic WM_TIMER of ms milliseconds for hwnd with the given id; nonzero on success.
QV_CAPI WORD QVSTARTTIMER(HWND hwnd, WORD id, WORD ms, TIMERPROC proc);
// 4012: stops it; nonzero when there was one.
QV_CAPI WORD QVSTOPTIMER(HWND hwnd, WORD id);
// 5100: the text of a WinSock error code (at most 79 characters). Returns its length, 0 with
// an empty buffer for an unknown code or a buffer too small.
QV_CAPI WORD QVWSERRORTEXT(WORD error, LPSTR buffer, WORD size);

// ---- windows ----
// 140: the pane window pane_id of the status bar bar_id in dialog, or null.
QV_CAPI HWND QVSTATUSBARPANE(HWND dialog, WORD bar_id, WORD pane_id);
// 64: creates the log window owned by parent; null on failure.
QV_CAPI HWND QVCREATELOGWINDOW(HWND parent, const QVLOGSETTINGS* settings);
// 60: appends text (CR LF or LF separate lines) to the log window. Nonzero on success.
QV_CAPI WORD QVLOGAPPEND(HWND log, LPCSTR text, WORD reserved1, WORD reserved2);
// 5024: draws a progress bar filling the control's client area: percent (0-100, clamped)
// filled, with "text percent%" centred (just "percent%" for a null or empty text).
QV_CAPI void QVDRAWPROGRESS(HWND control, HDC dc, WORD percent, LPCSTR text, WORD reserved);
// 41: the file-open dialog with the caller's strings (title, default extension and filter ids
// in resource_instance's string table). Nonzero with the chosen full path in buffer; 0 with
// an empty buffer when cancelled (a headless desktop on which nobody answers cancels it), or
// when the path does not fit.
QV_CAPI WORD QVFILEOPENDIALOG(HWND owner, LPSTR buffer, WORD size, LPCSTR initial_dir,
                              HINSTANCE resource_instance, WORD title_id, WORD ext_id, WORD filter_id);
// 3990: the About box listing the versions of the named modules (file names, ended by a null
// pointer; at most 32 are read).
QV_CAPI void QVABOUTBOX(HWND owner, int reserved, ...);

// ---- C++ interface for the suite's own code ----
namespace qvcore {

// DOS names without a trailing backslash ("C:\\QVSUITE", "C:\\QVUSER").
QV_EXPORT std::string install_dir();
QV_EXPORT std::string user_dir();
// The per-user directory, created when missing; "" when it cannot be made.
QV_EXPORT std::string ensure_user_dir();
// The full path of a configuration file as 5081 gives it ("" for bad arguments).
QV_EXPORT std::string config_file_path(const std::string& program_file, const std::string& file_name);
// Ordinal 15 / 16 with an explicit output size (bytes, NUL included). False (empty out) when
// the result does not fit.
QV_EXPORT bool encode_chars(const char* src, char from, char to, char* out, size_t out_size);
QV_EXPORT bool decode_chars(const char* src, char to, char from, char* out, size_t out_size);
// A password's stored form (2 then 15) and back (16 then 2); nullopt when it does not fit the
// 59-character limit or the stored text is malformed.
QV_EXPORT std::optional<std::string> store_password(const std::string& clear);
QV_EXPORT std::optional<std::string> load_password(const std::string& stored);
// True while the busy cursor is on.
QV_EXPORT bool busy_cursor_active();
// The lines of a log window (empty for another window).
QV_EXPORT std::vector<std::string> log_lines(HWND log);

namespace testing {
// What the file-open dialog of ordinal 41 was asked to show.
struct FileDialogRequest {
  HWND owner;
  std::string initial_dir;
  std::string title;
  std::string default_ext;
  std::string filter;  // as in the string table: "Text|*.txt|All Files (*.*)|*.*|"
};
// Answers ordinal 41 in place of the common open dialog: return a path (DOS or host name)
// to choose it, nullopt to cancel. An empty function puts the dialog back.
using FileDialogHook = std::function<std::optional<std::string>(const FileDialogRequest&)>;
QV_EXPORT void set_file_dialog_hook(FileDialogHook hook);
}  // namespace testing

}  // namespace qvcore
