// The QVHELPERS module: its export table by name and ordinal, its start-up (the stack attach
// notice) and its exit routine WEP (the detach notice).
#include "qvhelpers.h"
#include "stack_notice.h"

#include <platform/module.h>

namespace {

qvhelpers::StackNotice g_stack_notice;

BOOL helpers_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  // The library serves its callers whether or not a TCP/IP stack is on the desktop.
  g_stack_notice.attach(instance);
  return TRUE;
}

int helpers_wep(int) {
  g_stack_notice.detach();
  return 1;
}

#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    {1, "WEP", reinterpret_cast<void*>(&helpers_wep)},
    QV_ENTRY(2, QV_GETFILEDRIVE),
    QV_ENTRY(3, QV_GETFILEEXTENSION),
    QV_ENTRY(4, QV_GETFILEPATH),
    QV_ENTRY(5, QV_GETFILENAME),
    QV_ENTRY(6, QV_REMOVEEXTENSION),
    QV_ENTRY(7, QV_ISABSOLUTEPATH),
    QV_ENTRY(8, QV_FILEEXISTS),
    QV_ENTRY(9, QV_HASWILDCARD),
    QV_ENTRY(10, QV_BUILDFILENAME),
    QV_ENTRY(11, QV_SIZEOFFILE),
    QV_ENTRY(12, QV_DELETEFILE),
    QV_ENTRY(13, QV_BASEFILENAME),
    QV_ENTRY(14, _HSTRCPY),
    QV_ENTRY(15, _HSTRNCPY),
    QV_ENTRY(16, _HSTRLEN),
    QV_ENTRY(17, _HSTRCMP),
    QV_ENTRY(18, _HSTRNCMP),
    QV_ENTRY(19, _HSTRCAT),
    QV_ENTRY(20, _HMEMSET),
    QV_ENTRY(21, _HMEMCPY),
    QV_ENTRY(22, _HSTRCHR),
    QV_ENTRY(23, _HSTRSTR),
    QV_ENTRY(24, QV_FREE),
    QV_ENTRY(25, QV_MALLOC),
    QV_ENTRY(26, QV_REALLOC),
    QV_ENTRY(27, QV_GARBAGECOLLECT),
    QV_ENTRY(28, QV_SIZEOFMEMORY),
    QV_ENTRY(29, QV_GETSERVERNAME),
    QV_ENTRY(30, QV_REMOVESERVERNAME),
    QV_ENTRY(31, QV_FINDFIRST),
    QV_ENTRY(32, QV_FINDNEXT),
    QV_ENTRY(33, QV_ISWRITABLE),
    QV_ENTRY(34, QV_COPYFILE),
    QV_ENTRY(35, QV_OPENFILEREAD),
    QV_ENTRY(36, QV_OPENFILEWRITE),
    QV_ENTRY(37, QV_OPENFILEAPPEND),
    QV_ENTRY(38, QV_CLOSEFILE),
    QV_ENTRY(39, QV_WRITEFILE),
    QV_ENTRY(40, QV_READFILE),
    QV_ENTRY(41, QV_GETDRIVE),
    QV_ENTRY(42, QV_SETDRIVE),
    QV_ENTRY(43, QV_FILESEEK),
    QV_ENTRY(44, QV_GETLASTERROR),
    QV_ENTRY(45, QV_FILELOCK),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "QVHELPERS", &helpers_lib_main, &helpers_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,     0,                 nullptr,      0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// The exit routine by name, for callers that link it; the export table points at the same code.
QV_CAPI int WEP(int exit_type) { return helpers_wep(exit_type); }
