// The module descriptor of QVTRAITS: its start-up and exit entries and its plain function
// exports (the classes leave the library through their export marks).
#include <platform/module.h>
#include <qvtraits/qvtraits.h>

namespace {

const platform::ExportEntry kExports[] = {
    {0, "ASSERTBOX", reinterpret_cast<void*>(&ASSERTBOX)},
    {0, "_QV_TRAITGETID", reinterpret_cast<void*>(&_QV_TRAITGETID)},
    {0, "_QV_TRAITRELEASEID", reinterpret_cast<void*>(&_QV_TRAITRELEASEID)},
    {0, "LIBMAIN", reinterpret_cast<void*>(&LIBMAIN)},
    {0, "WEP", reinterpret_cast<void*>(&WEP)},
};

const platform::ModuleInfo kModule = {
    "QVTRAITS", &LIBMAIN, &WEP, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
