// The QVPICONS module: its application object ("qvface.dll"), which registers the "QVPicon"
// class at start and keeps the instance for the settings code, its exports by ordinal and its
// string table.
#include "picons_internal.h"

#include <afxall.h>
#include <platform/module.h>

#include <win/user.h>

namespace qvpicons {

// Ties the library to the platform's module layer. Constructing g_registrar passes on kModule,
// which points at the start and exit functions, the export table and the string table.
// PiconLibMain hands the start to AfxLibMain, and PiconWep takes back the window class that
// InitInstance registered. PiconInstance and LoadPiconString read the instance from the same
// registrar, so every string lookup goes through it.
const char* const kAppName = "qvface.dll";

namespace {

class CPiconApp : public CWinApp {
 public:
  CPiconApp() : CWinApp(kAppName) {}
  BOOL InitInstance() override {
    RegisterPiconClass(m_hInstance);
    return TRUE;
  }
};

// Defined above g_registrar, so within this file it is constructed first and already exists when
// the module is registered.
CPiconApp theApp;

BOOL PiconLibMain(HINSTANCE instance, WORD ds, WORD heap, LPSTR cmd) { return AfxLibMain(instance, ds, heap, cmd); }

int PiconWep(int exit_type) {
  // The class is removed under the same instance handle that InitInstance registered it with, and
  // before AfxWep ends the framework.
  UnregisterPiconClass(theApp.m_hInstance);
  return AfxWep(exit_type);
}

}  // namespace
}  // namespace qvpicons

namespace {

// Name and address come from one identifier, so they cannot drift apart: QV_ENTRY(2, CREATEFACE)
// gives {2, "CREATEFACE", the address of CREATEFACE}.
#define QV_ENTRY(ordinal, fn) {ordinal, #fn, reinterpret_cast<void*>(&fn)}
// An ordinal is part of the library's interface, so an entry keeps its number when others come or
// go; 1, 31 and 32 have no entry.
const platform::ExportEntry kExports[] = {
    QV_ENTRY(2, CREATEFACE),
    QV_ENTRY(3, FREEFACE),
    QV_ENTRY(4, HOSTTOPATH),
    QV_ENTRY(5, LOCATEFACE),
    QV_ENTRY(6, CHECKPATH),
    QV_ENTRY(7, FACETOBITMAP),
    QV_ENTRY(8, FACEFROMHEADER),
    QV_ENTRY(9, ADDTOLOCALDB),
    QV_ENTRY(10, FACETOHEADER),
    QV_ENTRY(11, FACEFROMXBM),
    QV_ENTRY(12, FACEFROMFILE),
    QV_ENTRY(13, GETCOLORSNUM),
    QV_ENTRY(14, CREATECHAIN),
    QV_ENTRY(15, CREATEDB),
    QV_ENTRY(16, DIREXISTS),
    QV_ENTRY(17, ISVALIDFORATTACHMENT),
    QV_ENTRY(18, FACETODIB),
    QV_ENTRY(19, FITFACETODEVICE),
    QV_ENTRY(20, CHANGEPICON),
    QV_ENTRY(21, PICONWNDPROC),
    QV_ENTRY(22, CREATEPICONCONTROL),
    QV_ENTRY(23, LOADPICONCONFIG),
    QV_ENTRY(24, SAVEPICONCONFIG),
    QV_ENTRY(25, GETCOMPRESSEDFACE),
    QV_ENTRY(26, CHANGEPICON_APPROVE),
    QV_ENTRY(27, HASVALIDFACE),
    QV_ENTRY(28, UPDATEBITMAP),
    QV_ENTRY(29, GETFACE),
    QV_ENTRY(30, SETFACE),
    QV_ENTRY(33, CHECKHIT),
};
#undef QV_ENTRY

using namespace qvpicons;
const platform::StringEntry kStrings[] = {
    {IDS_CFG_FILE, "picons.cfg"},
    {IDS_SECTION, "Picons"},
    {IDS_KEY_DIRECTORY, "Picons database directory"},
    {IDS_KEY_USER_PICON, "User picon"},
    {IDS_KEY_ATTACH, "Attach to Outgoing mail"},
    {IDS_KEY_XFACE, "Compressed X-Face Header"},
    {IDS_KEY_COLLECTION, "Enable use of collection"},
    {IDS_KEY_HEADER_FIRST, "Check header first"},
    {IDS_KEY_EXACT, "Show on exact match only"},
    {IDS_KEY_OLD_XFACE, "Old Compressed X-Face Header"},
    {IDS_CHANGE_QUESTION, "Replace your picture and X-Face with the ones this message carries?"},
    {IDS_CHANGE_CAPTION, "Picon Change"},
};

const platform::ModuleInfo kModule = {
    "QVPICONS", &qvpicons::PiconLibMain, &qvpicons::PiconWep, nullptr, kExports, QV_ARRAY_LEN(kExports),
    nullptr, 0, kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace qvpicons {
HINSTANCE PiconInstance() { return g_registrar.instance(); }
std::string LoadPiconString(UINT id) {
  // Starts as an empty string, so the result is still terminated if LoadString writes nothing;
  // longer strings are cut to 511 characters.
  char text[512] = "";
  LoadString(g_registrar.instance(), id, text, sizeof text);
  return text;
}
}  // namespace qvpicons
