// The main dialog driven headlessly: both modes (with screenshots), the one-at-a-time rule,
// the mask layout, completion, sending with the buttons and Enter, and "Position".
#include "dialog_fixture.h"

#include <cstring>

using namespace qvcontacts;

namespace {

using MainDialogTest = contacts_test::DialogTest;
auto& g_added = contacts_test::added_names();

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
  EXPECT_EQ(g_added[1], (std::pair<WPARAM, std::string>(QVAB_FIELD_TO, "Ann Lee <ann@x.example>")));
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
