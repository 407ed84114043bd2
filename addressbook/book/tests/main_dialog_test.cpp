// The main dialog driven headlessly: both modes (with screenshots), the one-at-a-time rule,
// the mask layout, completion, sending with the buttons and Enter, and "Position".
#include "dialog_fixture.h"

#include <win/module.h>

#include <cstring>

using namespace qvcontacts;

namespace {

using MainDialogTest = contacts_test::DialogTest;
// Binding by reference matters: clearing g_added in a test empties the fixture's own list, so the
// sizes checked later count that run's sends alone.
auto& g_added = contacts_test::added_names();

}  // namespace

// The handler is registered first and runs inside TOLISTDLG, which returns after the handler's
// IDCANCEL. The call gives 1 when something was sent; the refused nested call gives 0.
TEST_F(MainDialogTest, RecipientsModeSendsNamesAndGroupsToTheOwner) {
  std::string shot = std::string(QV_CONTACTS_SHOT_DIR) + "/addressbook_3800_recipients.png";
  // Set in the handler and checked after the call. Without it, a handler that did not run would
  // skip its expectations and the test could still pass.
  bool ran = false;
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    ran = true;
    EXPECT_EQ(list_items(d, 1049), (std::vector<std::string>{"Home", "Work"}));
    // Groups are shown in brackets ahead of the names, and an entry without a name is its bare
    // address. The order fixes the indexes used with LB_SETSEL: [team] 0, Ann 1, Bob 2, carol 3.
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
    // Clears the name already sent as Cc, so that the selected group is what remains for the To
    // click to send.
    SetDlgItemText(d, 3808, "");
    SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 0);  // [team]
    platform::testing::ui_click_control(d, 3810);
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(TOLISTDLG(owner_, user_.c_str(), 7), 1);
  EXPECT_TRUE(ran);
  // One Cc name plus the two members of [team] make three. A group is sent as its members, not
  // under its own name.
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
    // LB_SETCURSEL sends no notification to the dialog, so moving the selection does not open a
    // book; command 134 does. Index 1 is "Work", which has no names, and the same zero-based index
    // is saved as LastOpen.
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
    // With the buttons for the other mask bits hidden, control 1082 must close up to the To
    // button. The two checks allow a gap of 1 to 9 pixels.
    RECT to, search;
    GetWindowRect(GetDlgItem(d, 3810), &to);
    GetWindowRect(GetDlgItem(d, 1082), &search);
    EXPECT_GT(search.left, to.right);
    EXPECT_LT(search.left - to.right, 10);
    // Enter with one selected name sends it with the last send button.
    SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 3);
    // Focus goes to the list first because IDOK depends on it: from the edit of a search-mode
    // directory the same command starts a search.
    SetFocus(GetDlgItem(d, 3809));
    SendMessage(d, WM_COMMAND, IDOK, 0);
    SendMessage(d, WM_COMMAND, IDOK, 0);  // nothing left: Enter closes
  });
  // The second IDOK closes the dialog without undoing the result: one name was sent, so the call
  // still returns 1.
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
  // This must follow the first ADDRBOOKDLG call, because closing the dialog writes its own
  // Position over the key.
  WritePrivateProfileString("AddressBook", "Position", "10,20,600,400", cfg_.c_str());
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    GetWindowRect(d, &seen);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(seen.left, 10);
  // The four numbers are left, top, right and bottom edges. Were the last one a height, the bottom
  // would be 20 + 400 = 420 instead of 400.
  EXPECT_EQ(seen.bottom, 400);
}

TEST_F(MainDialogTest, CallersReachToListDlgByNameAsTheMessageWindowsAndRoutingSlipsDo) {
  // The message windows pass mask 7 and the routing-slip library mask 1; both load the library
  // by name and look the entry up as "ToListDlg".
  HINSTANCE lib = LoadLibrary("QVCONTACTS.DLL");
  // Follows the 16-bit rule for LoadLibrary, where a small value is an error code and not a module
  // handle.
  ASSERT_GT(reinterpret_cast<uintptr_t>(lib), 32u);
  typedef WORD (*ToListDlgProc)(HWND, LPCSTR, WORD);
  auto to_list = reinterpret_cast<ToListDlgProc>(reinterpret_cast<void*>(GetProcAddress(lib, "ToListDlg")));
  ASSERT_NE(to_list, nullptr);
  EXPECT_NE(GetProcAddress(lib, "EnhancedAddrValidation"), nullptr);
  EXPECT_NE(GetProcAddress(lib, "SaveAddress"), nullptr);
  // MAKEINTRESOURCE puts an ordinal where the name would go. Comparing with the linked function's
  // address also proves that the loaded library is the one this test is linked to.
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(18))), reinterpret_cast<void*>(&TOLISTDLGEX));
  EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(lib, MAKEINTRESOURCE(25))), reinterpret_cast<void*>(&OUTLOGPROC));
  for (WORD mask : {7, 1}) {
    // Sends add up in the shared list, so without this the second pass would find two entries
    // instead of one.
    g_added.clear();
    platform::testing::on_dialog_template("#3800", [&](HWND d) {
      EXPECT_EQ(visible(d, 3811), mask == 7);
      SendDlgItemMessage(d, 3809, LB_SETSEL, TRUE, 2);  // Bob Stone
      platform::testing::ui_click_control(d, 3810);
      platform::testing::ui_click_control(d, IDCANCEL);
    });
    EXPECT_EQ(to_list(owner_, user_.c_str(), mask), 1);
    ASSERT_EQ(g_added.size(), 1u);
    EXPECT_EQ(g_added[0], (std::pair<WPARAM, std::string>(QVAB_FIELD_TO, "Bob Stone <bob@x.example>")));
  }
  // to_list points into the library, so the handle is released after the last call through it.
  FreeLibrary(lib);
}

TEST_F(MainDialogTest, BackspaceAfterACompletionDoesNotCompleteAgainAndDownMovesToTheList) {
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SetFocus(GetDlgItem(d, 3808));
    platform::testing::ui_type("bo");
    EXPECT_EQ(dlg_text(d, 3808), "Bob Stone <bob@x.example>");
    // The 16-bit form of EM_GETSEL packs the start of the selection in the low word and its end in
    // the high word. After two typed letters the start is 2.
    DWORD sel = static_cast<DWORD>(SendDlgItemMessage(d, 3808, EM_GETSEL, 0, 0));
    EXPECT_EQ(LOWORD(sel), 2);  // the completed rest is selected
    platform::testing::ui_key(VK_BACK);
    // The capital B stays from the completion, which had replaced the typed "bo" with the entry's
    // spelling.
    EXPECT_EQ(dlg_text(d, 3808), "Bo");  // the selection went, nothing was completed
    platform::testing::ui_type("b");
    EXPECT_EQ(dlg_text(d, 3808), "Bob Stone <bob@x.example>");  // typing completes again
    // A typed leading blank beeps and goes.
    SetDlgItemText(d, 3808, "");
    SetFocus(GetDlgItem(d, 3808));
    // Notifications use the 16-bit packing: the control's id in wParam, the window in the low word
    // of lParam and the code in the high word.
    SendMessage(d, WM_COMMAND, 3808, MAKELPARAM(0, EN_SETFOCUS));
    platform::testing::ui_key(VK_DOWN);
    EXPECT_EQ(GetFocus(), GetDlgItem(d, 3809));
    platform::testing::ui_click_control(d, IDCANCEL);
  });
  EXPECT_EQ(TOLISTDLG(owner_, user_.c_str(), 7), 0);
}
