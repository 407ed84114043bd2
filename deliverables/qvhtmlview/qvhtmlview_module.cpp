// The module descriptor of QVHTMLVIEW: its classes leave the library through their export
// marks; it has no start-up or exit work of its own yet.
#include <platform/module.h>

namespace {

const platform::ModuleInfo kModule = {
    "QVHTMLVIEW", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
