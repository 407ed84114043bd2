// The IMAP settings page loaded from the real QVIMAPUI library: default names, validation on
// leaving the page, installing an account into a new owner-only file, the password change
// resetting the last unique id, and the advanced dialog's shared mailboxes and trash box.
#include "carriermgr_fixture.h"

#include "imap_page.h"

#include <platform/gdi_testing.h>
#include <platform/hooks_internal.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>

#include <sys/stat.h>

namespace pt = platform::testing;

namespace {

// g_host turns this record into a module instance, which SetUp hands to StartModule so the CWinApp
// has a module to run as before the library is loaded.
const platform::ModuleInfo kHost = {"IMAPUITEST", nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0};
platform::ModuleRegistrar g_host(&kHost);

std::string text_of(HWND w, int id) {
  // The buffer starts empty, so a control that yields no text compares as an empty string.
  char buf[300] = "";
  GetDlgItemText(w, id, buf, sizeof buf);
  return buf;
}

// Every test gets its own run of the application, a freshly loaded library and the user alice.
// Pages come out of the library, so a test must delete them before it returns, because TearDown
// unloads the code their destructors need.
class ImapPageTest : public carriermgr_test::ManagerTest {
 protected:
  void SetUp() override {
    ManagerTest::SetUp();
    pt::clear_dialog_handlers();
    pt::clear_winhelp_calls();
    ASSERT_TRUE(app_.StartModule(g_host.instance(), FALSE));
    lib_ = LoadLibrary("QVIMAPUI.DLL");
    // LoadLibrary reports a failure as a value of 32 or less, so a null check alone would miss
    // most errors.
    ASSERT_GT(reinterpret_cast<uintptr_t>(lib_), 32u);
    get_page_ = reinterpret_cast<GETPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, "GetPage")));
    auto can = reinterpret_cast<CANGETSETUPPAGE_PROC>(reinterpret_cast<void*>(GetProcAddress(lib_, "CanGetSetUpPage")));
    // A failed assertion here skips the test body but still runs TearDown, which is why TearDown
    // tests lib_ before freeing it.
    ASSERT_NE(get_page_, nullptr);
    ASSERT_NE(can, nullptr);
    EXPECT_EQ(can(3, 4), 1);
    user_cfg_ = add_user("alice", true);
    mailinfo::set_identity("alice", "MailHost", "imap.example.com");
    char dir[260] = "";
    QVMGetUserMailbox("alice", dir, sizeof dir);
    dir_ = dir;
  }
  void TearDown() override {
    pt::clear_dialog_handlers();
    if (lib_) FreeLibrary(lib_);
    app_.EndModule();
    ManagerTest::TearDown();
  }
  // The caller owns the returned page. With installed 0 it acts as a new transport that proposes a
  // name; with 1 it edits an existing one, and the name field is hidden.
  CIMAPSetPage* new_page(int installed) {
    auto* page = static_cast<CIMAPSetPage*>(get_page_(0));
    // The static_cast checks nothing by itself; the runtime class confirms that the library really
    // made a CIMAPSetPage.
    EXPECT_TRUE(page && page->IsKindOf(RUNTIME_CLASS(CIMAPSetPage)));
    page->m_bInstalled = static_cast<int16_t>(installed);
    page->m_strSupport = "IMAP4";
    return page;
  }
  // The handler is found by the sheet's caption and runs while DoModal is active, so it has to end
  // by closing the sheet. Afterwards the pages are taken out one at a time from the front, since
  // the tests still use and delete them after the sheet is gone.
  int run(std::vector<CIMAPSetPage*> pages, std::function<void(HWND)> handler) {
    CPropertySheet sheet("Network Settings");
    for (CIMAPSetPage* p : pages) sheet.AddPage(p);
    pt::on_dialog("Network Settings", handler);
    int result = sheet.DoModal();
    while (sheet.GetPageCount()) sheet.RemovePage(0);
    return result;
  }
  CWinApp app_{"Imap Page Test"};
  HINSTANCE lib_ = nullptr;
  GETPAGE_PROC get_page_ = nullptr;
  std::string user_cfg_;
  std::string dir_;
};

