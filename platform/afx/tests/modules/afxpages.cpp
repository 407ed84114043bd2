// Test plug-in AFXPAGES: an extension library of the framework that makes property pages
// for its host. Its classes and dialog templates are found by the host once the library's
// CDynLinkLibrary exists; the host deletes the pages through their virtual destructors.
#include <afxall.h>
#include <platform/dialog_template.h>
#include <platform/module.h>

namespace {

constexpr UINT IDS_SECOND_PAGE = 10;

AFX_EXTENSION_MODULE g_extension;
int g_live_pages = 0;

namespace dt = platform::dialog_template;

std::vector<uint8_t> page_one() {
  dt::Dialog d;
  d.style = WS_CHILD | DS_SETFONT;
  d.cx = 200;
  d.cy = 110;
  d.caption = "Server";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kStatic, "&Server:", 0xFFFF, 6, 8, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT),
      dt::control(dt::kEdit, "", 1001, 50, 6, 140, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL),
      dt::control(dt::kStatic, "&Port:", 0xFFFF, 6, 24, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT),
      dt::control(dt::kEdit, "", 1002, 50, 22, 40, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER),
      dt::control(dt::kButton, "&Log the session", 1003, 6, 40, 120, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX),
      dt::control(dt::kButton, "&Plain", 1004, 6, 54, 60, 10, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | BS_AUTORADIOBUTTON),
      dt::control(dt::kButton, "&Secure", 1005, 70, 54, 60, 10, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON),
      dt::control(dt::kComboBox, "", 1006, 6, 70, 100, 60,
                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_GROUP | CBS_DROPDOWNLIST | CBS_HASSTRINGS),
  };
  return dt::build(d);
}

std::vector<uint8_t> page_two() {
  dt::Dialog d;
  d.style = WS_CHILD | DS_SETFONT;
  d.cx = 160;
  d.cy = 60;
  d.caption = "Account";
  d.point_size = 8;
  d.font_name = "MS Sans Serif";
  d.items = {
      dt::control(dt::kStatic, "&Name:", 0xFFFF, 6, 8, 40, 8, WS_CHILD | WS_VISIBLE | SS_LEFT),
      dt::control(dt::kEdit, "", 2001, 50, 6, 100, 12, WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER),
  };
  return dt::build(d);
}

const std::vector<uint8_t> kPageOne = page_one();
const std::vector<uint8_t> kPageTwo = page_two();

}  // namespace

// The page of the first kind: server, port, logging, security and the mode list.
class CSamplePage : public CPropertyPage {
  DECLARE_DYNCREATE(CSamplePage)
 public:
  CSamplePage() : CPropertyPage("PAGE_ONE") { ++g_live_pages; }
  ~CSamplePage() override { --g_live_pages; }
  CString m_server;
  int m_port = 0;
  int m_log = 0;
  int m_secure = 0;
  CString m_mode = "Daily";
  int m_oks = 0;
  BOOL OnInitDialog() override {
    CComboBox* modes = static_cast<CComboBox*>(GetDlgItem(1006));
    for (const char* m : {"Daily", "Hourly", "Never"}) modes->AddString(m);
    return CPropertyPage::OnInitDialog();
  }
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 1001, m_server);
    DDV_MaxChars(dx, m_server, 64);
    DDX_Text(dx, 1002, m_port);
    DDV_MinMaxInt(dx, m_port, 1, 65535);
    DDX_Check(dx, 1003, m_log);
    DDX_Radio(dx, 1004, m_secure);
    DDX_CBString(dx, 1006, m_mode);
  }
  void OnOK() override { ++m_oks; }
};
IMPLEMENT_DYNCREATE(CSamplePage, CPropertyPage)

// The second kind: one short name; its tab text comes from the library's strings.
class CSamplePageTwo : public CPropertyPage {
  DECLARE_DYNCREATE(CSamplePageTwo)
 public:
  CSamplePageTwo() : CPropertyPage("PAGE_TWO", IDS_SECOND_PAGE) {
    ++g_live_pages;
    CString caption;
    if (caption.LoadString(IDS_SECOND_PAGE)) m_strCaption = caption;
  }
  ~CSamplePageTwo() override { --g_live_pages; }
  CString m_name;
  void DoDataExchange(CDataExchange* dx) override {
    DDX_Text(dx, 2001, m_name);
    DDV_MaxChars(dx, m_name, 8);
  }
};
IMPLEMENT_DYNCREATE(CSamplePageTwo, CPropertyPage)

// A new page of the first kind, made through its run-time class.
QV_CAPI CPropertyPage* GETPAGE(DWORD) {
  CObject* made = RUNTIME_CLASS(CSamplePage)->CreateObject();
  return static_cast<CPropertyPage*>(made);
}

// What a page of this library holds: "server|port|log|secure|mode|oks" or "name".
QV_CAPI int AFXPAGEVALUES(CPropertyPage* page, char* out, int size) {
  if (!page || !out || size <= 0) return 0;
  CString text;
  if (page->IsKindOf(RUNTIME_CLASS(CSamplePage))) {
    auto* p = static_cast<CSamplePage*>(page);
    text.Format("%s|%d|%d|%d|%s|%d", (LPCSTR)p->m_server, p->m_port, p->m_log, p->m_secure, (LPCSTR)p->m_mode, p->m_oks);
  } else if (page->IsKindOf(RUNTIME_CLASS(CSamplePageTwo))) {
    text = static_cast<CSamplePageTwo*>(page)->m_name;
  }
  lstrcpyn(out, text, size);
  return text.GetLength();
}

// Pages of this library still alive.
QV_CAPI int AFXPAGESLIVE() { return g_live_pages; }

namespace {

BOOL lib_main(HINSTANCE instance, WORD, WORD, LPSTR) {
  if (!AfxInitExtensionModule(g_extension, instance)) return FALSE;
  new CDynLinkLibrary(g_extension);
  return TRUE;
}

int wep(int) {
  AfxTermExtensionModule(g_extension);
  return 1;
}

const platform::ExportEntry kExports[] = {
    {1, "GETPAGE", reinterpret_cast<void*>(&GETPAGE)},
    {2, "AFXPAGESLIVE", reinterpret_cast<void*>(&AFXPAGESLIVE)},
    {3, "AFXPAGEVALUES", reinterpret_cast<void*>(&AFXPAGEVALUES)},
};
const platform::ResourceEntry kResources[] = {
    {RT_DIALOG, "PAGE_ONE", kPageOne.data(), kPageOne.size()},
    {RT_DIALOG, "PAGE_TWO", kPageTwo.data(), kPageTwo.size()},
};
const platform::StringEntry kStrings[] = {{IDS_SECOND_PAGE, "Account"}};
const platform::ModuleInfo kInfo = {
    "AFXPAGES", lib_main, wep, nullptr, kExports, QV_ARRAY_LEN(kExports), kResources, QV_ARRAY_LEN(kResources),
    kStrings, QV_ARRAY_LEN(kStrings),
};
platform::ModuleRegistrar kRegistrar(&kInfo);

}  // namespace
