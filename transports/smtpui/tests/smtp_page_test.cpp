// The SMTP settings page loaded from the real QVSMTPUI library into a property sheet: From
// suggestions from a pinned computer name and the HOSTS table, the From check on leaving the
// page, installing and changing the "Internet" transport's settings, and the unattended
// install from an INI file with its password question.
#include "carriermgr_fixture.h"

#include "smtp_page.h"

#include <platform/gdi_testing.h>
#include <platform/hooks_internal.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <platform/winsock_testing.h>

#include <sys/stat.h>

namespace pt = platform::testing;

namespace {

// Drives the settings page in real property sheets and checks both the controls and what lands in
// alice's configuration file. The fixture pins everything the suggestions depend on, then new_page
// makes a page through the library's exported entry and run shows it modally. A dialog handler has
// to be registered before the modal call, since that call returns only once the handler has closed
// the dialog. OK moves the controls into the page's members, and InstallTransport or
// ChangeSettings then writes them; InstallFromFile works without a sheet.
const platform::ModuleInfo kHost = {"SMTPUITEST", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
// The test program's own module, with no entries or resources; it is there to give app_ an
// instance to start with.
platform::ModuleRegistrar g_host(&kHost);

std::string item_text(HWND combo, int i) {
  // CB_GETLBTEXT copies without a length limit, so the buffer must hold the longest item. A bad
  // index leaves the text empty.
  char buf[300] = "";
  SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(buf));
  return buf;
}
std::vector<std::string> items(HWND page, int id) {
  HWND combo = GetDlgItem(page, id);
  std::vector<std::string> out;
  int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) out.push_back(item_text(combo, i));
  return out;
}
// A control's notification as the control sends it (id, then the window and code).
void notify(HWND page, int id, int code) {
  HWND ctl = GetDlgItem(page, id);
  // CB_SETCURSEL does not notify the parent, so a test that changes a selection must send the
  // notification itself or the page's handlers never run.
  SendMessage(page, WM_COMMAND, static_cast<WPARAM>(id), MAKELPARAM(reinterpret_cast<uintptr_t>(ctl), code));
}
std::string text_of(HWND page, int id) {
  char buf[300] = "";
  GetDlgItemText(page, id, buf, sizeof buf);
  return buf;
}

