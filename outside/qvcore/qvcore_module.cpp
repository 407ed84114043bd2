// The QVCORE module: its export table by ordinal and name, start-up (window classes) and exit.
#include "qvcore_internal.h"

#include <platform/module.h>

namespace {

// Both are declared ahead because kModule needs their addresses, while their bodies come after the
// g_instance they use.
BOOL qvcore_lib_main(HINSTANCE instance, WORD, WORD, LPSTR);
int qvcore_wep(int);

// The exported name is made from the function's own identifier, so name and address cannot drift
// apart. The ordinal is typed by hand and has to match the QVCORE_ORD_ value in qvcore.h.
#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

// GET_inistring carries 0 because qvcore.h gives it no ordinal.
const platform::ExportEntry kExports[] = {
    QV_ENTRY(2, QVSCRAMBLE),
    QV_ENTRY(6, QVGETSERIAL),
    QV_ENTRY(15, QVENCODECHARS),
    QV_ENTRY(16, QVDECODECHARS),
    QV_ENTRY(19, QVHOSTNEXT),
    QV_ENTRY(20, QVHOSTBEGIN),
    QV_ENTRY(21, QVHOSTEND),
    QV_ENTRY(41, QVFILEOPENDIALOG),
    QV_ENTRY(60, QVLOGAPPEND),
    QV_ENTRY(64, QVCREATELOGWINDOW),
    QV_ENTRY(140, QVSTATUSBARPANE),
    QV_ENTRY(814, QVGETLANGUAGE),
    QV_ENTRY(3990, QVABOUTBOX),
    QV_ENTRY(4000, QVBUSYCURSORON),
    QV_ENTRY(4001, QVBUSYCURSOROFF),
    QV_ENTRY(4011, QVSTARTTIMER),
    QV_ENTRY(4012, QVSTOPTIMER),
    QV_ENTRY(5024, QVDRAWPROGRESS),
    QV_ENTRY(5080, QVCFGREGISTERNAME),
    QV_ENTRY(5081, QVCfgGetName),
    QV_ENTRY(5082, QVCFGGETPROGRAMDIR),
    QV_ENTRY(5083, QVCfgGetDefaultPath),
    QV_ENTRY(5100, QVWSERRORTEXT),
    QV_ENTRY(0, GET_inistring),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "QVCORE", &qvcore_lib_main, &qvcore_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,  0,                nullptr,     0,
};

platform::ModuleRegistrar g_registrar(&kModule);
// Null until qvcore_lib_main runs; after that it is the instance the window classes were
// registered with.
HINSTANCE g_instance = nullptr;

BOOL qvcore_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  // The library serves its other entries even when a class cannot be registered.
  qvcore::detail::register_window_classes(instance);
  return TRUE;
}

int qvcore_wep(int) {
  // Classes are unregistered with the same instance that registered them, and not at all if
  // start-up never ran.
  if (g_instance) qvcore::detail::unregister_window_classes(g_instance);
  return 1;
}

}  // namespace

namespace qvcore::detail {
// Before start-up has stored an instance, the registrar's own one is used instead.
HINSTANCE module_instance() { return g_instance ? g_instance : g_registrar.instance(); }
}  // namespace qvcore::detail
