// The support library's module: its exports by ordinal and name, the owner message registered
// at start, and the library instance.
#include "supp_internal.h"

#include <platform/module.h>

namespace {
HINSTANCE g_instance = nullptr;
UINT g_owner_message = 0;

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  g_owner_message = RegisterWindowMessage(QVSUPP_MESSAGE_NAME);
  return TRUE;
}

#define QVSUPP_EXPORT(ord, name) {ord, #name, reinterpret_cast<void*>(&name)}
const platform::ExportEntry kExports[] = {
    QVSUPP_EXPORT(QVSUPP_ORD_REGISTER, QVSUPPREGISTER),
    QVSUPP_EXPORT(QVSUPP_ORD_UNREGISTER, QVSUPPUNREGISTER),
    QVSUPP_EXPORT(QVSUPP_ORD_ADDFILE, QVSUPPADDFILE),
    QVSUPP_EXPORT(QVSUPP_ORD_DELFILE, QVSUPPDELFILE),
    QVSUPP_EXPORT(QVSUPP_ORD_GETFILELIST, QVSUPPGETFILELIST),
    QVSUPP_EXPORT(QVSUPP_ORD_ADDCOMMENT, QVSUPPADDCOMMENT),
    QVSUPP_EXPORT(QVSUPP_ORD_STRFROMPTR, QVSUPPSTRFROMPTR),
    QVSUPP_EXPORT(QVSUPP_ORD_STRTOPTR, QVSUPPSTRTOPTR),
    QVSUPP_EXPORT(QVSUPP_ORD_LOGCLOSED, QVSUPPLOGCLOSED),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBOPENURL, QVSUPPWEBOPENURL),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBABOUTVELT, QVSUPPWEBABOUTVELT),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBREGISTER, QVSUPPWEBREGISTER),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBONLINEDOC, QVSUPPWEBONLINEDOC),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBAPPFAQ, QVSUPPWEBAPPFAQ),
    QVSUPP_EXPORT(QVSUPP_ORD_WEBTECHSUPP, QVSUPPWEBTECHSUPP),
};
#undef QVSUPP_EXPORT
const platform::ModuleInfo kModule = {"QVSUPP", lib_main, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports),
                                      nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

namespace qvsupp {
HINSTANCE Instance() { return g_instance ? g_instance : g_registrar.instance(); }
UINT OwnerMessage() {
  if (!g_owner_message) g_owner_message = RegisterWindowMessage(QVSUPP_MESSAGE_NAME);
  return g_owner_message;
}
}  // namespace qvsupp