class SmtpPageTest : public carriermgr_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    pt::clear_dialog_handlers();
    pt::clear_winhelp_calls();
    ASSERT_TRUE(app_.StartModule(g_host.instance(), FALSE));
    lib_ = LoadLibrary("QVSMTPUI.DLL");
    // LoadLibrary follows the 16-bit convention here: a value up to 32 is an error code, so a test
    // against null would not be enough.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    // The library exports GETPAGE in capitals; the mixed case used here also checks that the
    // lookup ignores case.
    get_page_ = reinterpret_cast<GETPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, "GetPage")));
    can_ = reinterpret_cast<CANGETSETUPPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, "CanGetSetUpPage")));
    ASSERT_NE(get_page_, nullptr);
    ASSERT_NE(can_, nullptr);
    char windir[260] = "";
    GetWindowsDirectory(windir, sizeof windir);
    std::string hosts = std::string(windir) + "\\HOSTS";
    std::FILE* f = std::fopen(platform::dos_to_host(hosts.c_str()).c_str(), "w");
    ASSERT_NE(f, nullptr);
    // The order of the lines matters: the host list shows them in this order and the first one is
    // preselected.
    std::fputs("10.0.0.5 mail.example.com\n10.0.0.6 relay.example.com\n", f);
    std::fclose(f);
    // The path is kept to compare it with the page's m_strCfgPath and to read the saved values
    // back.
    user_cfg_ = add_user("alice", true);
    mailinfo::set_identity("alice", "FullName", "Alice Smith");
    // Must be set before a page is made, because the page already holds the computer name in
    // m_strLocalHost when GetPage returns. The part after the first dot, dept.example.com, becomes
    // the domain of the first suggestion.
    pt::set_host_name("pc1.dept.example.com");
  }
  void TearDown() override {
    // The pinned name and the dialog handlers outlive the fixture object, so they are reset for
    // the next test.
    pt::set_host_name("");
    pt::clear_dialog_handlers();
    // Pages must be deleted before this point, since their code belongs to the library.
    if (lib_) FreeLibrary(lib_);
    app_.EndModule();
    ManagerTest::TearDown();
  }
  CSMSetPage* new_page(int installed) {
    CDistPropPage* page = get_page_(0);
    EXPECT_NE(page, nullptr);
    EXPECT_TRUE(page->IsKindOf(RUNTIME_CLASS(CDistPropPage)));
    // 0 makes a page for a transport still to be installed, 1 a page that loads its saved
    // settings. The caller deletes the page.
    page->m_bInstalled = static_cast<int16_t>(installed);
    page->m_strSupport = "Internet Mail";
    return static_cast<CSMSetPage*>(page);
  }
  // Runs a sheet holding the page; handler drives it and ends it.
  int run(CSMSetPage* page, std::function<void(HWND sheet, HWND page)> handler) {
    CPropertySheet sheet("Network Settings");
    sheet.AddPage(page);
    // The page's m_hWnd is read when the dialog appears, because the window does not exist before
    // DoModal. Capturing by reference is fine, as the handler runs within that call.
    pt::on_dialog("Network Settings", [&](HWND hwnd) { handler(hwnd, page->m_hWnd); });
    int result = sheet.DoModal();
    // Takes the page out before the sheet is destroyed, so the test can go on using it and delete
    // it itself.
    sheet.RemovePage(page);
    return result;
  }
  CWinApp app_{"Smtp Page Test"};
  HINSTANCE lib_ = nullptr;
  GETPAGE_PROC get_page_ = nullptr;
  CANGETSETUPPAGE_PROC can_ = nullptr;
  std::string user_cfg_;
};

TEST_F(SmtpPageTest, OnlyOneSmtpPagePerSheet) {
  struct Case {
    WORD installed, fresh, result;
  };
  // One allowed case, then an installed page alone, a new page alone, and both together.
  for (const Case& c : {Case{0, 0, 1}, Case{1, 0, 0}, Case{0, 1, 0}, Case{2, 3, 0}})
    EXPECT_EQ(can_(c.installed, c.fresh), c.result) << c.installed << "," << c.fresh;
}