TEST_F(ImapPageTest, NewPagesProposeImapThenImap1AndInstallIntoAnOwnerOnlyFile) {
  CIMAPSetPage* first = new_page(0);
  CIMAPSetPage* second = new_page(0);
  // The answer must be waiting before the sheet opens, because the box appears inside the modal
  // run. It is matched by a piece of the message text.
  pt::answer_message_box("invalid", IDYES);
  int result = run({first, second}, [&](HWND sheet) {
    HWND p = first->m_hWnd;
    EXPECT_EQ(text_of(p, IDC_IMAP_NAME), "IMAP");
    EXPECT_EQ(text_of(p, IDC_IMAP_SERVER), "imap.example.com");
    EXPECT_EQ(text_of(p, IDC_IMAP_USER), "anonymous");
    // Typed characters go to the focused control and are subject to its length limit, which
    // SetDlgItemText would bypass. Of the eleven letters A to K, the ten up to J remain.
    SetFocus(GetDlgItem(p, IDC_IMAP_NAME));
    SetDlgItemText(p, IDC_IMAP_NAME, "");
    pt::ui_type("ABCDEFGHIJK");  // an eleventh character cannot be typed
    EXPECT_EQ(text_of(p, IDC_IMAP_NAME), "ABCDEFGHIJ");
    if (const char* keep = std::getenv("QV_IMAPUI_KEEP_PNG")) pt::save_window_png(sheet, keep);
    SetDlgItemText(p, IDC_IMAP_NAME, "My Box");
    // The space in "My Box" fails the alphanumeric rule. Yes means the user wants to correct it,
    // so the first page stays active and the switch is refused.
    EXPECT_FALSE(first->m_pSheet->SetActivePage(1));  // 6909, Yes
    SetDlgItemText(p, IDC_IMAP_NAME, "IMAP");
    SetDlgItemText(p, IDC_IMAP_USER, "al");
    SetDlgItemText(p, IDC_IMAP_PASSWORD, "pw1");
    ASSERT_TRUE(first->m_pSheet->SetActivePage(1));
    // The second page's window is created when the page is first shown, so its text can be read
    // only after the switch. The first page already holds "IMAP", hence the suffix.
    EXPECT_EQ(text_of(second->m_hWnd, IDC_IMAP_NAME), "IMAP-1");
    pt::ui_click_control(sheet, IDOK);
  });
  EXPECT_EQ(result, IDOK);
  // A single box shows that the later switch with a valid name raised no complaint.
  ASSERT_EQ(pt::message_boxes().size(), 1u);
  EXPECT_EQ(pt::message_boxes()[0].text,
            "The transport name is invalid. It must contain alphanumeric characters only.\r\nDo you want to correct it?");
  EXPECT_EQ(pt::message_boxes()[0].caption, "IMAP Transport Settings");
  ASSERT_EQ(first->InstallTransport(), 1);
  EXPECT_EQ(std::string(first->m_strTransport), "IMAP");
  // The file number is counted separately from the transport name: "IMAP" gets IMAP0.CFG, and
  // "IMAP-1" gets IMAP1.CFG because number 0 is taken by then.
  std::string file = dir_ + "\\IMAP0.CFG";
  EXPECT_EQ(std::string(first->m_strCfgPath), file);
  EXPECT_EQ(value("Common", "TranName", file), "IMAP");
  EXPECT_EQ(value("Common", "UserName", file), "al");
  struct stat st {};
  ASSERT_EQ(stat(platform::dos_to_host(file.c_str()).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(second->InstallTransport(), 1);
  EXPECT_EQ(std::string(second->m_strCfgPath), dir_ + "\\IMAP1.CFG");
  // A name the user has already is refused with 6910.
  install_support("IMAP4", "QVIMAPCARRIER.DLL");
  // This registers the name "IMAP" for the user, with the first page's file, so that the third
  // page has something to clash with.
  ASSERT_EQ(INSTALLXPTFORUSER(nullptr, "IMAP4", "IMAP", file.c_str()), 1);
  CIMAPSetPage* third = new_page(0);
  third->m_strName = "IMAP";
  EXPECT_EQ(third->Validate(), static_cast<UINT>(IDS_IMAP_NAME_IN_USE));
  EXPECT_EQ(third->ChangeSettings(), 1);  // never shown: nothing to do
  delete third;
  delete first;
  delete second;
}

TEST_F(ImapPageTest, PasswordChangeResetsLastUidAndAdvancedStoresTrashInvertedAndReversedList) {
  std::string file = dir_ + "\\IMAP5.CFG";
  write("Common", "TranName", "Work", file.c_str());
  write("Common", "HostName", "imap.work.com", file.c_str());
  write("Common", "UserName", "al", file.c_str());
  write("Common", "Passw", "", file.c_str());
  // The stored id is not zero, so the reset that follows the password change can be seen in the
  // file.
  write("Common", "LastUniqId", "812", file.c_str());
  CIMAPSetPage* page = new_page(1);
  page->SetTransportName("Work");
  page->m_strCfgPath = file.c_str();
  pt::answer_message_box("shared folder", IDNO);
  run({page}, [&](HWND sheet) {
    HWND p = page->m_hWnd;
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(p, IDC_IMAP_NAME)));
    EXPECT_EQ(text_of(p, IDC_IMAP_SERVER), "imap.work.com");
    SetDlgItemText(p, IDC_IMAP_PASSWORD, "new pass");
    // The handler has to be in place before the Advanced button is clicked, since that click opens
    // the nested modal dialog and comes back only once it is closed.
    pt::on_dialog("Advanced IMAP Settings", [&](HWND dlg) {
      EXPECT_EQ(text_of(dlg, IDC_ADV_SERVER), "imap.work.com");
      // The file has no DirectDelete entry and the box starts checked. The box has the opposite
      // sense of the entry, so clearing it stores DirectDelete as 1.
      EXPECT_EQ(SendDlgItemMessage(dlg, IDC_ADV_TRASH, BM_GETCHECK, 0, 0), 1);
      SendDlgItemMessage(dlg, IDC_ADV_TRASH, BM_SETCHECK, 0, 0);
      for (const char* name : {"A", "B"}) {
        SetDlgItemText(dlg, IDC_ADV_SHARED, name);
        pt::ui_click_control(dlg, IDC_ADV_ADD);
      }
      SetFocus(GetDlgItem(dlg, IDC_ADV_SHARED));
      pt::ui_type("C");  // typed and never added: OK asks, No drops it
      if (const char* keep = std::getenv("QV_IMAPUI_KEEP_PNG2")) pt::save_window_png(dlg, keep);
      pt::ui_click_control(dlg, IDC_ADV_HELP);
      pt::ui_click_control(dlg, IDOK);
    });
    pt::ui_click_control(p, IDC_IMAP_ADVANCED);
    pt::ui_click_control(sheet, IDOK);
  });
  EXPECT_EQ(pt::message_boxes().size(), 1u);
  ASSERT_EQ(page->ChangeSettings(), 1);
  EXPECT_EQ(value("Common", "LastUniqId", file), "0");
  EXPECT_EQ(value("Common", "DirectDelete", file), "1");
  // A and B were added and C was dropped by the No answer, so two remain. They are stored newest
  // first: B as Name1, A as Name2.
  EXPECT_EQ(value("Common", "NSharedMailBoxes", file), "2");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name1", file), "B");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name2", file), "A");
  std::vector<pt::WinHelpCall> help = pt::winhelp_calls();
  ASSERT_EQ(help.size(), 1u);
  EXPECT_EQ(help[0].data, 9110840u);
  page->ShowHelp();
  EXPECT_EQ(pt::winhelp_calls().back().data, 10833u);
  delete page;
}

TEST_F(ImapPageTest, InstallFromFileReadsTheTransportsSection) {
  std::string ini = "C:\\SETUP.INI";
  // In a setup file the section carries the transport's name, with the shared mailboxes in a
  // second section after a caret. Installing copies both into "Common" and
  // "Common^SharedMailBoxes" of the account's own file.
  write("Home", "HostName", "imap.home.net", ini.c_str());
  write("Home", "UserName", "me", ini.c_str());
  write("Home", "NSharedMailBoxes", "1", ini.c_str());
  write("Home^SharedMailBoxes", "Name1", "family", ini.c_str());
  CIMAPSetPage* page = new_page(0);
  // The name selects the section to read, so it must be set before InstallFromFile.
  page->SetTransportName("Home");
  ASSERT_EQ(page->InstallFromFile(ini.c_str()), 1);
  std::string file = std::string(page->m_strCfgPath);
  EXPECT_EQ(file, dir_ + "\\IMAP0.CFG");
  EXPECT_EQ(value("Common", "HostName", file), "imap.home.net");
  EXPECT_EQ(value("Common", "TranName", file), "Home");
  EXPECT_EQ(value("Common^SharedMailBoxes", "Name1", file), "family");
  delete page;
}

}  // namespace
