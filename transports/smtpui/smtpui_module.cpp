// The QVSMTPUI module: a framework extension library with the SMTP settings page, its two
// dialog templates, its strings and the page-library entries GETPAGE and CANGETSETUPPAGE.
#include "smtp_page.h"

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/module.h>

namespace {

// Builds two dialog templates as bytes, gathers them with the strings and the two page entries in
// a module record, and registers that record with the platform during static initialization. When
// the library loads, lib_main keeps the instance and joins the library to the framework's resource
// chain; wep takes it out again at unload. Callers ask CANGETSETUPPAGE whether a page may be added
// and get the page object from GETPAGE. The helpers in qvsmtpui read strings through the same
// instance.
AFX_EXTENSION_MODULE g_extension;
// Null until lib_main has run; module_instance() covers that time with the registrar's handle.
HINSTANCE g_instance = nullptr;

namespace dt = platform::dialog_template;

constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEditStyle = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
// CBS_DROPDOWN keeps the edit field, so a host or address that is not in the list can still be
// typed.
constexpr DWORD kComboStyle = kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL | CBS_HASSTRINGS;

std::vector<uint8_t> page_template() {
  dt::Dialog d;
  // WS_CHILD because the template becomes a page inside a property sheet, not a window of its own.
  d.style = WS_CHILD | DS_SETFONT;
  d.cx = 230;
  d.cy = 160;
  d.caption = "SMUI Transport Page";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  // The order counts: a label's mnemonic moves the focus to the next control that can take it, so
  // each label must stay directly before its field. The order is also the tab order.
  d.items = {
      dt::control(dt::kStatic, "&From Address:", 0xFFFF, 6, 8, 70, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", IDC_SMUI_FROM, 80, 6, 144, 60, kComboStyle),
      dt::control(dt::kStatic, "SMTP Mail &Gateway:", 0xFFFF, 6, 26, 70, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", IDC_SMUI_GATEWAY, 80, 24, 144, 60, kComboStyle),
      dt::control(dt::kButton, "POP3 Server", 0xFFFF, 4, 42, 222, 112, kChild | BS_GROUPBOX),
      dt::control(dt::kStatic, "H&ost:", 0xFFFF, 10, 58, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kComboBox, "", IDC_SMUI_HOST, 76, 56, 144, 60, kComboStyle),
      dt::control(dt::kStatic, "&User:", 0xFFFF, 10, 76, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_SMUI_USER, 76, 74, 144, 12, kEditStyle),
      dt::control(dt::kStatic, "&Passwd:", 0xFFFF, 10, 94, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_SMUI_PASSWORD, 76, 92, 144, 12, kEditStyle | ES_PASSWORD),
      dt::control(dt::kStatic, "&Mail Dir:", 0xFFFF, 10, 112, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_SMUI_MAILDIR, 76, 110, 144, 12, kEditStyle),
      dt::control(dt::kButton, "D&elete retrieved mail from server", IDC_SMUI_DELETE, 10, 132, 200, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
  };
  return dt::build(d);
}

std::vector<uint8_t> password_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = 200;
  d.cy = 80;
  d.caption = "Insert Password";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  // The prompt has no text here because it names the user and the host, which are known only when
  // the dialog is shown.
  d.items = {
      dt::control(dt::kStatic, "", IDC_SMUI_PROMPT, 6, 6, 188, 20, kChild | SS_LEFT),
      dt::control(dt::kStatic, "Password:", IDC_SMUI_PASSWORD_LABEL, 6, 34, 40, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_SMUI_PASSWORD_EDIT, 50, 32, 144, 12, kEditStyle | ES_PASSWORD),
      dt::control(dt::kButton, "OK", IDOK, 44, 58, 50, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 104, 58, 50, 14, kChild | WS_TABSTOP | BS_PUSHBUTTON),
  };
  return dt::build(d);
}

// Both templates must be defined above kResources, which takes their data() and size() during
// static initialization. They are const, so those pointers stay valid while the library is loaded.
const std::vector<uint8_t> kPage = page_template();
const std::vector<uint8_t> kPassword = password_template();

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  if (!AfxInitExtensionModule(g_extension, instance)) return FALSE;
  // Not a leak: the object links itself into the framework's list of extension libraries, and
  // AfxTermExtensionModule deletes it in wep.
  new CDynLinkLibrary(g_extension);
  return TRUE;
}

int wep(int) {
  AfxTermExtensionModule(g_extension);
  return 1;
}

}  // namespace

// A new SMTP page, made through its run-time class; the argument is not used.
QV_CAPI CDistPropPage* GETPAGE(DWORD) {
  // CreateObject works because the class is declared with DECLARE_DYNCREATE. The caller owns the
  // page and deletes it.
  CObject* made = RUNTIME_CLASS(CSMSetPage)->CreateObject();
  return static_cast<CDistPropPage*>(made);
}

// One SMTP transport per user: a new page only while the sheet has no SMTP page at all.
QV_CAPI WORD CANGETSETUPPAGE(WORD installed_count, WORD new_count) {
  // Counts 0 and 0 give 1; an installed page (1, 0) or one just added to the sheet (0, 1) gives 0.
  return installed_count == 0 && new_count == 0 ? 1 : 0;
}

namespace {

const platform::ExportEntry kExports[] = {
    {0, "GETPAGE", reinterpret_cast<void*>(&GETPAGE)},
    {0, "CANGETSETUPPAGE", reinterpret_cast<void*>(&CANGETSETUPPAGE)},
};
// The page template is found by name, the password dialog by its number 134.
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, "SMUI_PAGE_DIALOG", kPage.data(), kPage.size()},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_SMUI_PASSWORD), kPassword.data(), kPassword.size()},
};
// Strings 500 to 507 are the section and key names in the user's configuration file, so changing
// their text would cut the page off from settings already saved.
const platform::StringEntry kStrings[] = {
    {IDS_SMUI_CAPTION, "Transport Settings"},
    {IDS_SMUI_HELPFILE, "MAIL.HLP"},
    {IDS_SMUI_DELETE_RETRIEVED, "DELETE RETRIEVED"},
    {IDS_SMUI_FOLDER, "FOLDER"},
    {IDS_SMUI_GATEWAY, "GATEWAY"},
    {IDS_SMUI_PASSWORD, "PASSWORD"},
    {IDS_SMUI_USER_NAME, "USER NAME"},
    {IDS_SMUI_HOST_NAME, "HOST NAME"},
    {IDS_SMUI_SETTINGS, "SETTINGS"},
    {IDS_SMUI_FROM_FIELD, "FROM FIELD"},
    {IDS_SMUI_NOT_VALID, "This is not a valid %s.  A valid %s example is:"},
    {IDS_SMUI_PASSWORD_PROMPT, "Please insert the password for %s in %s"},
    {IDS_SMUI_FROM_ADDRESS, "From Address"},
    {IDS_SMUI_CORRECT_IT, "Do you want to correct it?"},
};
const platform::ModuleInfo kModule = {
    "QVSMTPUI", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
    kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace qvsmtpui {
HINSTANCE module_instance() { return g_instance ? g_instance : g_registrar.instance(); }
CString load_string(UINT id) {
  // Starts empty, so an unknown id yields an empty string; a text over 511 characters is cut.
  char text[512] = "";
  LoadString(module_instance(), id, text, sizeof text);
  return CString(text);
}
}  // namespace qvsmtpui
