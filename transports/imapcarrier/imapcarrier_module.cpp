// The QVIMAPCARRIER module: its exports by name (the account classes are linked directly),
// its string table, and its start and exit routines.
#include "imapcarrier_internal.h"

#include <platform/module.h>
#include <win/kernel.h>

namespace {

BOOL lib_main(HINSTANCE, WORD, WORD, LPSTR) { return TRUE; }
int wep(int) { return 1; }

#define QV_ENTRY(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
const platform::ExportEntry kExports[] = {
    QV_ENTRY(XTPREGISTER),
    QV_ENTRY(XTPUNREGISTER),
    QV_ENTRY(XTPINSTALLINFO),
    QV_ENTRY(XTPSENDMESSAGE),
    QV_ENTRY(XTPABORTSENDMESSAGE),
    QV_ENTRY(XPTINSTALLFORCURRUSER),
    QV_ENTRY(XPTCHANGESETTINGSFORCURRUSER),
    QV_ENTRY(XPTUNINSTALLFORCURRUSER),
    QV_ENTRY(XPTGETDLLNAMEANDDESC),
    QV_ENTRY(XPTGETUIDLLNAME),
    QV_ENTRY(XPTGLOBALQUERY),
    QV_ENTRY(_INITIATEIMAPSETTINGS),
    QV_ENTRY(_SAVEIMAPSETTINGS),
    QV_ENTRY(_RELOADIMAPSETTINGS),
    QV_ENTRY(_DESTROYIMAPSETTINGS),
    QV_ENTRY(CREATEIMAPSETNODE),
    {0, "PIMAPSETTINGS", reinterpret_cast<void*>(&PIMAPSETTINGS)},
};
#undef QV_ENTRY

const platform::StringEntry kStrings[] = {
    {IDS_QVIMAP_SUPPORT, "IMAP4"},
    {IDS_QVIMAP_DESCRIPTION,
     "Veltrane's support for Internet Message Access Protocol \r\n (supports IMAP4 multi servers & types)"},
};

const platform::ModuleInfo kModule = {
    "QVIMAPCARRIER", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, kStrings,
    QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace qvimap {
HINSTANCE module_instance() { return g_registrar.instance(); }
}  // namespace qvimap
