// The dialog manager of USER: dialogs made from templates in the binary layout (resources of
// type RT_DIALOG, or templates in memory), modal and modeless, keyboard navigation between the
// controls, and the helpers that read and set controls by id.
//
// Dialog units: one horizontal unit is a quarter of the dialog font's average character width,
// one vertical unit an eighth of its height. The dialog font is the template's DS_SETFONT face
// and size, else the system font.
//
// A modal dialog (DialogBox...) disables its owner and runs its own message loop until
// EndDialog; tests answer it through platform::testing (platform/ui_testing.h).
#pragma once

#include <win/types.h>
#include <win/user.h>

// ---- dialog styles ----
#define DS_ABSALIGN 0x01L
#define DS_SYSMODAL 0x02L
#define DS_3DLOOK 0x04L     // accepted, looks the same
#define DS_LOCALEDIT 0x20L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_NOIDLEMSG 0x100L
#define DS_CENTER 0x0800L   // centred on the owner (or the screen)

// ---- WM_GETDLGCODE answers ----
#define DLGC_WANTARROWS 0x0001
#define DLGC_WANTTAB 0x0002
#define DLGC_WANTALLKEYS 0x0004
#define DLGC_WANTMESSAGE 0x0004
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_WANTCHARS 0x0080
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000

// ---- dialog messages ----
#define DM_GETDEFID (WM_USER + 0)  // MAKELRESULT(id, DC_HASDEFID), 0 when there is none
#define DM_SETDEFID (WM_USER + 1)  // wParam the new default push button's id
#define DC_HASDEFID 0x534B

// WM_NEXTDLGCTL: lParam FALSE: wParam 0 the next control, non-zero the previous one;
// lParam TRUE: wParam the window to focus.

// ---- the dialog window's fields (GetWindowLong/GetWindowLongPtr) ----
// Pointer-sized values stored here are kept whole for the Ptr forms.
#define DWL_MSGRESULT 0  // what a dialog procedure that answered TRUE wants returned
#define DWL_DLGPROC 4
#define DWL_USER 8
#define DWLP_MSGRESULT DWL_MSGRESULT
#define DWLP_DLGPROC DWL_DLGPROC
#define DWLP_USER DWL_USER
// cbWndExtra of a private dialog class whose procedure calls DefDlgProc.
#define DLGWINDOWEXTRA 30

// The dialog manager's own class, for GetClassInfo and private dialog classes.
#define WC_DIALOG "#32770"

// ---- creating and ending dialogs ----
// template_name: a resource name or MAKEINTRESOURCE number of an RT_DIALOG resource of
// instance. A modal dialog returns EndDialog's result, -1 when it could not be made.
QV_CAPI int DialogBox(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
QV_CAPI int DialogBoxParam(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc,
                           LPARAM init_param);
// A template in a global memory block (the block's size bounds the parse).
QV_CAPI int DialogBoxIndirect(HINSTANCE instance, HGLOBAL dialog_template, HWND owner,
                              DLGPROC proc);
QV_CAPI int DialogBoxIndirectParam(HINSTANCE instance, HGLOBAL dialog_template, HWND owner,
                                   DLGPROC proc, LPARAM init_param);
// Modeless: the dialog window (NULL on failure); the caller's loop passes its messages through
// IsDialogMessage and ends it with DestroyWindow (or EndDialog, which hides it).
QV_CAPI HWND CreateDialog(HINSTANCE instance, LPCSTR template_name, HWND owner, DLGPROC proc);
QV_CAPI HWND CreateDialogParam(HINSTANCE instance, LPCSTR template_name, HWND owner,
                               DLGPROC proc, LPARAM init_param);
// A template in memory (a pointer to its bytes, e.g. from LockResource or GlobalLock).
QV_CAPI HWND CreateDialogIndirect(HINSTANCE instance, const void* dialog_template, HWND owner,
                                  DLGPROC proc);
QV_CAPI HWND CreateDialogIndirectParam(HINSTANCE instance, const void* dialog_template,
                                       HWND owner, DLGPROC proc, LPARAM init_param);
// Ends a modal dialog's loop with result (a modeless one is only hidden). FALSE for a window
// that is not a dialog.
QV_CAPI BOOL EndDialog(HWND dialog, int result);
QV_CAPI LRESULT DefDlgProc(HWND dialog, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- keyboard navigation ----
// Handles the dialog keys of a message meant for dialog or one of its controls (Tab, arrows,
// Enter, Escape, mnemonics) and dispatches everything else; TRUE when msg was used up.
QV_CAPI BOOL IsDialogMessage(HWND dialog, MSG* msg);
QV_CAPI HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
QV_CAPI HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

// ---- controls by id ----
QV_CAPI HWND GetDlgItem(HWND dialog, int id);
QV_CAPI void SetDlgItemText(HWND dialog, int id, LPCSTR text);
QV_CAPI int GetDlgItemText(HWND dialog, int id, LPSTR buffer, int max_count);
QV_CAPI void SetDlgItemInt(HWND dialog, int id, UINT value, BOOL is_signed);
// The number in the control's text (leading and trailing blanks allowed); *translated FALSE
// and 0 for no number or one out of the 16-bit range (signed: -32768..32767, else 0..65535).
QV_CAPI UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL is_signed);
QV_CAPI void CheckDlgButton(HWND dialog, int id, UINT check);
QV_CAPI UINT IsDlgButtonChecked(HWND dialog, int id);
// Checks check_id and clears every other button with an id from first_id to last_id.
QV_CAPI void CheckRadioButton(HWND dialog, int first_id, int last_id, int check_id);
QV_CAPI LRESULT SendDlgItemMessage(HWND dialog, int id, UINT msg, WPARAM wparam, LPARAM lparam);

// ---- dialog units ----
QV_CAPI void MapDialogRect(HWND dialog, LPRECT rect);
// MAKELONG(horizontal, vertical) base units of the system font, in pixels.
QV_CAPI DWORD GetDialogBaseUnits(void);

// ---- directory lists over the drive mapping ----
// Fills list box id_list_box with the files of path_spec ("C:\MAIL\*.TXT"; a folder or a bare
// pattern is relative to the current folder) matching attributes (DDL_*), sets the current
// drive and folder when path_spec names a folder, and shows the folder in static id_static.
// path_spec is left holding the pattern. 0 when the path is bad, else non-zero.
QV_CAPI int DlgDirList(HWND dialog, LPSTR path_spec, int id_list_box, int id_static,
                       UINT attributes);
QV_CAPI int DlgDirListComboBox(HWND dialog, LPSTR path_spec, int id_combo_box, int id_static,
                               UINT attributes);
// The selected entry into path (at most max_count bytes with the NUL): a drive "c:", a folder
// "name\" or a file name; TRUE when it is a drive or folder.
QV_CAPI BOOL DlgDirSelectEx(HWND dialog, LPSTR path, int max_count, int id_list_box);
QV_CAPI BOOL DlgDirSelectComboBoxEx(HWND dialog, LPSTR path, int max_count, int id_combo_box);
// The old forms: path must hold 128 bytes.
QV_CAPI BOOL DlgDirSelect(HWND dialog, LPSTR path, int id_list_box);
QV_CAPI BOOL DlgDirSelectComboBox(HWND dialog, LPSTR path, int id_combo_box);
