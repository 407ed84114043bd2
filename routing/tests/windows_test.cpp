// The Routing Slip dialog (template 103) and the information window (template 102) driven
// through the layer's dialog handlers: rows from the address book stand-in and QVABAddName,
// deleting and moving, OK and Cancel, both modes of the information window with a hand-made
// acknowledgement log, row colours read back, and screenshots of both.
#include "routing_fixture.h"
#include "slip_list.h"

#include <qvxlistbox.h>

#include <platform/gdi_testing.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace routingtest {
namespace {

// A click on the row, as the user selects it.
void select_row(HWND list, int i) {
  RECT r{};
  SendMessage(list, LB_GETITEMRECT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&r));
  platform::testing::ui_click(list, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

std::string shot_dir() {
  std::string d = platform::testing::program_folder() + "/screenshots";
  std::filesystem::create_directories(d);
  return d;
}

class WindowsTest : public RoutingFixture {
 protected:
  void add_names(HWND dialog, const char* text) {
    SendMessage(dialog, RegisterWindowMessage("QVABAddName"), 0, reinterpret_cast<LPARAM>(text));
  }
  HWND owner_window(const char* title) {
    HWND w = CreateWindow("STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    return w;
  }
};

TEST_F(WindowsTest, NewRouteFromTheAddressBookAndQVABAddName) {
  HWND owner = owner_window("Quarterly budget");
  setenv("QV_CONTACTS_SCRIPT", "Bea <b@x.org>\n<@Fax:555@fax.y.org>", 1);
  setenv("QV_CONTACTS_CALLS", "0", 1);
  std::string caption;
  platform::testing::on_dialog_template("#103", [&](HWND dlg) {
    char text[128] = "";
    GetWindowText(dlg, text, sizeof text);
    caption = text;
    HWND list = find_list(dlg);
    ASSERT_TRUE(list);
    EXPECT_EQ(rows(list), 0);
    EXPECT_FALSE(IsDlgButtonChecked(dlg, 1009));
    EXPECT_FALSE(IsDlgButtonChecked(dlg, 1004));
    EXPECT_FALSE(enabled(dlg, 1004));
    EXPECT_FALSE(enabled(dlg, 1001));
    EXPECT_FALSE(enabled(dlg, 1002));
    EXPECT_FALSE(enabled(dlg, 1005));
    EXPECT_FALSE(enabled(dlg, 1006));
    EXPECT_TRUE(platform::testing::ui_click_control(dlg, 1003));
    EXPECT_STREQ(getenv("QV_CONTACTS_CALLS"), "1");
    EXPECT_STREQ(getenv("QV_CONTACTS_USER"), "joe");
    add_names(dlg, "Cy <c@x.org>, d@x.org, \"Smith, Dee\" <dee@x.org>");
    ASSERT_EQ(rows(list), 5);
    const char* expect[5][3] = {{"#1", "Bea", "b@x.org"}, {"#2", "", "555@fax.y.org"}, {"#3", "Cy", "c@x.org"},
                                {"#4", "", "d@x.org"}, {"#5", "Smith, Dee", "dee@x.org"}};
    for (int r = 0; r < 5; ++r)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(cell(list, r, c), expect[r][c]) << r << "," << c;
    EXPECT_TRUE(enabled(dlg, 1001));
    // Deleting row 2 of 5 renumbers the rows after it and selects the new row 2.
    select_row(list, 3);
    EXPECT_TRUE(enabled(dlg, 1005));
    EXPECT_TRUE(enabled(dlg, 1006));
    EXPECT_TRUE(platform::testing::ui_click_control(dlg, 1002));
    ASSERT_EQ(rows(list), 4);
    EXPECT_EQ(cell(list, 3, 0), "#4");
    EXPECT_EQ(cell(list, 3, 2), "dee@x.org");
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), 3);
    EXPECT_FALSE(enabled(dlg, 1006));  // the last row
    // Up on the last row moves Dee before Cy.
    EXPECT_TRUE(platform::testing::ui_click_control(dlg, 1005));
    EXPECT_EQ(cell(list, 2, 1), "Smith, Dee");
    EXPECT_EQ(cell(list, 3, 1), "Cy");
    EXPECT_EQ(cell(list, 2, 0), "#3");
    select_row(list, 0);
    EXPECT_FALSE(enabled(dlg, 1005));
    EXPECT_TRUE(platform::testing::ui_click_control(dlg, 1009));
    UpdateWindow(dlg);
    platform::testing::pump_messages();
    EXPECT_TRUE(platform::testing::save_window_png(dlg, shot_dir() + "/routing_slip_dialog.png"));
    EXPECT_TRUE(platform::testing::ui_click_control(dlg, 1010));
  });
  QVSLIPINFO* info = QVSLIPADDROUTINGSLIP(handle, nullptr, "", owner);
  EXPECT_EQ(caption, "Quarterly budget - Routing Slip");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->kind, SLIP_KIND_ROUTE);
  EXPECT_EQ(info->position, 1);
  EXPECT_EQ(info->flags, 3u);
  EXPECT_EQ(AddressText(info->address), "Joe Member <joe@x.org>");
  // The routed member keeps its source route.
  EXPECT_EQ(AddressText(info->members), "Bea <b@x.org>, <@Fax:555@fax.y.org>, \"Smith, Dee\" <dee@x.org>, Cy <c@x.org>");
  QVSLIPFREE(info);
  DestroyWindow(owner);
}

