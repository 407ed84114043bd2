// The book dialog (147) driven from the management dialog: a new local book gets a full
// ".adb" path and the question to create it, every refusal keeps the dialog open, ODS sets
// its port, an edited remote book drops its copy only when host or mode change, and the
// deletion rules.
#include "dialog_fixture.h"

#include <win/menus.h>

using contacts_test::DialogTest;
using namespace qvcontacts;

namespace {

int window_bottom(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r.bottom;
}

// Both this and window_bottom give screen coordinates, so their results can be compared directly.
int control_top(HWND d, int id) {
  RECT r;
  GetWindowRect(GetDlgItem(d, id), &r);
  return r.top;
}

// SendMessage returns only after the dialog has handled the command, including any message box it
// raised, so the next line of a test already sees the outcome.
void ok(HWND b) { SendMessage(b, WM_COMMAND, IDOK, 0); }

}  // namespace

// The handlers are registered first because ADDRBOOKDLG is modal and returns only once its dialog
// has closed. Command 128 in the 3800 handler opens dialog 147, whose handler then runs nested
// inside that SendMessage.
TEST_F(DialogTest, NewLocalBookGetsAFullAdbPathAndIsCreatedOnRequest) {
  platform::testing::on_dialog_template("#147", [&](HWND b) {
    char caption[64] = "";
    GetWindowText(b, caption, sizeof caption);
    EXPECT_STREQ(caption, "Add Address Book");
    // Neither a "PROFS" nor an "OV" transport: only Local and Remote.
    EXPECT_FALSE(visible(b, 1066));
    EXPECT_TRUE(visible(b, 1065));
    // The window opens cut off one pixel above field 1092, which hides the advanced row.
    EXPECT_EQ(window_bottom(b), control_top(b, 1092) - 1);
    platform::testing::ui_pump();
    platform::testing::save_window_png(b, shot("addressbook_147_collapsed.png"));
    EXPECT_FALSE(enabled(b, 1067));  // local: no host
    EXPECT_TRUE(enabled(b, 1039));
    SetDlgItemText(b, 1050, "Club");
    SetDlgItemText(b, 1039, "club");
    // The answer has to be queued before ok, since the box comes up and is answered inside that
    // call.
    platform::testing::answer_message_box("does not exist, do you want to create this file?", IDOK);
    ok(b);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SendMessage(d, WM_COMMAND, 128, 0);
    EXPECT_EQ(list_items(d, 1049), (std::vector<std::string>{"Home", "Work", "Club"}));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  ASSERT_EQ(platform::testing::message_boxes().size(), 1u);
  std::string asked = platform::testing::message_boxes()[0].text;
  EXPECT_NE(asked.find("club.adb\" does not exist"), std::string::npos) << asked;
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  ASSERT_EQ(list.books.size(), 3u);
  std::string file = list.books[2].file;
  // The nine characters are the backslash, "club" and ".adb". The user typed only "club", so the
  // folder and the extension were both added by the dialog.
  EXPECT_EQ(file.substr(file.size() - 9), "\\club.adb");
  EXPECT_EQ(file.substr(1, 2), ":\\");
  // The unary plus hands the macro a promoted copy of the value instead of the field itself.
  EXPECT_EQ(+list.books[2].kind, BOOK_KIND_LOCAL);
  // A size of zero or more means the file exists; the tests take a negative result to mean that
  // there is none.
  EXPECT_GE(QV_SIZEOFFILE(list.books[2].file), 0);
}

// Each step corrects just enough to reach the next check, so the order of the steps is the order
// of the expected messages. Eight calls to ok are refused and the ninth is accepted. If a refusal
// closed the dialog, the later steps would have nothing to act on.
TEST_F(DialogTest, BookDialogRefusalsKeepItOpen) {
  platform::testing::on_dialog_template("#147", [&](HWND b) {
    ok(b);  // no name
    SetDlgItemText(b, 1050, "Home");
    SetDlgItemText(b, 1039, "x.adb");
    ok(b);  // the name is taken
    SetDlgItemText(b, 1050, "A, B");
    ok(b);  // a comma would split the stored entry
    SetDlgItemText(b, 1050, "Phones");
    SetDlgItemText(b, 1039, "");
    ok(b);  // no file
    SetDlgItemText(b, 1039, (mail_dir_ + "\\HOME.ADB").c_str());
    ok(b);  // used by Home
    SetDlgItemText(b, 1039, "new.orv");
    ok(b);  // a phone book is made by its program
    SendMessage(b, WM_COMMAND, 1065, 0);  // remote
    EXPECT_TRUE(enabled(b, 1067));
    EXPECT_FALSE(enabled(b, 1039));
    EXPECT_TRUE(enabled(b, 1096));
    EXPECT_FALSE(enabled(b, 1092));  // Whois++: no delimiter
    // CB_SETCURSEL changes the selection without notifying the dialog, so the test sends
    // CBN_SELCHANGE itself. Only then are the port and the delimiter field updated.
    SendDlgItemMessage(b, 1079, CB_SETCURSEL, 1, 0);
    SendMessage(b, WM_COMMAND, 1079, MAKELPARAM(0, CBN_SELCHANGE));
    EXPECT_EQ(dlg_text(b, 1087), "15213");
    EXPECT_TRUE(enabled(b, 1092));
    SendMessage(b, WM_COMMAND, 1096, 0);
    EXPECT_FALSE(enabled(b, 1096));
    // Compared with the collapsed state, where the window ends above this field, it now reaches
    // more than 10 pixels past the field's top.
    EXPECT_GT(window_bottom(b), control_top(b, 1092) + 10);
    platform::testing::ui_pump();
    platform::testing::save_window_png(b, shot("addressbook_147_advanced.png"));
    ok(b);  // no host
    SetDlgItemText(b, 1067, "dir.example:99");
    ok(b);  // a colon would split the remote book's stored settings
    SetDlgItemText(b, 1067, "dir.example");
    SendMessage(b, WM_COMMAND, 1080, 0);  // search mode
    ok(b);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SendMessage(d, WM_COMMAND, 128, 0);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  std::vector<std::string> texts;
  for (const auto& m : platform::testing::message_boxes()) texts.push_back(m.text);
  // One box for each refused ok; the final, accepted one adds none.
  ASSERT_EQ(texts.size(), 8u);
  EXPECT_EQ(texts[0], "Please enter a name for the address book!");
  EXPECT_EQ(texts[1], "Address name \"Home\" already exists, please use a different name!");
  EXPECT_EQ(texts[2], "A book name cannot hold a comma: \"A, B\"!");
  EXPECT_EQ(texts[3], "Please select a file for the address book!");
  EXPECT_NE(texts[4].find("is already used by another address book"), std::string::npos);
  EXPECT_EQ(texts[5], "If you want to create a orvia file, you must start ORVIA first and create the file within ORVIA!");
  EXPECT_EQ(texts[6], "Please enter host name!");
  EXPECT_EQ(texts[7], "A host name cannot hold a comma or a colon: \"dir.example:99\"!");
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  // The two books from the fixture plus a single new one: the refused attempts left nothing in the
  // stored list.
  ASSERT_EQ(list.books.size(), 3u);
  const BookRecord& r = list.books[2];
  EXPECT_STREQ(r.name, "Phones");
  EXPECT_EQ(+r.kind, BOOK_KIND_REMOTE);
  EXPECT_STREQ(r.host, "dir.example");
  EXPECT_EQ(+r.protocol, BOOK_PROTO_ODS);
  EXPECT_EQ(+r.port, 15213);
  EXPECT_EQ(+r.search_mode, 1);
}

// Opens the same book twice, changing only the port the first time and the host the second, and
// checks the copy on disk after each. The stored list is read back at the end.
TEST_F(DialogTest, EditedRemoteBookDropsItsCopyOnlyWhenTheHostChanges) {
  std::string copy = mail_dir_ + "\\1766.000";
  platform::write_text_file(copy.c_str(), "[Users]\r\nann=\r\n");
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  // The book is added with the copy's path, and the check below confirms that it counts as having
  // a local copy before any edit is made.
  AppendBook(list, BookChoice::Remote, "Dir", copy, "dir.example", BOOK_PROTO_WHOIS, 43, 0, " ");
  ASSERT_EQ(+list.books[2].local_copy, 1);
  WriteBookList(list, cfg_);
  // Two handlers for the same template serve one opening each, in the order they were registered:
  // this one sets port 4343, and the next expects to find it stored.
  platform::testing::on_dialog_template("#147", [&](HWND b) {
    char caption[64] = "";
    GetWindowText(b, caption, sizeof caption);
    EXPECT_STREQ(caption, "Address Book Property");
    // With Local disabled, an existing remote book cannot be turned into a local one.
    EXPECT_FALSE(enabled(b, 1064));
    EXPECT_EQ(dlg_text(b, 1067), "dir.example");
    SetDlgItemText(b, 1087, "4343");
    ok(b);
  });
  platform::testing::on_dialog_template("#147", [&](HWND b) {
    EXPECT_EQ(dlg_text(b, 1087), "4343");
    SetDlgItemText(b, 1067, "other.example");
    ok(b);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 2, 0);
    SendMessage(d, WM_COMMAND, 130, 0);
    EXPECT_GE(QV_SIZEOFFILE(copy.data()), 0);  // only the port changed
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 2, 0);
    SendMessage(d, WM_COMMAND, 130, 0);
    // The host changed this time, so the file must be gone as soon as the command returns.
    EXPECT_LT(QV_SIZEOFFILE(copy.data()), 0);
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  EXPECT_STREQ(list.books[2].host, "other.example");
  EXPECT_EQ(+list.books[2].port, 4343);
  EXPECT_EQ(+list.books[2].local_copy, 0);
  // The record must lose the path along with the flag, or it would name a file that no longer
  // exists.
  EXPECT_STREQ(list.books[2].file, "");
}

// Covers two cases in one session: deleting row 0 while another book remains, then trying the same
// on the only one left. The second attempt must change nothing and show the refusal that is
// checked at the end.
TEST_F(DialogTest, DeletingTheOpenFirstBookOpensTheNextAndTheLastIsKept) {
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 0, 0);
    // Deleting asks two separate questions, one about the list entry and one about the file. Yes
    // and then No must remove the book from the list but leave its file on disk.
    platform::testing::answer_message_box("Do you want to delete address book \"Home\"?", IDYES);
    platform::testing::answer_message_box("Do you want to delete file", IDNO);
    SendMessage(d, WM_COMMAND, 132, 0);
    EXPECT_EQ(list_items(d, 1049), std::vector<std::string>{"Work"});
    EXPECT_TRUE(list_items(d, 3809).empty());  // Work is open now
    // After the deletion row 0 is Work, the last book.
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 0, 0);
    SendMessage(d, WM_COMMAND, 132, 0);
    EXPECT_EQ(list_items(d, 1049), std::vector<std::string>{"Work"});
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(box_shown("Can't delete!\r\nYou must have at least one address book!"));
  EXPECT_GE(QV_SIZEOFFILE(book_.data()), 0);  // the file was kept (No)
}

TEST_F(DialogTest, EditedLocalBookRenamesItsFileAndTakesTheKindOfTheNewExtension) {
  std::string moved = mail_dir_ + "\\office.adb";
  platform::testing::on_dialog_template("#147", [&](HWND b) {
    // Compared without regard to case, because the stored path may differ from work_ in its
    // letters' case.
    EXPECT_EQ(lstrcmpi(dlg_text(b, 1039).c_str(), work_.c_str()), 0);  // stored lower-cased
    SetDlgItemText(b, 1050, "Office");
    SetDlgItemText(b, 1039, moved.c_str());
    ok(b);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    HMENU books = GetSubMenu(GetMenu(d), 0);
    SendDlgItemMessage(d, 1049, LB_SETCURSEL, 1, 0);
    // No menu is really opened here, so the test sends the message that precedes one. The dialog
    // updates the grey states in response, and it must be sent again after the selection changes.
    SendMessage(d, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(books), MAKELPARAM(0, 0));
    EXPECT_TRUE(GetMenuState(books, 139, MF_BYCOMMAND) & MF_GRAYED);  // a local book
    EXPECT_TRUE(GetMenuState(books, 1052, MF_BYCOMMAND) & MF_GRAYED);  // nothing selected
    select(d, 3809, "carol@y.example");
    SendMessage(d, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(books), MAKELPARAM(0, 0));
    EXPECT_FALSE(GetMenuState(books, 1052, MF_BYCOMMAND) & MF_GRAYED);
    SendMessage(d, WM_COMMAND, 130, 0);
    EXPECT_EQ(list_items(d, 1049), (std::vector<std::string>{"Home", "Office"}));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  // The old path is gone and the new one exists, so the file itself followed the edit and not just
  // the entry in the list.
  EXPECT_LT(QV_SIZEOFFILE(work_.data()), 0);
  EXPECT_GE(QV_SIZEOFFILE(moved.data()), 0);
  BookList list;
  ASSERT_EQ(ReadBookList(cfg_, ReadPurpose::All, list), ReadResult::Ok);
  EXPECT_STREQ(list.books[1].name, "Office");
  EXPECT_EQ(+list.books[1].kind, BOOK_KIND_LOCAL);
}
