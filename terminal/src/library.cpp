// The library's start and exit (the shared table of taps) and its export table, by ordinal
// and by name; ordinal 1 is the exit entry.
#include "asyncterm.h"
#include "library_state.h"

#include <platform/module.h>
#include <win/kernel.h>

#include <cstring>

namespace asyncterm {

// Constructed on the first call, so callers need not care about the order in which statics are
// initialised.
LibraryState& state() {
  static LibraryState s;  // per loaded copy, gone with it
  return s;
}

bool start_library(HINSTANCE instance) {
  LibraryState& s = state();
  s.instance = instance;
  // A repeated start keeps the table and its taps and replaces just the instance; allocating again
  // would lose the first handle.
  if (s.taps) return true;
  // Zeroed memory gives a tap count of 0, so the table starts empty without a constructor.
  s.taps_handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT | GMEM_SHARE, sizeof(TapTable));
  if (!s.taps_handle) return false;
  // The block is moveable, so the lock is held until end_library; the raw pointer in taps relies
  // on it.
  s.taps = static_cast<TapTable*>(GlobalLock(s.taps_handle));
  if (!s.taps) {
    GlobalFree(s.taps_handle);
    // With the handle null again, end_library will not free the block a second time.
    s.taps_handle = nullptr;
    return false;
  }
  return true;
}

// Does no harm after a failed start or a previous exit, since the handle is then null.
void end_library() {
  LibraryState& s = state();
  if (s.taps_handle) {
    GlobalUnlock(s.taps_handle);
    GlobalFree(s.taps_handle);
  }
  s.taps_handle = nullptr;
  s.taps = nullptr;
  // The pending data is just forgotten here, not freed.
  s.pending_data = nullptr;
  s.pending_length = 0;
  s.pending_positions.clear();
}

}  // namespace asyncterm

namespace {

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) { return asyncterm::start_library(instance) ? TRUE : FALSE; }

int lib_wep(int) {
  asyncterm::end_library();
  return 1;
}

}  // namespace

// Shares lib_wep with the module record, so either exit route does the same cleanup.
QV_CAPI int WEP(int exit_type) { return lib_wep(exit_type); }

namespace {

// ATAPI_EXPORT(100, ATAPIVERSION) gives {100, "ATAPIVERSION", its address}, so name and function
// cannot disagree.
#define ATAPI_EXPORT(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
// Ordinals are written out, not derived from position: 112 is followed by 117.
const platform::ExportEntry kExports[] = {
    ATAPI_EXPORT(1, WEP),
    ATAPI_EXPORT(100, ATAPIVERSION),
    ATAPI_EXPORT(101, ATAPIINCOMINGDATA),
    ATAPI_EXPORT(102, ATAPICONNECT),
    ATAPI_EXPORT(103, ATAPIDISCONNECT),
    ATAPI_EXPORT(104, ATAPISCRIPTSENDKEY),
    ATAPI_EXPORT(105, ATAPISCRIPTREADSCREEN),
    ATAPI_EXPORT(106, ATAPISCRIPTSCREENSIZE),
    ATAPI_EXPORT(107, ATAPISCRIPTREADCURSOR),
    ATAPI_EXPORT(108, ATAPIGETINSTANCEWINDOW),
    ATAPI_EXPORT(109, ATAPIWAITADDLINE),
    ATAPI_EXPORT(110, ATAPIWAITFORTEXT),
    ATAPI_EXPORT(111, ATAPISCRIPTSEARCHSCREEN),
    ATAPI_EXPORT(112, ATAPISCRIPTCAPTURE),
    ATAPI_EXPORT(117, ATAPIWAITCREATE),
    ATAPI_EXPORT(118, ATAPIWAITEND),
    ATAPI_EXPORT(119, ATAPIWAITSENDDATA),
    ATAPI_EXPORT(120, ATAPITELNETDATAREGISTER),
    ATAPI_EXPORT(121, ATAPITELNETDATAGET),
    ATAPI_EXPORT(122, ATAPITELNETDATAUNREGISTER),
    ATAPI_EXPORT(123, ATAPISENDFILE),
    ATAPI_EXPORT(124, ATAPIRECEIVEFILE),
    ATAPI_EXPORT(125, ATAPIAFTFILLSTRUCT),
    ATAPI_EXPORT(126, ATAPISNAMEREGISTER),
    ATAPI_EXPORT(127, ATAPISNAMEUNREGISTER),
    ATAPI_EXPORT(128, ATAPISNAMEGETNAME),
    ATAPI_EXPORT(129, ATAPISNAMEGETWINDOW),
    ATAPI_EXPORT(130, ATAPISNAMECONNECT),
    ATAPI_EXPORT(131, ATAPISNAMEDISCONNECT),
    ATAPI_EXPORT(132, ATAPIDIAL),
    ATAPI_EXPORT(133, ATAPIHANGUP),
    ATAPI_EXPORT(134, ATAPISNAMESETNAME),
    ATAPI_EXPORT(135, ATAPITELNETDATAGETINTERNAL),
    ATAPI_EXPORT(136, ATAPISNAMEGETFIRSTFREESNAME),
    ATAPI_EXPORT(137, ATAPISNAMEGETFIRSTACTIVESNAME),
};
#undef ATAPI_EXPORT

const platform::ModuleInfo kModule = {"ASYNCTERM", &lib_main, &lib_wep, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
// Must stay below kModule and kExports: statics in one file are initialised in order of
// definition.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
