// The support library's module: its exports by ordinal and name, the owner message registered
// at start, and the library instance.
#include "supp_internal.h"

#include <platform/module.h>
#include <qvhelpers.h>
#include <win/hooks.h>

namespace {
// Describes the library to the platform and keeps the values the whole library shares. Static
// initialisation builds the export table, then the module record, and then registers it; lib_main
// later stores the instance and the owner message. Instance and OwnerMessage also work before
// lib_main has run, each with its own fallback. The help context is one shared variable that
// windows set and ShowHelp reads.
HINSTANCE g_instance = nullptr;
UINT g_owner_message = 0;

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  // Every program that registers the same string gets the same number, which lets owner and
  // library agree on it.
  g_owner_message = RegisterWindowMessage(QVSUPP_MESSAGE_NAME);
  return TRUE;
}

// One argument gives both the exported name and the address, so the two cannot drift apart.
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
    QVSUPP_EXPORT(QVSUPP_ORD_HLBEGIN, QVSUPPHLBEGIN),
    QVSUPP_EXPORT(QVSUPP_ORD_HLEND, QVSUPPHLEND),
    QVSUPP_EXPORT(QVSUPP_ORD_HLSIMPLE, QVSUPPHLSIMPLE),
};
#undef QVSUPP_EXPORT
platform::ModuleInfo make_module() {
  // Bound by reference because the record takes a pointer into this data; a local copy would be
  // gone on return.
  const auto& res = qvsupp::ModuleResources();
  return {"QVSUPP", lib_main, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), res.data(), res.size(), nullptr, 0};
}
const platform::ModuleInfo kModule = make_module();
// Has to stay below kModule: objects in one source file are initialised in order of declaration.
platform::ModuleRegistrar g_registrar(&kModule);
}  // namespace

namespace qvsupp {
HINSTANCE Instance() { return g_instance ? g_instance : g_registrar.instance(); }
UINT OwnerMessage() {
  if (!g_owner_message) g_owner_message = RegisterWindowMessage(QVSUPP_MESSAGE_NAME);
  return g_owner_message;
}

const std::string& HelpFile() {
  static const std::string file = [] {
    // The buffer has room for a found path, which the call may write over the bare name. The
    // search runs once, on first use.
    char name[261] = "support.hlp";
    return std::string(QV_FILEEXISTS(name, 1) ? name : "support.hlp");
  }();
  return file;
}

// Returned by reference so that pages can assign to it; it starts at 1 when the help file is
// found, else at 0.
DWORD& HelpContext() {
  static DWORD context = [] {
    char name[261] = "support.hlp";
    return static_cast<DWORD>(QV_FILEEXISTS(name, 0) ? 1 : 0);
  }();
  return context;
}

void ShowHelp(HWND window) { WinHelp(window, HelpFile().c_str(), HELP_CONTEXT, HelpContext()); }
}  // namespace qvsupp
