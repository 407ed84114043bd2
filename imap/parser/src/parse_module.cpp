// The QVIMAPPARSE module descriptor: the parser's two flat entries by name (the classes leave
// the library as exported C++ classes).
#include "parse_internal.h"

#include <platform/module.h>

namespace {

int parse_wep(int) { return 1; }

const platform::ExportEntry kExports[] = {
    {1, "WEP", reinterpret_cast<void*>(&parse_wep)},
    {0, "IMAPLEX", reinterpret_cast<void*>(&IMAPLEX)},
    {0, "IMAPPARSE", reinterpret_cast<void*>(&IMAPPARSE)},
};

const platform::ModuleInfo kModule = {
    "QVIMAPPARSE", nullptr, &parse_wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
