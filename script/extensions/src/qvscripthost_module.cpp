// The QVSCRIPTHOST module: its exports (the factory and the statements) and its string table
// with the include file names the layers register.
#include "qvscripthost_internal.h"

#include <platform/module.h>

// Statement exports of the layers' sources.
QV_CAPI void QVVSI_TITLE(HHSQ, LPCSTR);
QV_CAPI void QVVSI_ASK(HHSQ, LPCSTR, VARIANT*, int16_t);
QV_CAPI void QVVSI_ASKQUIET(HHSQ, LPCSTR, VARIANT*, int16_t);
QV_CAPI void QVVSI_ASKPASSWORD(HHSQ, LPCSTR, VARIANT*, int16_t);
QV_CAPI void QVVSI_BUTTON(HHSQ, LPCSTR, BSTR*, SAFEARRAY**);
QV_CAPI void QVVSI_MENU(HHSQ, LPCSTR, BSTR*, SAFEARRAY**);
QV_CAPI void QVVSI_RADIO(HHSQ, LPCSTR, BSTR*, SAFEARRAY**);
QV_CAPI void QVVSI_CHECKLIST(HHSQ, LPCSTR, SAFEARRAY**, SAFEARRAY**);
QV_CAPI void QVVSI_CONFIRM(HHSQ, LPCSTR, int16_t*);
QV_CAPI void QVVSI_INQUIRETYPE(HHSQ, LPCSTR);
QV_CAPI void QVVSI_DIRTOFILE(HHSQ, LPCSTR);
QV_CAPI void QVVSI_READFILE(HHSQ, LPCSTR, BSTR*, int16_t);
QV_CAPI void QVVSI_READNEXT(HHSQ, BSTR*, int16_t);
QV_CAPI void QVVSI_WRITEFILE(HHSQ, LPCSTR, LPCSTR);
QV_CAPI void QVVSI_WRITEAPPEND(HHSQ, LPCSTR);
QV_CAPI void QVVSI_RENAMEFILE(HHSQ, LPCSTR, LPCSTR);
QV_CAPI void QVVSI_ENABLE(HHSQ, LPCSTR);
QV_CAPI void QVVSI_DISABLE(HHSQ, LPCSTR);
QV_CAPI void QVVSI_TERMINATEEVENT(HHSQ);
QV_CAPI void QVVSI_SCHEDULEON(HHSQ, LPCSTR, LPCSTR, LPCSTR);
QV_CAPI void QVVSI_SCHEDULEOFF(HHSQ, LPCSTR);
QV_CAPI void QVVSI_SCHEDULEWAIT(HHSQ);
QV_CAPI void QVVSI_GETTIME(HHSQ, BSTR*);
QV_CAPI void QVVSI_ENCRYPT(HHSQ, LPCSTR, BSTR*);
QV_CAPI void QVVSI_REVERSE(HHSQ, LPCSTR, BSTR*);
QV_CAPI void QVVSI_PARSESTRING(HHSQ, LPCSTR, LPCSTR, int16_t, BSTR*);
QV_CAPI void QVVSI_REDIM(HHSQ, SAFEARRAY**, int16_t);
QV_CAPI void QVVSI_DOSEXEC(HHSQ, LPCSTR);
QV_CAPI void QVVSI_WINEXEC(HHSQ, LPCSTR);
QV_CAPI void QVVSI_READCLIPBOARD(HHSQ, BSTR*);
QV_CAPI void QVVSI_WRITECLIPBOARD(HHSQ, LPCSTR);

namespace qvscripthost {
namespace {
// Stays null until lib_main has run; instance() and load_text both depend on it.
HINSTANCE g_instance = nullptr;

// Reaches the platform through kModule. Keeping the handle is its only work, so it reports success
// every time.
BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  return TRUE;
}
}  // namespace

HINSTANCE instance() { return g_instance; }

// Gives an empty string for an id that is not in the table. The buffer holds 511 characters and
// the terminator, so a longer text comes back cut.
CString load_text(UINT id) {
  char buf[512];
  // LoadString returns the number of characters copied, without the terminator, which is why n can
  // serve as the length below.
  int n = ::LoadString(g_instance, id, buf, sizeof buf);
  return n > 0 ? CString(buf, n) : CString();
}
}  // namespace qvscripthost

