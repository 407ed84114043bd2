// Editing names and groups from the management dialog, driven headlessly: adding (once,
// bad keys refused), renaming users (groups follow) and groups, adding a group through the
// members dialog, the delete chains, memberships asked once per group, copying to another
// book.
#include "dialog_fixture.h"

using contacts_test::DialogTest;
using namespace qvcontacts;

namespace {

// Runs posted work until none is left. The limit of 50 rounds keeps a dialog that goes on posting
// to itself from hanging the test.
void pump() {
  for (int i = 0; i < 50 && platform::testing::ui_pump() > 0; ++i) {
  }
}

// Control 3808 is the name edit of the management dialog and 3809 its list. The dialog reacts to
// the text, for instance by changing the label of button 291.
void type_in(HWND d, const std::string& text) { SetDlgItemText(d, 3808, text.c_str()); }

}  // namespace

TEST_F(DialogTest, AddNameWritesOnceAndRefusesAddressesThatCannotBeParsed) {
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    type_in(d, "Eve Moss <eve@z.example>");
    char label[32] = "";
    GetDlgItemText(d, 291, label, sizeof label);
    EXPECT_STREQ(label, "&Add Name");
    SendMessage(d, WM_COMMAND, 291, 0);
    // An emptied edit is the sign that the name was accepted; a refused one stays in place for
    // correction.
    EXPECT_EQ(dlg_text(d, 3808), "");
    type_in(d, "Eve Moss <eve@z.example>");
    GetDlgItemText(d, 291, label, sizeof label);
    EXPECT_STREQ(label, "&Rename...");  // an exact name: the button renames
    type_in(d, "Zed <zed@z.example>");
    // Enter in the edit adds in management mode.
    SetFocus(GetDlgItem(d, 3808));
    SendMessage(d, WM_COMMAND, IDOK, 0);
    pump();
    // The list is read only after the pump, so work the dialog has posted to itself is finished.
    auto items = list_items(d, 3809);
    EXPECT_EQ(std::count(items.begin(), items.end(), "Eve Moss <eve@z.example>"), 1);
    EXPECT_NE(index_of(d, 3809, "Zed <zed@z.example>"), -1);
    // The closing bracket is missing, so the address cannot be parsed.
    type_in(d, "Ann <ann@x.example");
    SendMessage(d, WM_COMMAND, 291, 0);
    EXPECT_EQ(dlg_text(d, 3808), "Ann <ann@x.example");  // refused: the edit keeps it
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  // The handler above was only registered. It runs inside this modal call, which returns once the
  // handler has sent IDCANCEL, and the checks below then read the book file itself.
  ADDRBOOKDLG(owner_, user_.c_str());
  auto users = keys(book_, "Users");
  EXPECT_EQ(std::count(users.begin(), users.end(), "Eve Moss <eve@z.example>"), 1);
  EXPECT_TRUE(box_shown("Invalid address format: Ann <ann@x.example"));
}

