// The MAILINFO module: its export table by ordinal and name.
#include "mailinfo.h"

#include <platform/module.h>

namespace {

// Makes the MAILINFO functions available by ordinal and by name. The macro builds each table row
// from a function, taking its spelling as the exported name; kModule describes the table and
// g_registrar registers it.
#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    QV_ENTRY(MAILINFO_ORD_USERGATEWAY, QVMGETUSERGATEWAY),
    QV_ENTRY(MAILINFO_ORD_USERDOMAIN, QVMGETUSERDOMAIN),
    QV_ENTRY(MAILINFO_ORD_MAILCFGPATH, QVMGETMAILCFGPATH),
    QV_ENTRY(MAILINFO_ORD_USERCFGFILE, QVMGETUSERCFGFILE),
    QV_ENTRY(MAILINFO_ORD_USERFULLNAME, QVMGETUSERFULLNAME),
    QV_ENTRY(MAILINFO_ORD_USERMAILBOX, QVMGetUserMailbox),
    QV_ENTRY(MAILINFO_ORD_USERFROMFIELD, QVMGetUserFromField),
    QV_ENTRY(MAILINFO_ORD_LOGINUSER, QVMGetLoginUser),
    QV_ENTRY(MAILINFO_ORD_ACTIVELOGINUSER, QVMGetActiveLoginUser),
    QV_ENTRY(MAILINFO_ORD_SETUSERPASSWORD, QVMSETUSERPASSWORD),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "MAILINFO", nullptr, nullptr, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

// Must stay below kExports and kModule: objects in one source file are initialised in order of
// definition.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