TEST_F(WindowsTest, EditingAndCancellingKeepTheSlip) {
  MessageRecord* msg = parse_text("To: b@x.org\r\nX-Parhelion-Routing: Route 777 5 1 a@x.org,b@x.org,c@x.org\r\n\r\nx\r\n");
  QVSLIPINFO* current = QVSLIPGETINFOFROMMESSAGE(handle, msg);
  ASSERT_TRUE(current);
  platform::testing::on_dialog_template("#103", [&](HWND dlg) {
    HWND list = find_list(dlg);
    EXPECT_EQ(rows(list), 2);
    EXPECT_FALSE(IsDlgButtonChecked(dlg, 1009));
    EXPECT_TRUE(IsDlgButtonChecked(dlg, 1004));
    PostMessage(dlg, WM_COMMAND, IDCANCEL, 0);
  });
  QVSLIPINFO* again = QVSLIPADDROUTINGSLIP(handle, current, "Caption", nullptr);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->position, 1);
  EXPECT_EQ(again->time_stamp, 777);
  EXPECT_EQ(again->flags, 5u);
  EXPECT_EQ(AddressText(again->members), "b@x.org, c@x.org");
  QVSLIPFREE(again);
  // Confirming keeps the stamp, makes the editing user the originator and starts at 1.
  platform::testing::on_dialog_template("#103", [&](HWND dlg) { platform::testing::ui_click_control(dlg, 1010); });
  QVSLIPINFO* edited = QVSLIPADDROUTINGSLIP(handle, current, "Caption", nullptr);
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->time_stamp, 777);
  EXPECT_EQ(edited->position, 1);
  EXPECT_EQ(AddressText(edited->address), "Joe Member <joe@x.org>");
  QVSLIPFREE(edited);
  // Emptied list: the question; No stays in the dialog, Yes ends without a route.
  platform::testing::answer_message_box("Routing List Is Empty", IDNO);
  platform::testing::answer_message_box("Routing List Is Empty", IDYES);
  int oks = 0;
  platform::testing::on_dialog_template("#103", [&](HWND dlg) {
    platform::testing::ui_click_control(dlg, 1001);
    EXPECT_EQ(rows(find_list(dlg)), 0);
    platform::testing::ui_click_control(dlg, 1010);
    EXPECT_TRUE(IsWindow(dlg));
    ++oks;
    platform::testing::ui_click_control(dlg, 1010);
  });
  EXPECT_EQ(QVSLIPADDROUTINGSLIP(handle, current, "Caption", nullptr), nullptr);
  EXPECT_EQ(oks, 1);
  QVSLIPFREE(current);
  mail_free_message(msg);
}