namespace {

// Name and address come from the same token, so they cannot drift apart: QVSH_EXPORT(QVVSI_ASK)
// gives {0, "QVVSI_ASK", address of QVVSI_ASK}.
#define QVSH_EXPORT(fn) {0, #fn, reinterpret_cast<void*>(&fn)}
// A new statement needs a declaration above and an entry here. The count in kModule follows by
// itself through QV_ARRAY_LEN.
const platform::ExportEntry kExports[] = {
    QVSH_EXPORT(QV_CREATEOBJECT),
    QVSH_EXPORT(QVVSI_TITLE),
    QVSH_EXPORT(QVVSI_ASK),
    QVSH_EXPORT(QVVSI_ASKQUIET),
    QVSH_EXPORT(QVVSI_ASKPASSWORD),
    QVSH_EXPORT(QVVSI_BUTTON),
    QVSH_EXPORT(QVVSI_MENU),
    QVSH_EXPORT(QVVSI_RADIO),
    QVSH_EXPORT(QVVSI_CHECKLIST),
    QVSH_EXPORT(QVVSI_CONFIRM),
    QVSH_EXPORT(QVVSI_INQUIRETYPE),
    QVSH_EXPORT(QVVSI_DIRTOFILE),
    QVSH_EXPORT(QVVSI_READFILE),
    QVSH_EXPORT(QVVSI_READNEXT),
    QVSH_EXPORT(QVVSI_WRITEFILE),
    QVSH_EXPORT(QVVSI_WRITEAPPEND),
    QVSH_EXPORT(QVVSI_RENAMEFILE),
    QVSH_EXPORT(QVVSI_ENABLE),
    QVSH_EXPORT(QVVSI_DISABLE),
    QVSH_EXPORT(QVVSI_TERMINATEEVENT),
    QVSH_EXPORT(QVVSI_SCHEDULEON),
    QVSH_EXPORT(QVVSI_SCHEDULEOFF),
    QVSH_EXPORT(QVVSI_SCHEDULEWAIT),
    QVSH_EXPORT(QVVSI_GETTIME),
    QVSH_EXPORT(QVVSI_ENCRYPT),
    QVSH_EXPORT(QVVSI_REVERSE),
    QVSH_EXPORT(QVVSI_PARSESTRING),
    QVSH_EXPORT(QVVSI_REDIM),
    QVSH_EXPORT(QVVSI_DOSEXEC),
    QVSH_EXPORT(QVVSI_WINEXEC),
    QVSH_EXPORT(QVVSI_READCLIPBOARD),
    QVSH_EXPORT(QVVSI_WRITECLIPBOARD),
};
#undef QVSH_EXPORT

// The day ids must stay consecutive and start with Sunday, because the scheduler adds tm_wday to
// 801: Wednesday is 3, which gives 804, "WED".
const platform::StringEntry kStrings[] = {
    {IDS_QVDIAL_INC, "qvdial.inc"},   {IDS_QVTABL_INC, "qvtabl.inc"}, {IDS_QVFILE_INC, "qvfile.inc"},
    {IDS_QVSCHED_INC, "qvsched.inc"}, {IDS_QVHOST_INC, "qvhost.inc"}, {IDS_QVSCRIPTHOST_GBL, "qvscripthost.gbl"},
    // Day names of the scheduler, Sunday to Saturday.
    {801, "SUN"}, {802, "MON"}, {803, "TUE"}, {804, "WED"}, {805, "THU"}, {806, "FRI"}, {807, "SUT"},
};

// The entries keep bare pointers into the template vectors, which the functions return by
// reference. Those vectors must therefore neither change nor go away while the module is
// registered. Two dialogs are found by number, the three notes by name.
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, MAKEINTRESOURCE(IDD_QVSH_QUERY), qvscripthost::query_template().data(), qvscripthost::query_template().size()},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_QVSH_CONFIRM), qvscripthost::confirm_template().data(), qvscripthost::confirm_template().size()},
    {RT_DIALOG, "DELAYNOTE", qvscripthost::delay_note_template().data(), qvscripthost::delay_note_template().size()},
    {RT_DIALOG, "WAITNOTE", qvscripthost::wait_note_template().data(), qvscripthost::wait_note_template().size()},
    {RT_DIALOG, "ABORTNOTE", qvscripthost::abort_note_template().data(), qvscripthost::abort_note_template().size()},
};

// Each table is followed by its own count; exports, resources and strings must keep this order,
// since the fields are filled by position.
const platform::ModuleInfo kModule = {"QVSCRIPTHOST", qvscripthost::lib_main, nullptr, nullptr,
                                      kExports,       QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
                                      kStrings,       QV_ARRAY_LEN(kStrings)};
// Must stay below the tables and kModule: objects of one source file are initialised in the order
// they are defined, so the registrar is constructed after everything kModule points to has been
// filled.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace
