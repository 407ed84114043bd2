// The HSQAPI module: its 52 entries by name (ordinals in the header's order).
#include "hsqapi_internal.h"

#include <platform/module.h>

namespace {

HINSTANCE g_instance = nullptr;

BOOL hsqapi_lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  return TRUE;
}

int hsqapi_wep(int) {
  hsqapi::end_all_sessions();
  hsqapi::end_ftp();
  hsqapi::end_mail();
  return 1;
}

#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}

const platform::ExportEntry kExports[] = {
    QV_ENTRY(1, ACTIVATE),
    QV_ENTRY(2, ACTIVATEATPOS),
    QV_ENTRY(3, ACTIVATEANDHIDE),
    QV_ENTRY(4, CONNECTEM),
    QV_ENTRY(5, DISCONNECTEM),
    QV_ENTRY(6, DISCONNECTEXITEM),
    QV_ENTRY(7, EMULATION),
    QV_ENTRY(8, DIAL),
    QV_ENTRY(9, HANGUP),
    QV_ENTRY(10, SETSERIAL),
    QV_ENTRY(11, SETTELNET),
    QV_ENTRY(12, SETTN3270),
    QV_ENTRY(13, SETTN5250),
    QV_ENTRY(14, SETAPPC),
    QV_ENTRY(15, SETNWSAA),
    QV_ENTRY(16, SETNTSNA),
    QV_ENTRY(17, SETDFT),
    QV_ENTRY(18, SETPROFILE),
    QV_ENTRY(19, SETCONFIGFILE),
    QV_ENTRY(20, SENDKEYEM),
    QV_ENTRY(21, WAITX),
    QV_ENTRY(22, READSCREEN),
    QV_ENTRY(23, WRITESCREEN),
    QV_ENTRY(24, READATTRIBUTE),
    QV_ENTRY(25, READCURSOR),
    QV_ENTRY(26, SETCURSOREM),
    QV_ENTRY(27, SCREENSIZE),
    QV_ENTRY(28, SEARCHEM),
    QV_ENTRY(29, WAITLINEPREPARE),
    QV_ENTRY(30, WAITFORTEXT),
    QV_ENTRY(31, WAITSTOP),
    QV_ENTRY(32, CAPTUREON),
    QV_ENTRY(33, CAPTUREOFF),
    QV_ENTRY(34, GETCONNECTIONWINDOW),
    QV_ENTRY(35, RELEASEHSQ),
    QV_ENTRY(36, FT3270RECEIVE),
    QV_ENTRY(37, FT3270SEND),
    QV_ENTRY(38, FTAS400),
    QV_ENTRY(39, FTASCIIRECEIVE),
    QV_ENTRY(40, FTASCIISEND),
    QV_ENTRY(41, FTPCONNECT),
    QV_ENTRY(42, FTPDISCONNECT),
    QV_ENTRY(43, FTPCHANGEDIR),
    QV_ENTRY(44, FTPMAKEDIR),
    QV_ENTRY(45, FTPDELETEFILE),
    QV_ENTRY(46, FTPDIRTOFILE),
    QV_ENTRY(47, FTPSEND),
    QV_ENTRY(48, FTPRECEIVE),
    QV_ENTRY(49, MAILPREPARE),
    QV_ENTRY(50, MAILADDRESS),
    QV_ENTRY(51, MAILATTACH),
    QV_ENTRY(52, MAILSEND),
};

#undef QV_ENTRY

const platform::ModuleInfo kModule = {
    "HSQAPI", &hsqapi_lib_main, &hsqapi_wep, nullptr, kExports, QV_ARRAY_LEN(kExports), nullptr, 0, nullptr, 0,
};

platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

HINSTANCE hsqapi::instance() { return g_instance; }
