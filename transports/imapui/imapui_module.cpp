// The QVIMAPUI module: a framework extension library with the IMAP settings page, the
// advanced dialog, their strings and the page-library entries GETPAGE and CANGETSETUPPAGE.
#include "imap_page.h"

#include <platform/dialog_template.h>
#include <platform/module.h>
#include <win/module.h>

namespace {

// Packages the IMAP page as a loadable module: dialog templates are built in memory at start-up,
// listed with the strings and entry points in constant tables, and passed to the platform by a
// static registrar. lib_main keeps the instance handle and joins the framework's chain of
// extension libraries, and wep undoes that at exit. GETPAGE creates pages on request, and the page
// code gets its texts through load_string. The tables point at one another, so their order of
// definition matters.
AFX_EXTENSION_MODULE g_extension;
// Null until lib_main runs; module_instance falls back on the registrar's handle in the meantime.
HINSTANCE g_instance = nullptr;

namespace dt = platform::dialog_template;
constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
constexpr DWORD kEdit = kChild | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL;
constexpr DWORD kPush = kChild | WS_TABSTOP | BS_PUSHBUTTON;

// Builds a child dialog without a frame, as a property page sits inside its sheet. Positions are
// in dialog units, which scale with the font. The id 0xFFFF marks controls the code never looks
// up; the name label has a real id because the page hides it for installed accounts.
std::vector<uint8_t> page_template() {
  dt::Dialog d;
  // DS_SETFONT tells the dialog manager that a point size and font name follow in the template.
  d.style = WS_CHILD | DS_SETFONT;
  d.cx = 210;
  d.cy = 130;
  d.caption = "IMAP Transport";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kButton, "Server information", 0xFFFF, 4, 4, 202, 66, kChild | BS_GROUPBOX),
      dt::control(dt::kStatic, "IMAP Server :", 0xFFFF, 10, 18, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_IMAP_SERVER, 76, 16, 124, 12, kEdit),
      dt::control(dt::kStatic, "User Name :", 0xFFFF, 10, 34, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_IMAP_USER, 76, 32, 124, 12, kEdit),
      dt::control(dt::kStatic, "Password :", 0xFFFF, 10, 50, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_IMAP_PASSWORD, 76, 48, 124, 12, kEdit | ES_PASSWORD),
      dt::control(dt::kStatic, "Name :", IDC_IMAP_NAME_LABEL, 10, 80, 60, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_IMAP_NAME, 76, 78, 70, 12, kEdit),
      dt::control(dt::kButton, "&Advanced...", IDC_IMAP_ADVANCED, 140, 104, 60, 14, kPush),
  };
  return dt::build(d);
}

// A framed popup, as the dialog runs modally over the page. Its ids have to match those in
// CIMAPAdvancedDlg's DoDataExchange and OnCommand, or the data exchange fails.
std::vector<uint8_t> advanced_template() {
  dt::Dialog d;
  d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
  d.cx = 250;
  d.cy = 220;
  d.caption = "Advanced IMAP Settings";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  // LBS_NOTIFY is needed for the list box to report selection changes. Without LBS_SORT, AddString
  // appends at the end, so entries stay in the order they were added. The automatic check boxes
  // toggle themselves, leaving DDX_Check just to read their state.
  d.items = {
      dt::control(dt::kStatic, "User :", 0xFFFF, 6, 6, 30, 8, kChild | SS_LEFT),
      dt::control(dt::kStatic, "", IDC_ADV_USER, 40, 6, 80, 8, kChild | SS_LEFT),
      dt::control(dt::kStatic, "Server :", 0xFFFF, 126, 6, 30, 8, kChild | SS_LEFT),
      dt::control(dt::kStatic, "", IDC_ADV_SERVER, 160, 6, 84, 8, kChild | SS_LEFT),
      dt::control(dt::kStatic, "IMAP cache location:", 0xFFFF, 6, 20, 120, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_ADV_CACHE, 6, 30, 180, 12, kEdit),
      dt::control(dt::kButton, "&Browse...", IDC_ADV_BROWSE, 190, 29, 54, 14, kPush),
      dt::control(dt::kStatic, "Folder's location:", 0xFFFF, 6, 48, 120, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_ADV_FOLDER, 6, 58, 180, 12, kEdit),
      dt::control(dt::kButton, "&Keep messages cached between sessions.", IDC_ADV_KEEPCACHE, 6, 76, 180, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "Connect when mail &starts", IDC_ADV_CONNECT, 6, 88, 180, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "Move to &Trash on Delete", IDC_ADV_TRASH, 6, 100, 180, 10,
                  kChild | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kStatic, "Port number:", 0xFFFF, 6, 116, 50, 8, kChild | SS_LEFT),
      dt::control(dt::kEdit, "", IDC_ADV_PORT, 60, 114, 40, 12, kEdit),
      dt::control(dt::kStatic, "List of other mailboxes to view under current privilege :", 0xFFFF, 6, 132, 238, 8,
                  kChild | SS_LEFT),
      dt::control(dt::kListBox, "", IDC_ADV_LIST, 6, 142, 130, 50,
                  kChild | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT),
      dt::control(dt::kEdit, "", IDC_ADV_SHARED, 6, 196, 130, 12, kEdit),
      dt::control(dt::kButton, "&Add", IDC_ADV_ADD, 142, 142, 46, 14, kPush),
      dt::control(dt::kButton, "&Remove", IDC_ADV_REMOVE, 142, 160, 46, 14, kPush),
      dt::control(dt::kButton, "&Modify", IDC_ADV_MODIFY, 142, 178, 46, 14, kPush),
      dt::control(dt::kButton, "OK", IDOK, 196, 142, 48, 14, kChild | WS_TABSTOP | BS_DEFPUSHBUTTON),
      dt::control(dt::kButton, "Cancel", IDCANCEL, 196, 160, 48, 14, kPush),
      dt::control(dt::kButton, "&Help", IDC_ADV_HELP, 196, 178, 48, 14, kPush),
  };
  return dt::build(d);
}

