// Between the COMMDLG module's own source files.
#pragma once

#include <platform/dialog_template.h>
#include <win/commdlg.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <string>

namespace platform::commdlg {

// The running task's last error (CommDlgExtendedError).
void set_error(DWORD error);
DWORD last_error();

// The module's instance (dialogs are made for it).
HINSTANCE module_instance_handle();

// Runs a modal dialog from a template table, or from the caller's own template: a resource
// (instance + name) or a block in memory. state is what the procedure finds with state_of.
// Returns the EndDialog result; -1 (and the error set) when the dialog could not be made.
int run_modal(const dialog_template::Dialog& table, HWND owner, DLGPROC proc, void* state, bool use_custom,
              HINSTANCE custom_instance, LPCSTR custom_name, HGLOBAL custom_block);
// A modeless one the same way; nullptr (and the error set) on failure.
HWND run_modeless(const dialog_template::Dialog& table, HWND owner, DLGPROC proc, void* state, bool use_custom,
                  HINSTANCE custom_instance, LPCSTR custom_name);

// The state a dialog was made with (set at WM_INITDIALOG from its lParam).
void* state_of(HWND dialog);
void remember_state(HWND dialog, void* state);
void forget_state(HWND dialog);

// A control of the standard classes at dialog-unit coordinates.
dialog_template::Item item(BYTE cls, const char* text, WORD id, int x, int y, int cx, int cy, DWORD style);

std::string item_text(HWND dialog, int id);

}  // namespace platform::commdlg
