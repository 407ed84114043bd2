// The KERNEL module's own descriptor, so LoadLibrary("KERNEL") and GetModuleHandle("KERNEL")
// find the layer's kernel like any other module. Its functions are found by name through its
// exported symbols (in any case); the table gives the module functions their old ordinals.
#include <platform/module.h>
#include <win/module.h>

namespace {

template <typename F>
void* proc(F* fn) {
  return reinterpret_cast<void*>(fn);
}

const platform::ExportEntry kKernelExports[] = {
    {47, "GetModuleHandle", proc(&GetModuleHandle)},
    {48, "GetModuleUsage", proc(&GetModuleUsage)},
    {49, "GetModuleFileName", proc(&GetModuleFileName)},
    {50, "GetProcAddress", proc(&GetProcAddress)},
    {60, "FindResource", proc(&FindResource)},
    {61, "LoadResource", proc(&LoadResource)},
    {62, "LockResource", proc(&LockResource)},
    {63, "FreeResource", proc(&FreeResource)},
    {65, "SizeofResource", proc(&SizeofResource)},
    {95, "LoadLibrary", proc(&LoadLibrary)},
    {96, "FreeLibrary", proc(&FreeLibrary)},
};

const platform::ModuleInfo kKernelModule = {
    "KERNEL", nullptr, nullptr, nullptr, kKernelExports, QV_ARRAY_LEN(kKernelExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar kKernelRegistrar(&kKernelModule);

}  // namespace
