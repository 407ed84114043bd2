// Modules and resources (module KERNEL): loading libraries by name, their entries by name or
// ordinal, use counts, start-up and exit routines, and the raw resources each module carries
// (string tables, dialog templates, menus, accelerators, bitmaps, icons, cursors).
#pragma once

#include <win/types.h>

// ---- load results ----
// LoadLibrary returns a handle above HINSTANCE_ERROR on success, otherwise one of these codes
// (the values Windows 3.1 gave).
#define HINSTANCE_ERROR ((HINSTANCE)32)
#define LOADLIB_OUT_OF_MEMORY 0   // no memory, or a bad (empty or NULL) name
#define LOADLIB_INIT_FAILED 0     // the library's LibMain returned FALSE; it is unloaded again
#define LOADLIB_FILE_NOT_FOUND 2  // no such module file
#define LOADLIB_PATH_NOT_FOUND 3  // a folder of a given path is missing
#define LOADLIB_BAD_FORMAT 11     // the file exists but is not a loadable module

// ---- exit codes passed to WEP ----
#define WEP_SYSTEM_EXIT 1  // the desktop (process) is ending
#define WEP_FREE_DLL 0     // the library's last FreeLibrary

// ---- resource types ----
#define RT_CURSOR MAKEINTRESOURCE(1)
#define RT_BITMAP MAKEINTRESOURCE(2)
#define RT_ICON MAKEINTRESOURCE(3)
#define RT_MENU MAKEINTRESOURCE(4)
#define RT_DIALOG MAKEINTRESOURCE(5)
#define RT_STRING MAKEINTRESOURCE(6)
#define RT_FONTDIR MAKEINTRESOURCE(7)
#define RT_FONT MAKEINTRESOURCE(8)
#define RT_ACCELERATOR MAKEINTRESOURCE(9)
#define RT_RCDATA MAKEINTRESOURCE(10)
#define RT_GROUP_CURSOR MAKEINTRESOURCE(12)
#define RT_GROUP_ICON MAKEINTRESOURCE(14)
// The same numbers, for switch statements and tables.
#define RT_CURSOR_ID 1
#define RT_BITMAP_ID 2
#define RT_ICON_ID 3
#define RT_MENU_ID 4
#define RT_DIALOG_ID 5
#define RT_STRING_ID 6
#define RT_FONTDIR_ID 7
#define RT_FONT_ID 8
#define RT_ACCELERATOR_ID 9
#define RT_RCDATA_ID 10
#define RT_GROUP_CURSOR_ID 12
#define RT_GROUP_ICON_ID 14

// ---- modules ----
// name: "NAME", "NAME.DLL", "NAME.EXE" (any case) or a host path to a .so file. The file is
// lib<name>.so (name lower-cased), found without regard to case in the folder of the running
// program, then in each folder of QV_MODULE_PATH. Returns the module's instance handle with
// its use count raised, or a code of 32 or below (LOADLIB_*) on failure.
QV_CAPI HINSTANCE LoadLibrary(LPCSTR name);
// Lowers the use count; at zero the library's WEP runs (WEP_FREE_DLL) and it is unloaded.
QV_CAPI void FreeLibrary(HINSTANCE instance);
// The handle of a loaded module by name (any case, with or without extension), or NULL.
// NULL gives the running task's program module.
QV_CAPI HMODULE GetModuleHandle(LPCSTR name);
// The use count of a loaded module (0 for an unknown handle).
QV_CAPI int GetModuleUsage(HINSTANCE instance);
// The host path of the module's file (the .so or the program); NULL gives the running task's
// program. Cut to size-1 characters and terminated; returns the length copied, 0 for an
// unknown module.
QV_CAPI int GetModuleFileName(HINSTANCE instance, LPSTR file_name, int size);
// An entry by name (matched without regard to case) or by ordinal (MAKEINTRESOURCE(n)), or NULL.
QV_CAPI FARPROC GetProcAddress(HINSTANCE instance, LPCSTR proc_name);

// Procedure instances needed no thunks in protected mode: the procedure itself is returned.
#define MakeProcInstance(proc, instance) ((FARPROC)(proc))
#define FreeProcInstance(proc) ((void)(proc))

// ---- resources ----
// String id from the module's string table, cut to size-1 characters and terminated. Returns
// the number of characters copied (not counting the terminator), 0 when the id is missing.
QV_CAPI int LoadString(HINSTANCE instance, UINT id, LPSTR buffer, int size);
// name and type: MAKEINTRESOURCE(n), "#n" or a string name (any case). String tables are
// found as RT_STRING blocks numbered id/16+1, sixteen counted strings each, as Windows kept them.
QV_CAPI HRSRC FindResource(HINSTANCE instance, LPCSTR name, LPCSTR type);
QV_CAPI HGLOBAL LoadResource(HINSTANCE instance, HRSRC resource);
// The resource's bytes in the binary layout of its type (read-only), or NULL.
QV_CAPI void* LockResource(HGLOBAL resource);
// Resources never move: always FALSE (nothing left locked).
QV_CAPI BOOL UnlockResource(HGLOBAL resource);
// FALSE when the resource was freed, TRUE for a bad handle (the Windows 3.1 sense).
QV_CAPI BOOL FreeResource(HGLOBAL resource);
QV_CAPI DWORD SizeofResource(HINSTANCE instance, HRSRC resource);
