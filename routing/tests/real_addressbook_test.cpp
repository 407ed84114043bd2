// The routing slip's address button against the real address book (its own program, so no
// stand-in is loaded): "ToListDlg" by name with the To-only mask, the chosen name arriving as
// QVABAddName, and a result of 1 once names were sent.
#include "slip_list.h"

#include <mailinfo.h>
#include <qvrouting.h>

#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

using namespace routingtest;

TEST(RoutingWithTheAddressBook, AddressButtonTakesTheNameChosenInTheAddressBook) {
  platform::testing::TempDriveRoot root;
  platform::testing::clear_dialog_handlers();
  platform::testing::clear_message_boxes();
  ASSERT_TRUE(mailinfo::add_user("joe"));
  ASSERT_TRUE(mailinfo::set_current_user("joe"));
  mailinfo::set_identity("joe", "Address", "joe@x.org");
  char cfg[260] = "", dir[260] = "";
  QVMGETUSERCFGFILE("joe", cfg, sizeof cfg);
  QVMGetUserMailbox("joe", dir, sizeof dir);
  std::string book = std::string(dir) + "\\joe.adb";
  WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "1", cfg);
  WritePrivateProfileString("AddressBook", "version", "2", cfg);
  WritePrivateProfileString("AddressBook", "1", ("2,Joe," + book + ",null").c_str(), cfg);
  WritePrivateProfileString("Users", "Bea <b@x.org>", "", book.c_str());
  WritePrivateProfileString("Users", "cy@x.org", "", book.c_str());
  HQVSLIP handle = QVSLIPREGISTER(nullptr);
  ASSERT_NE(handle, nullptr);
  bool book_shown = false;
  platform::testing::on_dialog_template("#3800", [&](HWND ab) {
    book_shown = true;
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(ab, 3810)));
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(ab, 3811)));  // mask 1: To only
    SendDlgItemMessage(ab, 3809, LB_SETSEL, TRUE, 0);
    platform::testing::ui_click_control(ab, 3810);
    platform::testing::ui_click_control(ab, IDCANCEL);
  });
  platform::testing::on_dialog_template("#103", [&](HWND dlg) {
    platform::testing::ui_click_control(dlg, 1003);
    HWND list = find_list(dlg);
    ASSERT_TRUE(list);
    ASSERT_EQ(rows(list), 1);
    EXPECT_EQ(cell(list, 0, 1), "Bea");
    EXPECT_EQ(cell(list, 0, 2), "b@x.org");
    platform::testing::ui_click_control(dlg, IDCANCEL);
  });
  QVSLIPADDROUTINGSLIP(handle, nullptr, "x", nullptr);
  EXPECT_TRUE(book_shown);
  QVSLIPUNREGISTER(handle);
}