TEST_F(WindowsTest, NewMessageOkWithEmptyListGivesNoSlipAndNoQuestion) {
  platform::testing::on_dialog_template("#103", [&](HWND dlg) { platform::testing::ui_click_control(dlg, 1010); });
  EXPECT_EQ(QVSLIPADDROUTINGSLIP(handle, nullptr, nullptr, nullptr), nullptr);
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  EXPECT_EQ(QVSLIPADDROUTINGSLIP(reinterpret_cast<HQVSLIP>(this), nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowsTest, AddAddressWithoutAUserSaysSo) {
  mailinfo::set_current_user("");
  setenv("QV_CONTACTS_CALLS", "0", 1);
  platform::testing::answer_message_box("Failed to retrieve user name!", IDOK);
  platform::testing::on_dialog_template("#103", [&](HWND dlg) {
    platform::testing::ui_click_control(dlg, 1003);
    platform::testing::ui_click_control(dlg, IDCANCEL);
  });
  EXPECT_EQ(QVSLIPADDROUTINGSLIP(handle, nullptr, "x", nullptr), nullptr);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "qvroute.dll");
  EXPECT_STREQ(getenv("QV_CONTACTS_CALLS"), "0");
}

QVSLIPINFO* make_slip(const char* value, HQVSLIP handle) {
  std::string raw = std::string("To: c@x.org\r\nX-Parhelion-Routing: ") + value + "\r\n\r\nx\r\n";
  MessageRecord* msg = parse_text(raw);
  QVSLIPINFO* info = QVSLIPGETINFOFROMMESSAGE(handle, msg);
  mail_free_message(msg);
  return info;
}

TEST_F(WindowsTest, InformationWindowForARouteMember) {
  QVSLIPINFO* slip = make_slip("Route 31 1 2 Joe Member <joe@x.org>,Bea <b@x.org>,Cy <c@x.org>,d@x.org", handle);
  ASSERT_TRUE(slip);
  MessageRecord* msg = mail_newmessage();
  platform::testing::on_dialog_template("#102", [&](HWND dlg) {
    char text[160] = "";
    GetDlgItemText(dlg, 1012, text, sizeof text);
    EXPECT_STREQ(text, "Joe Member <joe@x.org>");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 1008)));
    HWND list = find_list(dlg);
    ASSERT_EQ(rows(list), 3);
    EXPECT_EQ(cell(list, 0, 1), "Bea");
    EXPECT_EQ(cell(list, 2, 2), "d@x.org");
    EXPECT_EQ(cell(list, 1, 0), "icon:RIGHTARROW");
    EXPECT_EQ(cell(list, 0, 0), "");
    EXPECT_EQ(row_of(list, 0)->m_color, RGB(128, 128, 128));
    EXPECT_EQ(row_of(list, 1)->m_color, RGB(0, 0, 255));
    EXPECT_EQ(row_of(list, 2)->m_color, GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(SendMessage(list, LB_GETCURSEL, 0, 0), LB_ERR);
    UpdateWindow(dlg);
    platform::testing::pump_messages();
    EXPECT_TRUE(platform::testing::save_window_png(dlg, shot_dir() + "/routing_info_member.png"));
    platform::testing::ui_click_control(dlg, IDOK);
  });
  EXPECT_TRUE(QVSLIPINFOWINDOW(handle, nullptr, "C:\\routing.out", msg, slip, "Cy <c@x.org>"));
  EXPECT_FALSE(QVSLIPINFOWINDOW(handle, nullptr, nullptr, msg, nullptr, "c@x.org"));
  EXPECT_FALSE(QVSLIPINFOWINDOW(handle, nullptr, nullptr, nullptr, slip, "c@x.org"));
  mail_free_message(msg);
  QVSLIPFREE(slip);
}

TEST_F(WindowsTest, InformationWindowForTheOriginatorReadsTheLog) {
  QVSLIPINFO* slip = make_slip("Route 31 1 2 Joe Member <joe@x.org>,Bea <b@x.org>,Cy <c@x.org>,d@x.org", handle);
  ASSERT_TRUE(slip);
  std::ofstream(root.host("c/routing.out")) << "[31]\r\nb=2,Mon Jan 01 10:00\r\nc=3,Tue Jan 02 11:00\r\nd=?,x\r\n"
                                               "[32]\r\nd=2,Wed\r\n";
  MessageRecord* msg = mail_newmessage();
  for (const char* user : {"joe@x.org", "joe"}) {
    SCOPED_TRACE(user);
    platform::testing::on_dialog_template("#102", [&](HWND dlg) {
      char text[160] = "";
      GetDlgItemText(dlg, 1012, text, sizeof text);
      EXPECT_STREQ(text, "Route was blocked by Cy!");
      EXPECT_FALSE(IsWindowVisible(GetDlgItem(dlg, 1008)));
      HWND list = find_list(dlg);
      ASSERT_EQ(rows(list), 3);
      EXPECT_EQ(cell(list, 0, 0), "icon:ACKNOWLEDGED");
      EXPECT_EQ(cell(list, 0, 2), "Mon Jan 01 10:00");
      EXPECT_EQ(cell(list, 1, 0), "icon:ABORTED");
      EXPECT_EQ(cell(list, 1, 2), "Tue Jan 02 11:00");
      EXPECT_EQ(cell(list, 2, 0), "");
      EXPECT_EQ(cell(list, 2, 1), "d");
      EXPECT_EQ(cell(list, 2, 2), "");
      char title[64] = "";
      GetWindowText(list, title, sizeof title);
      EXPECT_STREQ(title, "\tUser\tDate");
      UpdateWindow(dlg);
      platform::testing::pump_messages();
      platform::testing::save_window_png(dlg, shot_dir() + "/routing_info_originator.png");
      platform::testing::ui_click_control(dlg, IDOK);
    });
    EXPECT_TRUE(QVSLIPINFOWINDOW(handle, nullptr, "C:\\routing.out", msg, slip, user));
  }
  // Someone else, member or not, sees recipient mode.
  platform::testing::on_dialog_template("#102", [&](HWND dlg) {
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dlg, 1008)));
    platform::testing::ui_click_control(dlg, IDOK);
  });
  EXPECT_TRUE(QVSLIPINFOWINDOW(handle, nullptr, "C:\\routing.out", msg, slip, "zed@x.org"));
  mail_free_message(msg);
  QVSLIPFREE(slip);
}

}  // namespace
}  // namespace routingtest
