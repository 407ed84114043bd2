// The CARRIERCONF module: the setup program of the mail transports, with the settings-page
// base its page libraries derive from.
#include "setup_internal.h"

#include <platform/module.h>

namespace {

const platform::ModuleInfo kModule = {
    "CARRIERCONF", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0,
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace carrierconf {
HINSTANCE module_instance() { return g_registrar.instance(); }
}  // namespace carrierconf