// With a dotted computer name and a full name there are two suggestions: the user at the
// computer's domain, then the user at the POP3 host. The first is selected.
TEST_F(SmtpPageTest, SuggestionsForThreeLabelsAndFullNameFirstSelected) {
  CSMSetPage* page = new_page(0);
  EXPECT_EQ(std::string(page->m_strLocalHost), "pc1.dept.example.com");
  run(page, [&](HWND sheet, HWND p) {
    EXPECT_EQ(items(p, IDC_SMUI_HOST), (std::vector<std::string>{"mail.example.com", "relay.example.com"}));
    EXPECT_EQ(text_of(p, IDC_SMUI_HOST), "mail.example.com");
    EXPECT_EQ(text_of(p, IDC_SMUI_GATEWAY), "mail.example.com");
    EXPECT_EQ(text_of(p, IDC_SMUI_USER), "alice");
    // Deleting retrieved mail is on by default for a new transport, which is why the install test
    // later finds "Yes".
    EXPECT_EQ(SendDlgItemMessage(p, IDC_SMUI_DELETE, BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(items(p, IDC_SMUI_FROM), (std::vector<std::string>{"Alice Smith <alice@dept.example.com>",
                                                                "Alice Smith <alice@mail.example.com>"}));
    EXPECT_EQ(text_of(p, IDC_SMUI_FROM), "Alice Smith <alice@dept.example.com>");
    // Choosing another POP3 host rebuilds the suggestions.
    HWND host = GetDlgItem(p, IDC_SMUI_HOST);
    SendMessage(host, CB_SETCURSEL, 1, 0);
    notify(p, IDC_SMUI_HOST, CBN_SELCHANGE);
    // Only item 1 is looked at, because item 0 comes from the computer name and does not depend on
    // the host.
    EXPECT_EQ(item_text(GetDlgItem(p, IDC_SMUI_FROM), 1), "Alice Smith <alice@relay.example.com>");
    if (const char* keep = std::getenv("QV_SMTPUI_KEEP_PNG")) pt::save_window_png(sheet, keep);
    // Cancel ends the sheet without installing, so this test leaves the user's settings alone.
    pt::ui_click_control(sheet, IDCANCEL);
  });
  delete page;
}

TEST_F(SmtpPageTest, NoDotNoFullNameOnlyTheHostSuggestionWithoutBrackets) {
  // "pc1" has no domain part, so the first suggestion drops out. Without a full name the address
  // stands alone, with no angle brackets. Both are changed before new_page so that the page starts
  // from them.
  pt::set_host_name("pc1");
  mailinfo::set_identity("alice", "FullName", "");
  CSMSetPage* page = new_page(0);
  run(page, [&](HWND sheet, HWND p) {
    EXPECT_EQ(items(p, IDC_SMUI_FROM), (std::vector<std::string>{"alice@mail.example.com"}));
    pt::ui_click_control(sheet, IDCANCEL);
  });
  delete page;
}

TEST_F(SmtpPageTest, HostChangeAfterTypingInFromKeepsTheTypedAddress) {
  CSMSetPage* page = new_page(0);
  run(page, [&](HWND sheet, HWND p) {
    HWND from = GetDlgItem(p, IDC_SMUI_FROM);
    SetWindowText(from, "me@mine.org");
    // This notification tells the page that the user typed in From; from then on a host change
    // must leave the field alone.
    notify(p, IDC_SMUI_FROM, CBN_EDITCHANGE);
    HWND host = GetDlgItem(p, IDC_SMUI_HOST);
    SendMessage(host, CB_SETCURSEL, 1, 0);
    notify(p, IDC_SMUI_HOST, CBN_SELCHANGE);
    EXPECT_EQ(text_of(p, IDC_SMUI_FROM), "me@mine.org");
    // Still the mail host although relay is now selected: the list itself is not rebuilt either
    // once From has been edited.
    EXPECT_EQ(item_text(from, 1), "Alice Smith <alice@mail.example.com>");
    pt::ui_click_control(sheet, IDCANCEL);
  });
  delete page;
}

TEST_F(SmtpPageTest, InvalidFromAsksAndInstallWritesTheUsersFile) {
  CSMSetPage* page = new_page(0);
  // The answers are used in order: Yes on the first OK, No on the second.
  pt::answer_message_box("not a valid", IDYES);
  pt::answer_message_box("not a valid", IDNO);
  int result = run(page, [&](HWND sheet, HWND p) {
    SetDlgItemText(p, IDC_SMUI_PASSWORD, "pop secret");
    SetDlgItemText(p, IDC_SMUI_MAILDIR, "C:\\MAIL");
    // Two at signs make the address unparsable, which triggers the question when the page is left.
    SetWindowText(GetDlgItem(p, IDC_SMUI_FROM), "a@@b");
    pt::ui_click_control(sheet, IDOK);
    EXPECT_TRUE(IsWindowVisible(sheet));  // Yes: the user corrects it
    pt::ui_click_control(sheet, IDOK);     // No: the page goes with the invalid value
  });
  EXPECT_EQ(result, IDOK);
  std::vector<pt::RecordedBox> boxes = pt::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, "Transport Settings");
  EXPECT_EQ(boxes[0].text,
            "This is not a valid \"From Address\".  A valid \"From Address\" example is:\r\n"
            "Your Name <yourname@company.com>\r\nDo you want to correct it?");
  // The mask compares just the button and icon bits, so other style flags may be present.
  EXPECT_EQ(boxes[0].style & (MB_YESNO | MB_ICONEXCLAMATION), static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
  EXPECT_EQ(page->InstallTransport(), 0);  // an invalid From installs nothing
  EXPECT_EQ(value("SETTINGS", "USER NAME", user_cfg_), "<none>");

  // The sheet is gone by now, so the member is set directly; InstallTransport works from the
  // members, not from the controls.
  page->m_strFrom = "Alice Smith <alice@dept.example.com>";
  ASSERT_EQ(page->InstallTransport(), 1);
  EXPECT_EQ(std::string(page->m_strTransport), "Internet");
  EXPECT_EQ(std::string(page->m_strCfgPath), user_cfg_);
  EXPECT_EQ(value("SETTINGS", "USER NAME", user_cfg_), "alice");
  EXPECT_EQ(value("SETTINGS", "HOST NAME", user_cfg_), "mail.example.com");
  EXPECT_EQ(value("SETTINGS", "GATEWAY", user_cfg_), "mail.example.com");
  EXPECT_EQ(value("SETTINGS", "FOLDER", user_cfg_), "C:\\MAIL");
  EXPECT_EQ(value("SETTINGS", "FROM FIELD", user_cfg_), "Alice Smith <alice@dept.example.com>");
  EXPECT_EQ(value("SETTINGS", "DELETE RETRIEVED", user_cfg_), "Yes");
  EXPECT_EQ(value("XPT INSTALL", "SET SAVED HERE", user_cfg_), "1");
  // The password is stored in a coded form: the typed text must not occur in the file, and
  // load_password must give it back.
  std::string stored = value("SETTINGS", "PASSWORD", user_cfg_);
  EXPECT_EQ(text(user_cfg_).find("pop secret"), std::string::npos);
  EXPECT_EQ(qvcore::load_password(stored).value_or("?"), "pop secret");
  delete page;

  // The installed transport's page loads what was saved and writes changes back.
  CSMSetPage* again = new_page(1);
  // A page from GetPage does not know its configuration file; for an installed transport the path
  // has to be set before the sheet opens, because the page loads its values from there.
  again->m_strCfgPath = user_cfg_.c_str();
  run(again, [&](HWND sheet, HWND p) {
    EXPECT_EQ(text_of(p, IDC_SMUI_PASSWORD), "pop secret");
    EXPECT_EQ(text_of(p, IDC_SMUI_FROM), "Alice Smith <alice@dept.example.com>");
    SendDlgItemMessage(p, IDC_SMUI_DELETE, BM_SETCHECK, 0, 0);
    pt::ui_click_control(sheet, IDOK);
  });
  // OK alone only fills the members; this call writes them, turning the saved "Yes" into "No".
  EXPECT_EQ(again->ChangeSettings(), 1);
  EXPECT_EQ(value("SETTINGS", "DELETE RETRIEVED", user_cfg_), "No");
  again->ShowHelp();
  std::vector<pt::WinHelpCall> calls = pt::winhelp_calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 10817u);
  // Searched for rather than compared, so a directory in front of the help file's name does not
  // matter.
  EXPECT_NE(calls[0].help_file.find("MAIL.HLP"), std::string::npos);
  delete again;
}

TEST_F(SmtpPageTest, InstallFromIniAsksForAMissingPasswordOnlyWhenNoneIsStored) {
  std::string ini = "C:\\SETUP.INI";
  // The INI file uses its own key names: User, Host and DeleteRetrieved end up as USER NAME, HOST
  // NAME and DELETE RETRIEVED in the user's file.
  write("Internet", "User", "al", ini);
  write("Internet", "Host", "pop.corp.com", ini);
  write("Internet", "Gateway", "smtp.corp.com", ini);
  write("Internet", "DeleteRetrieved", "No", ini);
  CSMSetPage* page = new_page(0);
  // The same name as the INI section that holds the values above.
  page->SetTransportName("Internet");
  std::string prompt;
  // Runs inside InstallFromFile, which waits for the password dialog because the INI file has no
  // Password key and none is stored.
  pt::on_dialog("Insert Password", [&](HWND dlg) {
    prompt = text_of(dlg, IDC_SMUI_PROMPT);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, IDC_SMUI_PASSWORD_EDIT));
    SetDlgItemText(dlg, IDC_SMUI_PASSWORD_EDIT, "typed pw");
    if (const char* keep = std::getenv("QV_SMTPUI_KEEP_PNG2")) pt::save_window_png(dlg, keep);
    pt::ui_click_control(dlg, IDOK);
  });
  ASSERT_EQ(page->InstallFromFile(ini.c_str()), 1);
  EXPECT_EQ(prompt, "Please insert the password for al in pop.corp.com");
  EXPECT_EQ(value("SETTINGS", "USER NAME", user_cfg_), "al");
  EXPECT_EQ(value("SETTINGS", "HOST NAME", user_cfg_), "pop.corp.com");
  EXPECT_EQ(value("SETTINGS", "GATEWAY", user_cfg_), "smtp.corp.com");
  // The INI file gives no From address, so the first suggestion is saved: the full name of alice,
  // the INI user "al" and the computer's domain.
  EXPECT_EQ(value("SETTINGS", "FROM FIELD", user_cfg_), "Alice Smith <al@dept.example.com>");
  EXPECT_EQ(value("SETTINGS", "DELETE RETRIEVED", user_cfg_), "No");
  EXPECT_EQ(qvcore::load_password(value("SETTINGS", "PASSWORD", user_cfg_)).value_or("?"), "typed pw");
  // Again without a Password key: a password is stored already, so nothing is asked; values
  // that are set stay.
  pt::clear_shown_dialogs();
  // The INI file now disagrees with the saved settings on purpose; the checks below show that the
  // saved values win, for example "No" stays although the file says "Yes".
  write("Internet", "From Field", "other@x.org", ini);
  write("Internet", "DeleteRetrieved", "Yes", ini);
  ASSERT_EQ(page->InstallFromFile(ini.c_str()), 1);
  // The list was cleared before this install, so a password dialog found here could only come from
  // it.
  for (const pt::ShownDialog& d : pt::shown_dialogs()) EXPECT_EQ(d.caption.find("Insert Password"), std::string::npos);
  EXPECT_EQ(value("SETTINGS", "FROM FIELD", user_cfg_), "Alice Smith <al@dept.example.com>");
  EXPECT_EQ(value("SETTINGS", "DELETE RETRIEVED", user_cfg_), "No");
  // With a Password key the stored password is replaced.
  write("Internet", "Password", "from ini", ini);
  ASSERT_EQ(page->InstallFromFile(ini.c_str()), 1);
  EXPECT_EQ(qvcore::load_password(value("SETTINGS", "PASSWORD", user_cfg_)).value_or("?"), "from ini");
  delete page;
}

TEST_F(SmtpPageTest, PasswordPromptIsCutToItsStatic) {
  std::string ini = "C:\\SETUP.INI";
  std::string long_host(200, 'h');
  // Removed so that the library has to create the file itself, which the permission check at the
  // end needs.
  std::filesystem::remove(platform::dos_to_host(user_cfg_.c_str()));
  // No User key, so the prompt falls back to the current user, alice.
  write("Internet", "Host", long_host.c_str(), ini);
  CSMSetPage* page = new_page(0);
  page->SetTransportName("Internet");
  std::string prompt;
  pt::on_dialog("Insert Password", [&](HWND dlg) {
    prompt = text_of(dlg, IDC_SMUI_PROMPT);
    pt::ui_click_control(dlg, IDCANCEL);
  });
  // Cancelling the password dialog does not stop the install; it goes on with an empty password
  // and still returns 1.
  ASSERT_EQ(page->InstallFromFile(ini.c_str()), 1);
  // The whole prompt would have 240 characters: 40 up to and including " in ", then the 200 of the
  // host. The cut at 80 leaves 40 of the host's letters.
  EXPECT_EQ(prompt.size(), 80u);
  EXPECT_EQ(prompt.substr(0, 36), "Please insert the password for alice");
  EXPECT_EQ(value("SETTINGS", "PASSWORD", user_cfg_), "");  // Cancel: the empty password's form
  struct stat st {};
  ASSERT_EQ(stat(platform::dos_to_host(user_cfg_.c_str()).c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // the user's file this library made is the owner's only
  delete page;
}

}  // namespace