TEST_F(DialogTest, RenamingAUserRenamesItInEveryGroupAndAGroupMovesItsMembers) {
  std::string shot_path = shot("addressbook_1550_rename.png");
  // Two handlers are registered for the rename dialog and are used up in order: this one serves
  // the user, the next one the group. The renames further down must keep that order.
  platform::testing::on_dialog_template("#1550", [&](HWND r) {
    char caption[32] = "";
    GetWindowText(r, caption, sizeof caption);
    EXPECT_STREQ(caption, "Rename");
    EXPECT_EQ(dlg_text(r, 1552), "Rename to:");
    EXPECT_EQ(dlg_text(r, 1551), "Ann Lee <ann@x.example>");
    SetDlgItemText(r, 1551, "  Ann Brown <ann@x.example>");  // leading blanks go
    EXPECT_EQ(dlg_text(r, 1551), "Ann Brown <ann@x.example>");
    platform::testing::save_window_png(r, shot_path);
    platform::testing::ui_click_control(r, IDOK);
  });
  platform::testing::on_dialog_template("#1550", [&](HWND r) {
    // The group name is typed in its list form; the brackets are not part of the stored name,
    // which is "crew".
    SetDlgItemText(r, 1551, "[crew]");
    platform::testing::ui_click_control(r, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    type_in(d, "Ann Lee <ann@x.example>");
    // The text matches a row, so button 291 renames. The rename dialog opens and closes within
    // this SendMessage, so the list can be checked right after it.
    SendMessage(d, WM_COMMAND, 291, 0);
    EXPECT_NE(index_of(d, 3809, "Ann Brown <ann@x.example>"), -1);
    EXPECT_EQ(index_of(d, 3809, "Ann Lee <ann@x.example>"), -1);
    type_in(d, "[team]");
    SendMessage(d, WM_COMMAND, 291, 0);
    EXPECT_NE(index_of(d, 3809, "[crew]"), -1);
    EXPECT_EQ(index_of(d, 3809, "[team]"), -1);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(keys(book_, "Groups"), std::vector<std::string>{"crew"});
  auto crew = keys(book_, "crew");
  // Sorted because the order of the members after the two renames is not what is being tested.
  std::sort(crew.begin(), crew.end());
  // Both renames show here: Ann's new name reached the team section first, and the section then
  // moved to crew with its members.
  EXPECT_EQ(crew, (std::vector<std::string>{"Ann Brown <ann@x.example>", "dave@x.example"}));
  EXPECT_TRUE(keys(book_, "team").empty());
  auto users = keys(book_, "Users");
  EXPECT_EQ(std::count(users.begin(), users.end(), "Ann Lee <ann@x.example>"), 0);
}

TEST_F(DialogTest, AddGroupTakesMembersFromTheMembersDialog) {
  platform::testing::on_dialog_template("#3900", [&](HWND m) {
    char caption[32] = "";
    GetWindowText(m, caption, sizeof caption);
    EXPECT_STREQ(caption, "pals");
    // A new group has no members yet, so OK stays disabled until one has been added.
    EXPECT_FALSE(enabled(m, IDOK));
    EXPECT_EQ(list_items(m, 3907), (std::vector<std::string>{"Ann Lee <ann@x.example>", "Bob Stone <bob@x.example>",
                                                             "carol@y.example"}));
    // Typing looks the address up.
    SetDlgItemText(m, 3906, "bob");
    // Row 1 is Bob Stone: the lookup matches the start of the row without regard to case.
    EXPECT_EQ(SendDlgItemMessage(m, 3907, LB_GETSEL, 1, 0), 1);
    // Clearing the edit also has to drop the row found by the lookup; otherwise Bob would be added
    // along with the two rows selected next.
    SetDlgItemText(m, 3906, "");
    select(m, 3907, "Ann Lee <ann@x.example>");
    select(m, 3907, "carol@y.example");
    // The selection was set by message, which does not notify the dialog, so the notification is
    // sent by hand to enable the add button. In this layout wparam is the control and the high
    // word of lparam the code.
    SendMessage(m, WM_COMMAND, 3907, MAKELPARAM(0, LBN_SELCHANGE));
    EXPECT_TRUE(enabled(m, 291));
    platform::testing::ui_click_control(m, 291);
    pump();
    EXPECT_EQ(list_items(m, 3905), (std::vector<std::string>{"Ann Lee <ann@x.example>", "carol@y.example"}));
    EXPECT_TRUE(enabled(m, IDOK));
    platform::testing::save_window_png(m, shot("addressbook_3900_members.png"));
    platform::testing::ui_click_control(m, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    type_in(d, "pals");
    // Button 1089 adds a group. The members dialog runs inside this call, and the new row with its
    // brackets is in the list when it returns.
    SendMessage(d, WM_COMMAND, 1089, 0);
    EXPECT_NE(index_of(d, 3809, "[pals]"), -1);
    type_in(d, "bad]name");
    SendMessage(d, WM_COMMAND, 1089, 0);  // refused: a section name cannot hold "]"
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(keys(book_, "pals"), (std::vector<std::string>{"Ann Lee <ann@x.example>", "carol@y.example"}));
  EXPECT_TRUE(box_shown("Cannot add \"bad]name\""));
  // The new group goes behind the existing one, and the refused name has left no entry.
  EXPECT_EQ(keys(book_, "Groups"), (std::vector<std::string>{"team", "pals"}));
}

TEST_F(DialogTest, RemovingEveryMemberAndPressingOkEmptiesTheGroup) {
  platform::testing::on_dialog_template("#3900", [&](HWND m) {
    EXPECT_EQ(list_items(m, 3905).size(), 2u);
    // An index of -1 selects the whole list at once.
    SendDlgItemMessage(m, 3905, LB_SETSEL, TRUE, -1);
    SendMessage(m, WM_COMMAND, 3905, MAKELPARAM(0, LBN_SELCHANGE));
    EXPECT_TRUE(enabled(m, 276));
    // Queued before the click, because the question comes up while the click is being handled.
    platform::testing::answer_message_box("Do you want to delete selected names ?", IDYES);
    platform::testing::ui_click_control(m, 276);
    // The removal is carried out by posted messages, so the list is empty only after the pump.
    pump();
    EXPECT_TRUE(list_items(m, 3905).empty());
    platform::testing::ui_click_control(m, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    type_in(d, "team");
    // Button 292 depends on the name typed: a group opens its members in dialog 3900, a user opens
    // its memberships in dialog 700. The group is recognised here without its brackets.
    SendMessage(d, WM_COMMAND, 292, 0);
    EXPECT_EQ(dlg_text(d, 3808), "");
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(keys(book_, "team").empty());
  // Losing its last member does not delete a group: its name stays under Groups.
  EXPECT_EQ(keys(book_, "Groups"), std::vector<std::string>{"team"});
}

TEST_F(DialogTest, DeletingUsersLeavesTheGroupsThatListThem) {
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    select(d, 3809, "Ann Lee <ann@x.example>");
    select(d, 3809, "carol@y.example");
    platform::testing::answer_message_box("Do you want to delete selected names ?", IDYES);
    SendMessage(d, WM_COMMAND, 276, 0);
    // The dialog is disabled while the deletion works through the selected names in posted steps,
    // so nothing can change the list in between. The pump runs the steps, and the dialog is
    // enabled again at the end.
    EXPECT_FALSE(IsWindowEnabled(d));
    pump();
    EXPECT_TRUE(IsWindowEnabled(d));
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"[team]", "Bob Stone <bob@x.example>"}));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(keys(book_, "Users"), std::vector<std::string>{"Bob Stone <bob@x.example>"});
  // Deleting a user touches the Users section only, unlike a rename, which follows the name into
  // the groups.
  EXPECT_EQ(keys(book_, "team"), (std::vector<std::string>{"Ann Lee <ann@x.example>", "dave@x.example"}));
}

TEST_F(DialogTest, MembershipsAskOncePerGroupRemoved) {
  for (const char* g : {"g1", "g2", "g3"}) {
    WriteBookEntry(book_, "Groups", g, "");
    WritePrivateProfileString(g, "carol@y.example", "", book_.c_str());
  }
  // A second member in g2 shows that only carol's key is removed and not the whole section.
  WritePrivateProfileString("g2", "bob@x.example", "", book_.c_str());
  platform::testing::on_dialog_template("#700", [&](HWND a) {
    // The groups are listed last one first. The fixture's own team is absent because carol is not
    // in it.
    EXPECT_EQ(list_items(a, 710), (std::vector<std::string>{"g3", "g2", "g1"}));
    EXPECT_FALSE(enabled(a, 276));
    SendDlgItemMessage(a, 710, LB_SETSEL, TRUE, -1);
    SendMessage(a, WM_COMMAND, 710, MAKELPARAM(0, LBN_SELCHANGE));
    // One answer is queued for each of the three groups, since the question is asked again for
    // each removal.
    for (int i = 0; i < 3; ++i) platform::testing::answer_message_box("from selected groups", IDYES);
    platform::testing::ui_click_control(a, 276);
    pump();
    EXPECT_TRUE(list_items(a, 710).empty());
    EXPECT_FALSE(enabled(a, 276));
    platform::testing::ui_click_control(a, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    type_in(d, "carol@y.example");
    SendMessage(d, WM_COMMAND, 292, 0);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(boxes_with("Do you want to delete \"carol@y.example\" from selected groups ?"), 3);
  for (const char* g : {"g1", "g3"}) EXPECT_TRUE(keys(book_, g).empty()) << g;
  EXPECT_EQ(keys(book_, "g2"), std::vector<std::string>{"bob@x.example"});
}

TEST_F(DialogTest, CopyingAGroupCopiesItsMembersButNotIntoUsers) {
  platform::testing::on_dialog_template("#1053", [&](HWND c) {
    EXPECT_EQ(list_items(c, 1049), (std::vector<std::string>{"Home", "Work"}));
    SendDlgItemMessage(c, 1049, LB_SETCURSEL, 0, 0);
    // Row 0 is Home, the book that is open. The copy is refused with a box and the dialog stays
    // up, so the same handler can go on to choose Work.
    platform::testing::ui_click_control(c, IDOK);  // the open book itself
    SendDlgItemMessage(c, 1049, LB_SETCURSEL, 1, 0);
    platform::testing::ui_click_control(c, IDOK);
    pump();
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    // Stops at the message box before the copy dialog opens, so the single handler for that dialog
    // is still there for the real copy below.
    SendMessage(d, WM_COMMAND, 1052, 0);  // nothing selected
    select(d, 3809, "[team]");
    select(d, 3809, "carol@y.example");
    SendMessage(d, WM_COMMAND, 1052, 0);
    // A finished copy clears the selection in the list.
    EXPECT_EQ(SendDlgItemMessage(d, 3809, LB_GETSELCOUNT, 0, 0), 0);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(box_shown("Please select one or more names first to copy!"));
  EXPECT_TRUE(box_shown("Cannot copy address to itself!"));
  EXPECT_EQ(keys(work_, "Groups"), std::vector<std::string>{"team"});
  EXPECT_EQ(keys(work_, "team"), (std::vector<std::string>{"Ann Lee <ann@x.example>", "dave@x.example"}));
  // Only carol, who was selected as a user, reaches Users. Ann came along as a member of the team
  // and is written to the team section alone.
  EXPECT_EQ(keys(work_, "Users"), std::vector<std::string>{"carol@y.example"});
}
