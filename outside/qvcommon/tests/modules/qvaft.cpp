// Stand-in for the numbered file-transfer library (number 1 of the suite's registry).
#include <platform/module.h>

QV_CAPI int QVAFTSTANDIN(void) { return 1; }

namespace {
const platform::ExportEntry kExports[] = {{1, "QVAFTSTANDIN", reinterpret_cast<void*>(&QVAFTSTANDIN)}};
const platform::ModuleInfo kModule = {
    "QVAFT", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
