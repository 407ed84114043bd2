// A small module for the tests of the outside libraries: one export by ordinal and name that
// answers 4711, and the caller strings the entries under test load (captions, dialog texts).
#include <platform/module.h>

QV_CAPI int QVCTESTANSWER(void) { return 4711; }

namespace {
const platform::ExportEntry kExports[] = {{1, "QVCTESTANSWER", reinterpret_cast<void*>(&QVCTESTANSWER)}};
const platform::StringEntry kStrings[] = {
    {5, "Open Transport Support DLL"},
    {6, ".dll"},
    {7, "DDLs (*.dll)|*.dll|All Files (*.*)|*.*|"},
    {82, "Send Document "},
    {85, "Parhelion Mail"},
    {131, "Directory Log"},
};
const platform::ModuleInfo kModule = {
    "QVCTESTLIB", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr,      0,       kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace
