// The setup program CARRIERCONF: its command line, its start check against the status the
// starter set, a first installation started by the real transport manager with the real SMTP
// page library, the settings sheet's Add and Remove, and the support dialogs.
#include "carriermgr_fixture.h"

#include "setup_internal.h"

#include <platform/gdi_testing.h>
#include <platform/hooks_internal.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <platform/winsock_testing.h>
#include <win/user.h>

namespace pt = platform::testing;

namespace {

using carriermgr_test::ManagerTest;

// Reads at most 299 characters. The buffer starts out empty, so a control that yields nothing
// gives an empty string.
std::string text_of_item(HWND dlg, int id) {
  char buf[300] = "";
  GetDlgItemText(dlg, id, buf, sizeof buf);
  return buf;
}

// Each row holds a command line and the fields it must parse to. The rows cover quoted words,
// quoted whole switches, lower-case switches, which are ignored, and values at the end of the
// line.
TEST(CarrierconfCommandLine, WordsSwitchesAndValues) {
  struct Case {
    const char* line;
    bool ok;
    bool has_parent;
    // The digits after -P are hexadecimal: "-P1A2B" must give 0x1A2B, which is 6699.
    unsigned long parent;
    bool install;
    const char* app;
    const char* user;
    // Kept apart from file because "-I -F" and a line without -F both leave file empty, and
    // has_file alone tells them apart.
    bool has_file;
    const char* file;
  };
  // Values of 32, 64 and 260 characters are lengths the parser must refuse. The table keeps
  // pointers into these strings, so they have to outlive it.
  std::string long_app = "-A" + std::string(32, 'a');
  std::string long_user = "-U" + std::string(64, 'u');
  std::string long_file = "-F" + std::string(260, 'f');
  const Case cases[] = {
      {"", true, false, 0, false, "", "", false, ""},
      {"-I -P1A2B", true, true, 0x1A2B, true, "", "", false, ""},
      {"-S -AMail", true, false, 0, false, "Mail", "", false, ""},
      {"-A \"Mail Reader\" -I", true, false, 0, true, "Mail Reader", "", false, ""},
      {"\"-AMail Reader\"", true, false, 0, false, "Mail Reader", "", false, ""},
      {"-i -f", true, false, 0, false, "", "", false, ""},  // switches are case-sensitive
      {"-I -F\"C:\\MY-FILES\\A -F B.INI\"", true, false, 0, true, "", "", true, "C:\\MY-FILES\\A -F B.INI"},
      {"-UBob -FC:\\SETUP.INI", true, false, 0, false, "", "Bob", true, "C:\\SETUP.INI"},
      {"-I -F", true, false, 0, true, "", "", true, ""},  // -F at the end: an empty value
      {"-F -I", true, false, 0, true, "", "", true, ""},   // a switch is no value
      {long_app.c_str(), false, false, 0, false, "", "", false, ""},
      {long_user.c_str(), false, false, 0, false, "", "", false, ""},
      {long_file.c_str(), false, false, 0, false, "", "", false, ""},
  };
  for (const Case& c : cases) {
    // Names the command line in a failure message, since every row runs through the same checks.
    SCOPED_TRACE(c.line);
    carrierconf::CommandLine line;
    ASSERT_EQ(carrierconf::parse_command_line(c.line, line), c.ok);
    // After a refused line the fields are not checked, so the zeros and empty strings in those
    // rows are mere fillers.
    if (!c.ok) continue;
    EXPECT_EQ(line.has_parent, c.has_parent);
    EXPECT_EQ(line.parent, c.parent);
    EXPECT_EQ(line.install, c.install);
    EXPECT_EQ(line.application, c.app);
    EXPECT_EQ(line.user, c.user);
    EXPECT_EQ(line.has_file, c.has_file);
    EXPECT_EQ(line.file, c.file);
  }
}

// Gives each test a mail user, a host table and a computer name from which the SMTP page can build
// its suggestions. The program runs on the test's own thread, so the dialog handlers a test
// registers must drive each dialog to its end.
class CarrierconfTest : public ManagerTest {
 protected:
  // The base class goes first, because the steps below work in the environment it prepares. The
  // recorded dialogs and help calls are kept outside the fixture object, so they are cleared here
  // lest an earlier test's entries be counted.
  void SetUp() override {
    ManagerTest::SetUp();
    pt::clear_dialog_handlers();
    pt::clear_shown_dialogs();
    pt::clear_winhelp_calls();
    char windir[260] = "";
    GetWindowsDirectory(windir, sizeof windir);
    // The HOSTS file fills the host lists of the SMTP page. With this single entry, the first host
    // selected by default is mail.example.com.
    std::FILE* f = std::fopen(platform::dos_to_host((std::string(windir) + "\\HOSTS").c_str()).c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("10.0.0.5 mail.example.com\n", f);
    std::fclose(f);
    // The page's constructor reads this name and takes what follows the first dot as the mail
    // domain, here dept.example.com. It must therefore be set before any page is created.
    pt::set_host_name("pc1.dept.example.com");
    user_cfg_ = add_user("alice", true);
    mailinfo::set_identity("alice", "FullName", "Alice Smith");
    program_ = platform::find_program_module("CARRIERCONF");
    ASSERT_NE(program_, nullptr);
    ASSERT_NE(program_->win_main, nullptr);
  }
  // Host name, handlers and setup status live outside the fixture. A status left at running would
  // make a later start with arguments be refused.
  void TearDown() override {
    pt::set_host_name("");
    pt::clear_dialog_handlers();
    SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
    ManagerTest::TearDown();
  }
  // Runs the program on this task, as WinExec's task would.
  void run_program(const char* cmd) {
    // win_main takes a writable char pointer, so the constant text is copied into a string whose
    // buffer may be changed.
    std::string line = cmd;
    program_->win_main(platform::module_instance(program_), nullptr, line.data(), SW_SHOWNORMAL);
  }
  // Looks through the dialogs recorded since the last clear. A dialog whose template has a number
  // is listed as "#" and that number, such as "#103".
  static bool shown(const std::string& template_name) {
    for (const pt::ShownDialog& d : pt::shown_dialogs())
      if (d.template_name == template_name) return true;
    return false;
  }
  // Joins each recorded box into "caption: text" in the order shown, so one comparison checks both
  // parts.
  static std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const pt::RecordedBox& b : pt::message_boxes()) out.push_back(b.caption + ": " + b.text);
    return out;
  }
  // The first installation as a new user meets it, through the manager; returns the owner.
  void first_installation(bool check_imap) {
    // Both handlers are registered before the manager is called, because the dialogs open and
    // close inside that call.
    pt::on_dialog_template("#103", [&](HWND dlg) {
      char text[64] = "";
      GetDlgItemText(dlg, IDC_CC_CHECK0, text, sizeof text);
      // Maps each label to its row, so the test does not depend on the order of the transports. If
      // "IMAP4" stands in row 1, its check box is IDC_CC_CHECK0 + 1.
      std::map<std::string, int> rows;
      for (int i = 0; i < 10; ++i) {
        GetDlgItemText(dlg, IDC_CC_CHECK0 + i, text, sizeof text);
        if (text[0]) rows[text] = i;
      }
      ASSERT_EQ(rows.count("Internet Mail"), 1u);
      ASSERT_EQ(rows.count("IMAP4"), 1u);
      // Internet Mail must come up already chosen and IMAP4 not, so the plain run needs nothing
      // but OK.
      EXPECT_EQ(SendDlgItemMessage(dlg, IDC_CC_CHECK0 + rows["Internet Mail"], BM_GETCHECK, 0, 0), 1);
      EXPECT_EQ(SendDlgItemMessage(dlg, IDC_CC_CHECK0 + rows["IMAP4"], BM_GETCHECK, 0, 0), 0);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_CC_CHECK0 + 9)));  // unused rows are off
      if (const char* keep = std::getenv("QV_CARRIERCONF_KEEP_PNG")) pt::save_window_png(dlg, keep);
      if (check_imap) SendDlgItemMessage(dlg, IDC_CC_CHECK0 + rows["IMAP4"], BM_SETCHECK, 1, 0);
      pt::ui_click_control(dlg, IDOK);
    });
    pt::on_dialog("Network Settings", [&](HWND sheet) {
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(sheet, ID_APPLY_NOW)));
      EXPECT_EQ(GetDlgItem(sheet, IDC_CC_SHEET_ADD), nullptr);  // install mode: no extra buttons
      HWND page = nullptr;
      // The page is a child window of the sheet. It is recognized by having control 1029 while
      // lacking the selection dialog's first check box.
      for (HWND c = GetWindow(sheet, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (GetDlgItem(c, IDC_CC_CHECK0) == nullptr && GetDlgItem(c, 1029)) page = c;
      ASSERT_NE(page, nullptr);
      SetDlgItemText(page, 1029, "pop secret");
      if (check_imap) {
        // The sheet runs in this process, so its window handle leads back to the C++ object, whose
        // pages can then be counted and activated.
        auto* net = dynamic_cast<CNetSetDlg*>(CWnd::FromHandle(sheet));
        ASSERT_NE(net, nullptr);
        ASSERT_EQ(net->GetPageCount(), 2);
        EXPECT_EQ(std::string(net->GetPage(1)->m_strCaption), "IMAP4");
        ASSERT_TRUE(net->SetActivePage(1));  // the IMAP page, as the user visits it
      }
      if (const char* keep = std::getenv("QV_CARRIERCONF_KEEP_PNG2")) pt::save_window_png(sheet, keep);
      pt::ui_click_control(sheet, IDOK);
    });
    // A real window is needed here, since the done message is looked for in the queue under this
    // handle.
    HWND owner = CreateWindow("STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // The whole installation takes place within this call. PeekMessage below does not wait, so the
    // done message must already be posted when the call returns.
    ASSERT_EQ(INITIALSUPPORTANDTRANSPORTINSTALLATION(owner, nullptr, 0), 1);
    UINT done = RegisterWindowMessage(MSG_CARRIERCONF_DONE_NAME);
    MSG msg;
    EXPECT_TRUE(PeekMessage(&msg, owner, done, done, PM_REMOVE));
    DestroyWindow(owner);
    // A finished setup leaves neither a status nor the synchronizer atom behind.
    EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_NONE);
    EXPECT_EQ(GlobalFindAtom(CARRIERCONF_ATOM_SYNCHRONIZER), 0);
  }

  const platform::ModuleInfo* program_ = nullptr;
  // Path of alice's own settings file. The Internet transport keeps its settings there, beside the
  // lists of her installed transports.
  std::string user_cfg_;
};

// Apart from the password typed by the handler, the expected values come from the page's own
// suggestions: the address from the full name and the computer's domain, the host from the HOSTS
// file.
TEST_F(CarrierconfTest, FirstInstallationThroughTheManagerInstallsTheSmtpTransport) {
  first_installation(false);
  EXPECT_EQ(value("User-Installed Transports", "Internet", user_cfg_), "Internet Mail");
  EXPECT_EQ(value("User-Installed Transports Cfgs", "Internet", user_cfg_), user_cfg_);
  EXPECT_EQ(value("SETTINGS", "FROM FIELD", user_cfg_), "Alice Smith <alice@dept.example.com>");
  EXPECT_EQ(value("SETTINGS", "HOST NAME", user_cfg_), "mail.example.com");
  // The file holds the password in its stored form, so it is decoded before the comparison. A
  // failed decoding gives "?" and fails the check.
  EXPECT_EQ(qvcore::load_password(value("SETTINGS", "PASSWORD", user_cfg_)).value_or("?"), "pop secret");
  // The page writes this marker after its settings, so finding it shows that saving ran to its
  // end.
  EXPECT_EQ(value("XPT INSTALL", "SET SAVED HERE", user_cfg_), "1");
  // The streamed text is evaluated only when the check fails, so boxes()[0] is not read from an
  // empty list.
  EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// Unlike the Internet transport, the IMAP account gets a file of its own, IMAP0.CFG, in the user's
// mailbox directory.
TEST_F(CarrierconfTest, FirstInstallationWithImapInstallsBothPagesAccounts) {
  first_installation(true);
  EXPECT_EQ(value("User-Installed Transports", "Internet", user_cfg_), "Internet Mail");
  EXPECT_EQ(value("User-Installed Transports", "IMAP", user_cfg_), "IMAP4");
  char dir[260] = "";
  QVMGetUserMailbox("alice", dir, sizeof dir);
  std::string account = std::string(dir) + "\\IMAP0.CFG";
  EXPECT_EQ(value("User-Installed Transports Cfgs", "IMAP", user_cfg_), account);
  EXPECT_EQ(value("Common", "TranName", account), "IMAP");
  // The test visits the IMAP page without typing anything, so these are the values the page
  // supplies by itself; 143 is the standard IMAP port.
  EXPECT_EQ(value("Common", "UserName", account), "anonymous");
  EXPECT_EQ(value("Common", "PortN", account), "143");
  EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

TEST_F(CarrierconfTest, StartCheckAndStatus) {
  // Any argument needs status 1; a refused start leaves the running setup's status alone.
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_RUNNING);
  // The unchanged status matters as much as the absent dialog: resetting it here would hide the
  // setup that is still running.
  run_program("-S");
  EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_RUNNING);
  EXPECT_TRUE(pt::shown_dialogs().empty());
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_NONE);
  run_program("-I");
  EXPECT_TRUE(pt::shown_dialogs().empty());
  // An empty line runs at status 0 and 2: the user has no transport, so the selection shows.
  run_program("");
  EXPECT_TRUE(shown("#103"));
  EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_NONE);
  // Without this, the selection dialog recorded by the previous run would satisfy the next check.
  pt::clear_shown_dialogs();
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_RUNNING);
  // A line of blanks counts as empty, so it may start even while the status says running.
  run_program("  ");
  EXPECT_TRUE(shown("#103"));
  // An over-long value ends the run: status 0, the synchronizer gone, nothing shown.
  pt::clear_shown_dialogs();
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_LOADING);
  // Adds the atom by hand in the starter's place, so that the check below can tell whether the
  // failed run removes it.
  GlobalAddAtom(CARRIERCONF_ATOM_SYNCHRONIZER);
  run_program(("-I -A" + std::string(40, 'x')).c_str());
  EXPECT_TRUE(pt::shown_dialogs().empty());
  EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_NONE);
  EXPECT_EQ(GlobalFindAtom(CARRIERCONF_ATOM_SYNCHRONIZER), 0);
  // "-P" of a window that no longer exists: no parent, the done message still posted.
  SETCARRIERCONFSTATUS(CARRIERCONF_STATUS_LOADING);
  run_program("-I -P7FFF1234");
  EXPECT_EQ(GETCARRIERCONFSTATUS(), CARRIERCONF_STATUS_NONE);
}

TEST_F(CarrierconfTest, SettingsSheetAddRefusedRemoveLastRestartsSelection) {
  // With one transport installed, an empty command line opens the settings sheet instead of the
  // selection dialog.
  first_installation(false);
  // The installation itself showed "#103", so the list must be emptied for the final check to
  // prove that the dialog came up again.
  pt::clear_shown_dialogs();
  pt::clear_message_boxes();
  pt::on_dialog("Network Settings", [&](HWND sheet) {
    HWND add = GetDlgItem(sheet, IDC_CC_SHEET_ADD);
    ASSERT_NE(add, nullptr);
    EXPECT_TRUE(IsWindowVisible(add));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(sheet, IDC_CC_SHEET_REMOVE)));
    if (const char* keep = std::getenv("QV_CARRIERCONF_KEEP_PNG3")) pt::save_window_png(sheet, keep);
    // Registered inside the sheet's handler and before the click, because the click runs the Add
    // dialog to its end before returning.
    pt::on_dialog("Add Transport", [&](HWND dlg) {
      HWND list = GetDlgItem(dlg, IDC_CC_ADD_LIST);
      // A start index of -1 searches the whole list from the top. A failed search gives a negative
      // index, which the assertion catches before it is used as a selection.
      int at = static_cast<int>(SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>("Internet Mail")));
      ASSERT_GE(at, 0);
      EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dlg, IDC_CC_ADD_NEW)));  // alice is no Postmaster
      SendMessage(list, LB_SETCURSEL, at, 0);
      pt::ui_click_control(dlg, IDC_CC_ADD_ADD);
    });
    pt::ui_click_control(sheet, IDC_CC_SHEET_ADD);
    // IMAP accounts may be added without limit: the new page becomes the active one, and
    // Remove takes a page of a new transport away without a question.
    pt::on_dialog("Add Transport", [&](HWND dlg) {
      HWND list = GetDlgItem(dlg, IDC_CC_ADD_LIST);
      int at = static_cast<int>(
          SendMessage(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("IMAP4")));
      ASSERT_GE(at, 0);
      SendMessage(list, LB_SETCURSEL, at, 0);
      pt::ui_click_control(dlg, IDC_CC_ADD_ADD);
    });
    // The width is taken before the second page is added and compared after both adding and
    // removing, since either could lay the sheet out anew and cut off the extra buttons.
    RECT before;
    GetWindowRect(sheet, &before);
    pt::ui_click_control(sheet, IDC_CC_SHEET_ADD);
    RECT after;
    GetWindowRect(sheet, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);  // still room for the buttons
    auto* net = dynamic_cast<CNetSetDlg*>(CWnd::FromHandle(sheet));
    ASSERT_NE(net, nullptr);
    ASSERT_EQ(net->GetPageCount(), 2);
    EXPECT_EQ(net->GetActiveIndex(), 1);
    // No answer is prepared for this click: a question here would show up as an additional box in
    // the count below.
    pt::ui_click_control(sheet, IDC_CC_SHEET_REMOVE);
    ASSERT_EQ(net->GetPageCount(), 1);
    GetWindowRect(sheet, &after);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    pt::ui_click_control(sheet, IDC_CC_SHEET_HELP);
    // Both answers are set before the click because the boxes appear during it: first the ordinary
    // question, then the warning about the last transport.
    pt::answer_message_box("Are you sure", IDYES);
    pt::answer_message_box("Uninstalling the last transport", IDYES);
    pt::ui_click_control(sheet, IDC_CC_SHEET_REMOVE);
  });
  run_program("");
  std::vector<std::string> seen = boxes();
  // One refusal and two questions make three. Adding and removing the IMAP page contributes none.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], "Adding Transport: No more Internet Mail transports can be added.");
  EXPECT_EQ(seen[1], "Removing Transport: Are you sure you want to remove the transport?");
  // The first 40 characters are the 20 of "Removing Transport: " and the first 20 of the message,
  // enough to identify it without fixing the whole wording.
  EXPECT_EQ(seen[2].substr(0, 40), "Removing Transport: Uninstalling the las");
  std::vector<pt::WinHelpCall> help = pt::winhelp_calls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].data, 10817u);
  // The transport is gone and the selection dialog came up again in the same run.
  EXPECT_EQ(ENUMERATEINSTALLEDUSERXPTS(nullptr), 0);
  EXPECT_TRUE(shown("#103"));
  // Every page went before its library: none of the page libraries is still loaded.
  EXPECT_EQ(GetModuleHandle("QVSMTPUI"), nullptr);
  EXPECT_EQ(GetModuleHandle("QVIMAPUI"), nullptr);
}

// Leaving the page accepts an empty From address, but Save then skips that key and reports
// failure. The other settings are still written, and the earlier address stays in the file.
TEST_F(CarrierconfTest, APageThatCannotSaveIsNamedInABox) {
  first_installation(false);
  pt::clear_message_boxes();
  pt::on_dialog("Network Settings", [&](HWND sheet) {
    auto* net = dynamic_cast<CNetSetDlg*>(CWnd::FromHandle(sheet));
    ASSERT_NE(net, nullptr);
    // An emptied From address is accepted on the page but not written: the save reports it.
    SetWindowText(GetDlgItem(net->GetPage(0)->m_hWnd, 1024), "");
    pt::ui_click_control(sheet, IDOK);
  });
  run_program("");
  std::vector<std::string> seen = boxes();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], "System Error: The settings of the transport Internet could not be saved.");
  EXPECT_EQ(value("SETTINGS", "FROM FIELD", user_cfg_), "Alice Smith <alice@dept.example.com>");
}

// Drives the dialog object directly instead of through run_program, so that its probe counter and
// result fields can be read.
TEST_F(CarrierconfTest, SupportDialogProbesOnlyWhenEditingEnds) {
  CWinApp app("Support Dialog Test");
  ASSERT_TRUE(app.StartModule(carrierconf::module_instance(), FALSE));
  install_support("Fax", "XPTFAX.DLL");
  CNewSupportDlg dlg(nullptr, 0);
  pt::on_dialog("New Transport", [&](HWND h) {
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    HWND edit = GetDlgItem(h, IDC_CC_DLL);
    SetFocus(edit);
    pt::ui_type("C:\\NOTALIB.TXT");
    EXPECT_EQ(dlg.m_nProbes, 0);  // nothing loaded while typing
    // Moving the focus away ends the editing, which is the moment the typed path gets examined.
    SetFocus(GetDlgItem(h, IDCANCEL));
    pt::ui_pump();
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    EXPECT_EQ(dlg.m_nProbes, 0);  // no such file: nothing loaded
    // Browse to a real transport library: name and description filled, OK enabled.
    pt::ui_click_control(h, IDC_CC_BROWSE);
    EXPECT_EQ(dlg.m_nProbes, 1);
    EXPECT_EQ(text_of_item(h, IDC_CC_NAME), "XPTFAX");
    EXPECT_EQ(text_of_item(h, IDC_CC_DESC), "Test transport XPTFAX");
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(h, IDOK)));
    if (const char* keep = std::getenv("QV_CARRIERCONF_KEEP_PNG4")) pt::save_window_png(h, keep);
    pt::ui_click_control(h, IDOK);
  });
  std::filesystem::create_directories(platform::dos_to_host("C:\\QVSUITE"));
  // Writing one INI entry is a simple way to make a file of this name exist. Its directory has to
  // be created first.
  ASSERT_TRUE(WritePrivateProfileString("x", "y", "z", "C:\\QVSUITE\\XPTFAX.DLL"));
  // Answers the file dialog opened by Browse. It must be in place before DoModal, since the click
  // happens in the handler running inside that call.
  qvcore::testing::set_file_dialog_hook([](const qvcore::testing::FileDialogRequest& r) {
    EXPECT_EQ(r.title, "Open Transport Support DLL");
    return std::optional<std::string>("C:\\QVSUITE\\XPTFAX.DLL");
  });
  EXPECT_EQ(dlg.DoModal(), IDOK);
  // The hook is held outside this dialog and would otherwise answer file dialogs opened later.
  qvcore::testing::set_file_dialog_hook(nullptr);
  EXPECT_EQ(std::string(dlg.m_strValidDll), "C:\\QVSUITE\\XPTFAX.DLL");
  EXPECT_EQ(std::string(dlg.m_strName), "XPTFAX");

  // Information mode: a reported name over 20 characters cannot be confirmed.
  CNewSupportDlg info(nullptr, 1);
  // The letters A to U make 21 characters, one more than the limit.
  info.m_strName = "ABCDEFGHIJKLMNOPQRSTU";
  info.m_strDll = "C:\\QVSUITE\\XPTFAX.DLL";
  pt::clear_message_boxes();
  pt::on_dialog_template("#104", [&](HWND h) {
    char caption[64] = "";
    GetWindowText(h, caption, sizeof caption);
    EXPECT_STREQ(caption, "Transport Support Information");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(h, IDCANCEL)));
    pt::ui_click_control(h, IDOK);
    EXPECT_TRUE(IsWindowVisible(h));  // refused: more than 20 characters
    // The refused OK leaves the dialog open, so the handler has to end it or DoModal would not
    // return.
    EndDialog(h, IDCANCEL);
  });
  info.DoModal();
  ASSERT_EQ(pt::message_boxes().size(), 1u);
  EXPECT_EQ(pt::message_boxes()[0].text, "Please enter no more than 20 characters.");
  app.EndModule();
}

}  // namespace
