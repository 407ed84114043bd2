// The USER module's own descriptor, so LoadLibrary("USER") and GetModuleHandle("USER") find
// the layer's window manager like any other module. Its functions are found by name through
// its exported symbols (in any case). LoadString lives in the kernel with the other resource
// code but belongs to USER, so the table lists it here under its old ordinal. Its start-up
// registers the standard control classes, the dialog class and the menu handling.
#include <platform/module.h>
#include <win/module.h>

namespace platform::controls {
void register_standard_classes();
}

namespace {

const platform::ExportEntry kUserExports[] = {
    {176, "LoadString", reinterpret_cast<void*>(&LoadString)},
};

BOOL user_lib_main(HINSTANCE, WORD, WORD, LPSTR) {
  platform::controls::register_standard_classes();
  return TRUE;
}

const platform::ModuleInfo kUserModule = {
    "USER", user_lib_main, nullptr, nullptr, kUserExports, QV_ARRAY_LEN(kUserExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kUserRegistrar(&kUserModule);

}  // namespace