// kResources stores raw pointers into these two vectors. They must therefore be defined above it,
// live as long as the module and never be resized.
const std::vector<uint8_t> kPage = page_template();
const std::vector<uint8_t> kAdvanced = advanced_template();

// The handle is stored first, so resource lookups work from here on. The CDynLinkLibrary object is
// not leaked: it links itself into the framework's chain, where resources are searched, and
// AfxTermExtensionModule deletes it.
BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  g_instance = instance;
  if (!AfxInitExtensionModule(g_extension, instance)) return FALSE;
  new CDynLinkLibrary(g_extension);
  return TRUE;
}

// Frees the name list here because it is a plain heap object with no destructor to run at exit.
int wep(int) {
  qvimapui::free_name_list();
  AfxTermExtensionModule(g_extension);
  return 1;
}

}  // namespace

// A new IMAP page, made through its run-time class; the argument is not used.
QV_CAPI CDistPropPage* GETPAGE(DWORD) { return static_cast<CDistPropPage*>(RUNTIME_CLASS(CIMAPSetPage)->CreateObject()); }

// Any number of IMAP accounts may be added.
QV_CAPI WORD CANGETSETUPPAGE(WORD, WORD) { return 1; }

namespace {

const platform::ExportEntry kExports[] = {
    {0, "GETPAGE", reinterpret_cast<void*>(&GETPAGE)},
    {0, "CANGETSETUPPAGE", reinterpret_cast<void*>(&CANGETSETUPPAGE)},
};
// The names must equal those passed by the constructors of the page and the advanced dialog; a
// mismatch shows up when the dialog is created, not when it is compiled.
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, "IMAP_PAGE_DIALOG", kPage.data(), kPage.size()},
    {RT_DIALOG, MAKEINTRESOURCE(IDD_IMAP_ADVANCED), kAdvanced.data(), kAdvanced.size()},
};
// The correction question starts with a line break because OnKillActive appends it to an error
// text. Keep each text under 512 bytes, the buffer size in load_string.
const platform::StringEntry kStrings[] = {
    {IDS_IMAP_HELPFILE, "MAIL.HLP"},
    {IDS_IMAP_CORRECT, "\r\nDo you want to correct it?"},
    {IDS_IMAP_TITLE, "IMAP Transport Settings"},
    {IDS_IMAP_BAD_NAME, "The transport name is invalid. It must contain alphanumeric characters only."},
    {IDS_IMAP_NAME_IN_USE, "The IMAP transport name is already in use."},
    {IDS_IMAP_SERVER_FIRST, "Please enter an IMAP server name first."},
    {IDS_IMAP_USER_FIRST, "Please enter a login user name first."},
    {IDS_IMAP_NO_SERVER, "The IMAP server address was not specified."},
    {IDS_IMAP_NO_USER, "The server login name was not specified."},
    {IDS_IMAP_KEEP_SHARED, "The new shared folder name was entered. Do You want to keep it ? "},
};
// The counts are taken from the arrays, so a new table row needs no change here.
const platform::ModuleInfo kModule = {
    "QVIMAPUI", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
    kStrings, QV_ARRAY_LEN(kStrings),
};
// Comes last because it takes the address of kModule, whose tables should be complete by then.
platform::ModuleRegistrar g_registrar(&kModule);

}  // namespace

namespace qvimapui {
HINSTANCE module_instance() { return g_instance ? g_instance : g_registrar.instance(); }
// An unknown id leaves the buffer empty and gives an empty string, so callers get no error.
CString load_string(UINT id) {
  char text[512] = "";
  LoadString(module_instance(), id, text, sizeof text);
  return CString(text);
}
}  // namespace qvimapui
