// The GDI module's own descriptor, so LoadLibrary("GDI") and GetModuleHandle("GDI") find it.
#include <platform/module.h>

namespace {

const platform::ModuleInfo kGdiModule = {
    "GDI", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar registrar(&kGdiModule);

}  // namespace
