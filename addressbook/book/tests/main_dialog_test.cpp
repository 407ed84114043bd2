// The main dialog driven headlessly: both modes (with screenshots), the one-at-a-time rule,
// the mask layout, completion, sending with the buttons and Enter, and "Position".
#include "contacts_fixture.h"

#include <platform/gdi_testing.h>
#include <platform/ui_testing.h>
#include <win/user.h>

#include <cstring>

using contacts_test::ContactsTest;
using namespace qvcontacts;

namespace {

std::vector<std::pair<WPARAM, std::string>> g_added;

LRESULT owner_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == RegisterWindowMessage(QVAB_ADDNAME_MESSAGE)) {
    g_added.emplace_back(wparam, reinterpret_cast<const char*>(lparam));
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

class MainDialogTest : public ContactsTest {
 protected:
  void SetUp() override {
    ContactsTest::SetUp();
    g_added.clear();
    platform::testing::clear_dialog_handlers();
    WNDCLASS wc{};
    wc.lpfnWndProc = &owner_proc;
    wc.lpszClassName = "MainDialogOwner";
    RegisterClass(&wc);
    owner_ = CreateWindow("MainDialogOwner", "Compose", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    book_ = mail_dir_ + "\\home.adb";
    WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "2", cfg_.c_str());
    WritePrivateProfileString("AddressBook", "version", "2", cfg_.c_str());
    WritePrivateProfileString("AddressBook", "LastOpen", "0", cfg_.c_str());
    WritePrivateProfileString("AddressBook", "1", ("2,Home," + book_ + ",null").c_str(), cfg_.c_str());
    WritePrivateProfileString("AddressBook", "2", ("2,Work," + mail_dir_ + "\\work.adb,null").c_str(), cfg_.c_str());
    for (const char* u : {"Ann Lee <ann@x.example>", "Bob Stone <bob@x.example>", "carol@y.example"})
      WriteBookEntry(book_, "Users", u, "");
    WriteBookEntry(book_, "Groups", "team", "");
    WritePrivateProfileString("team", "ann@x.example", "", book_.c_str());
    WritePrivateProfileString("team", "dave@x.example", "", book_.c_str());
  }
  void TearDown() override {
    DestroyWindow(owner_);
    platform::testing::clear_dialog_handlers();
    ContactsTest::TearDown();
  }
  static std::vector<std::string> list_items(HWND dialog, int id) {
    std::vector<std::string> out;
    int n = static_cast<int>(SendDlgItemMessage(dialog, id, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char buf[256] = "";
      SendDlgItemMessage(dialog, id, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(buf));
      out.emplace_back(buf);
    }
    return out;
  }
  static bool visible(HWND dialog, int id) { return IsWindowVisible(GetDlgItem(dialog, id)) != 0; }
  HWND owner_ = nullptr;
  std::string book_;
};

}  // namespace

TEST_F(MainDialogTest, RecipientsModeSendsNamesAndGroupsToTheOwner) {
  std::string shot = std::string(QV_CONTACTS_SHOT_DIR) + "/addressbook_3800_recipients.png";
  bool ran = false;
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    ran = true;
    EXPECT_EQ(list_items(d, 1049), (std::vector<std::string>{"Home", "Work"}));
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"[team]", "Ann Lee <ann@x.example>",
                                                             "Bob Stone <bob@x.example>", "carol@y.example"}));
    EXPECT_TRUE(visible(d, 3810));
    EXPECT_TRUE(visible(d, 3811));
    EXPECT_TRUE(visible(d, 3812));
    EXPECT_FALSE(visible(d, 3813));
    EXPECT_FALSE(visible(d, 291));
    // A second dialog is refused while this one is open.
    EXPECT_EQ(TOLISTDLG(owner_, user_.c_str(), 7), 0);
    auto boxes = platform::testing::message_boxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.back().text.find("Another window has the address book open.  Close"), std::string::npos);
    // Typing completes the first matching name.
    SetFocus(GetDlgItem(d, 3808));
    platform::testing::ui_type("bo");
    char text[256] = "";
    GetDlgItemText(d, 3808, text, sizeof text);
    EXPECT_STREQ(text, "Bob Stone <bob@x.example>");
    platform::testing::save_window_png(d, shot);
    platform::testing::ui_click_control(d, 3811);  // Cc
    SetDlgItemText(d, 3808, "");
    SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 0);  // [team]
    platform::testing::ui_click_control(d, 3810);
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(TOLISTDLG(owner_, user_.c_str(), 7), 1);
  EXPECT_TRUE(ran);
  ASSERT_EQ(g_added.size(), 3u);
  EXPECT_EQ(g_added[0], (std::pair<WPARAM, std::string>(QVAB_FIELD_CC, "Bob Stone <bob@x.example>")));
  EXPECT_EQ(g_added[1], (std::pair<WPARAM, std::string>(QVAB_FIELD_TO, "ann@x.example")));
  EXPECT_EQ(g_added[2], (std::pair<WPARAM, std::string>(QVAB_FIELD_TO, "dave@x.example")));
  // The close wrote the list back and the window's place.
  EXPECT_EQ(value("AddressBook", "NumberOfAddrBook", cfg_), "2");
  EXPECT_NE(value("AddressBook", "Position", cfg_), "<none>");
}

TEST_F(MainDialogTest, ManagementModeShowsEditingButtonsAndOpensBooks) {
  std::string shot = std::string(QV_CONTACTS_SHOT_DIR) + "/addressbook_3800_management.png";
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_TRUE(visible(d, 291));
    EXPECT_TRUE(visible(d, 1089));
    EXPECT_FALSE(visible(d, 3810));
    platform::testing::save_window_png(d, shot);
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 1, 0);
    SendMessage(d, WM_COMMAND, 134, 0);
    EXPECT_TRUE(list_items(d, 3809).empty());
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(ADDRBOOKDLG(owner_, user_.c_str()), 0);
  EXPECT_EQ(value("AddressBook", "LastOpen", cfg_), "1");
}

TEST_F(MainDialogTest, MaskOneShowsOnlyToAndMovesTheRestLeft) {
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_TRUE(visible(d, 3810));
    EXPECT_FALSE(visible(d, 3811));
    RECT to, search;
    GetWindowRect(GetDlgItem(d, 3810), &to);
    GetWindowRect(GetDlgItem(d, 1082), &search);
    EXPECT_GT(search.left, to.right);
    EXPECT_LT(search.left - to.right, 10);
    // Enter with one selected name sends it with the last send button.
    SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 3);
    SetFocus(GetDlgItem(d, 3809));
    SendMessage(d, WM_COMMAND, IDOK, 0);
    SendMessage(d, WM_COMMAND, IDOK, 0);  // nothing left: Enter closes
  });
  EXPECT_EQ(TOLISTDLG(owner_, user_.c_str(), 1), 1);
  ASSERT_EQ(g_added.size(), 1u);
  EXPECT_EQ(g_added[0].second, "carol@y.example");
}

TEST_F(MainDialogTest, PositionWithThreeNumbersIsIgnored) {
  WritePrivateProfileString("AddressBook", "Position", "10,20,300", cfg_.c_str());
  RECT seen{};
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    GetWindowRect(d, &seen);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_NE(seen.left, 10);
  WritePrivateProfileString("AddressBook", "Position", "10,20,600,400", cfg_.c_str());
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    GetWindowRect(d, &seen);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(seen.left, 10);
  EXPECT_EQ(seen.bottom, 400);
}
