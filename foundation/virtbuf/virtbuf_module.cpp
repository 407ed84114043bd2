// The VIRTBUF module: its exports, its start-up LIBMAIN and its exit routine WEP.
#include "stack_notice.h"
#include "virtbuf.h"

#include <platform/module.h>

namespace {

qvhelpers::StackNotice g_stack_notice;
HINSTANCE g_instance = nullptr;

BOOL virtbuf_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  INITDNBTABLE();
  // Storage does not depend on a network stack: without one the library loads all the same.
  g_stack_notice.attach(instance);
  return TRUE;
}

int virtbuf_wep(int) {
  g_stack_notice.detach();
  return 1;
}

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    {0, "LIBMAIN", reinterpret_cast<void*>(&virtbuf_lib_main)},
    {0, "WEP", reinterpret_cast<void*>(&virtbuf_wep)},
    QV_ENTRY(VBUF_CREATE),
    QV_ENTRY(VBUF_DESTROY),
    QV_ENTRY(VBUF_ADD),
    QV_ENTRY(VBUF_UPDATE),
    QV_ENTRY(VBUF_READ),
    QV_ENTRY(VBUF_GETPARAMS),
    QV_ENTRY(VBUF_SETPARAMS),
    QV_ENTRY(VBUF_VERSION),
    QV_ENTRY(ENUMRECORDS),
    QV_ENTRY(INITDNBTABLE),
    QV_ENTRY(ADDENTRYTOTABLE),
    QV_ENTRY(DELETEIDFROMTABLE),
    QV_ENTRY(FINDENTRYINDLLTABLE_ID),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "VIRTBUF", &virtbuf_lib_main, &virtbuf_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,   0,                 nullptr,      0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

// Start-up and exit by name, for callers that link them; the export table points at the same code.
QV_CAPI BOOL LIBMAIN(HINSTANCE instance, WORD data_segment, WORD heap_size, LPSTR cmd_line) {
  return virtbuf_lib_main(instance, data_segment, heap_size, cmd_line);
}
QV_CAPI int WEP(int exit_type) { return virtbuf_wep(exit_type); }
