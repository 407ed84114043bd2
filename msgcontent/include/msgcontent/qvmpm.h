// The plug-in interface of message-processor modules: nine entries every module library
// exports by name. Texts a module hands out through an LPSTR* stay the module's and go back
// through QVMPM_FreeResult once the host has used them.
#pragma once

#include <win/types.h>

extern "C" {
typedef WORD (*QVMPM_InitializeModuleFn)(WORD reserved);
typedef WORD (*QVMPM_UninitializeModuleFn)(WORD reserved);
typedef WORD (*QVMPM_GetMenuItemTextFn)(WORD index, LPSTR* text);
// kind 1: the whole text, 2: one block. Status 0 or 1: success with the replacement in result;
// 2: cancelled; any other value an error code for QVMPM_GetErrorText.
typedef WORD (*QVMPM_ProcessTextFn)(WORD kind, const char* text, DWORD length, LPSTR* result, DWORD* ignored,
                                    HWND parent, DWORD reserved1, DWORD reserved2, DWORD reserved3);
typedef void (*QVMPM_FreeResultFn)(LPSTR text);
// Non-zero when a block [start, end) was found at or after *start.
typedef WORD (*QVMPM_FindNextTextBlockFn)(WORD kind, const char* text, DWORD* start, DWORD* end, DWORD reserved);
typedef WORD (*QVMPM_GetErrorTextFn)(WORD status, LPSTR* text);
typedef void (*QVMPM_GetModuleInfoFn)();
typedef WORD (*QVMPM_ProcessFileFn)(WORD operation, LPCSTR path, LPSTR* result1, LPSTR* result2, HWND owner,
                                    void* reserved, void* data, DWORD flags);
// The option callback of operation 1 with flags 8: called once per option.
typedef DWORD (*QVMPM_OptionCallback)(LPCSTR option_text, DWORD option_flags, HWND owner, WORD reserved1,
                                      WORD reserved2);
}

// The option record of QVMPM_ProcessFile with flags 0x80 and 0x400 (little-endian layout).
#pragma pack(push, 1)
struct QVMPM_OPTIONRECORD {
  DWORD module_value;  // filled by the module at 0x80; not read by the host
  DWORD option_flags;  // set by the host before 0x400
  WORD icon;           // given back by the module at 0x400; 0 = none
};
#pragma pack(pop)
static_assert(sizeof(QVMPM_OPTIONRECORD) == 10, "the option record is shared with the modules");
