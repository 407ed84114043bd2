// Orvia phone books through the built qvpimlink: the install messages, criteria "All" and
// "B", the Orvia Setup dialog reloading the open book, adding, changing and deleting entries
// through the entry dialog, and the failures that must change no list.
#include "dialog_fixture.h"

#include <qvpimlink.h>

#include <filesystem>

using contacts_test::DialogTest;
using namespace qvcontacts;

namespace {

// Adds a third book, backed by a phone file, to the two that the base fixture sets up, and makes
// it the open one. The base SetUp must run first, since the paths used here come from it.
class PhoneBookTest : public DialogTest {
 protected:
  void SetUp() override {
    DialogTest::SetUp();
    phones_ = mail_dir_ + "\\phones.orv";
    // Two names begin with B and one with A, so the criteria "All" and "B" give three and two
    // entries. Bob stands before Bea so that file order differs from the sorted order of the list.
    std::vector<qvpimlink::Card> cards = {{"Ann Lee", "ann@x.example"}, {"Bob Stone", "bob@x.example"},
                                          {"Bea Hart", "bea@x.example"}};
    platform::write_text_file(phones_.c_str(), qvpimlink::write_cards(cards, "").c_str());
    WritePrivateProfileString("AddressBook", "NumberOfAddrBook", "3", cfg_.c_str());
    // Book keys count from 1 while LastOpen counts from 0, so key "3" and LastOpen "2" mean the
    // same book. NumberOfAddrBook has to cover the new key.
    WritePrivateProfileString("AddressBook", "3", ("1,Phones," + phones_ + ",null").c_str(), cfg_.c_str());
    WritePrivateProfileString("AddressBook", "LastOpen", "2", cfg_.c_str());
    // Without this setting or a usable .orv association, reading the book ends in an install
    // message instead of names.
    WriteProfileString("Orvia", "Installed", "1");
  }
  void TearDown() override {
    // A null key removes the whole Orvia section; the null value in the next call removes just the
    // orv key and leaves the other extensions alone.
    WriteProfileString("Orvia", nullptr, nullptr);
    WriteProfileString("Extensions", "orv", nullptr);
    DialogTest::TearDown();
  }
  // Reads the file afresh and keeps its order, so a test can tell what was really stored from what
  // the dialog displays.
  std::vector<std::string> names_in_file() {
    std::string text;
    platform::read_text_file(phones_.c_str(), text);
    std::vector<std::string> out;
    for (const auto& c : qvpimlink::read_cards(text, "")) out.push_back(c.name + " <" + c.address + ">");
    return out;
  }
  std::string phones_;
};

}  // namespace

// The #133 handler is registered first but runs second, nested inside command 133 of the main
// dialog. That SendMessage returns once the setup dialog has closed, so the list can be checked
// straight after it.
TEST_F(PhoneBookTest, CriteriaAllAndBAndTheSetupDialogReloads) {
  platform::testing::on_dialog_template("#133", [&](HWND s) {
    EXPECT_EQ(SendDlgItemMessage(s, 1042, CB_GETCOUNT, 0, 0), 27);
    char sel[8] = "";
    // CB_GETLBTEXT takes no buffer size, so sel must have room for the item and its terminator;
    // "All" needs four bytes.
    SendDlgItemMessage(s, 1042, CB_GETLBTEXT, static_cast<WPARAM>(SendDlgItemMessage(s, 1042, CB_GETCURSEL, 0, 0)),
                       reinterpret_cast<LPARAM>(sel));
    EXPECT_STREQ(sel, "All");
    // The start index -1 makes the search cover the whole list, and the match is by prefix.
    SendDlgItemMessage(s, 1042, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>("B"));
    platform::testing::save_window_png(s, shot("addressbook_133_orvia_setup.png"));
    platform::testing::ui_click_control(s, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    EXPECT_EQ(list_items(d, 3809),
              (std::vector<std::string>{"Ann Lee <ann@x.example>", "Bea Hart <bea@x.example>", "Bob Stone <bob@x.example>"}));
    SendMessage(d, WM_COMMAND, 133, 0);
    EXPECT_EQ(list_items(d, 3809), (std::vector<std::string>{"Bea Hart <bea@x.example>", "Bob Stone <bob@x.example>"}));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_EQ(value("Orvia", "Criteria", settings_), "B");
}

// Takes the lookup through three states: no association, an association whose program is missing,
// and one whose program exists. The first two give null and one message each; the third gives the
// names.
TEST_F(PhoneBookTest, InstallMessagesWhenThePimIsMissing) {
  WriteProfileString("Orvia", nullptr, nullptr);
  EXPECT_EQ(GETNAMEBYBOOK(phones_.c_str(), nullptr, nullptr), nullptr);
  WriteProfileString("Extensions", "orv", "C:\\ORVIA\\ORVIA.EXE ^.orv");
  EXPECT_EQ(GETNAMEBYBOOK(phones_.c_str(), nullptr, nullptr), nullptr);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_NE(boxes[0].text.find("verify that .ORV files have an association in the win.ini."), std::string::npos);
  EXPECT_NE(boxes[1].text.find("verify the executable associated to .ORV files in the win.ini."), std::string::npos);
  // The folder has to exist before the file can be written. An empty file is enough, so the check
  // is for the program's presence and not its content.
  std::filesystem::create_directories(platform::dos_to_host("C:\\ORVIA"));
  ASSERT_TRUE(platform::write_text_file("C:\\ORVIA\\ORVIA.EXE", ""));
  HGLOBAL h = GETNAMEBYBOOK(phones_.c_str(), nullptr, nullptr);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(contacts_test::block_strings(h).size(), 3u);
  // The returned block belongs to the caller, which must free it.
  GlobalFree(h);
}

// The three #142 handlers are used up in the order registered, one for each entry dialog that
// opens: Cy, then Dee, then Bob. Changing the order of the 291 commands below means reordering the
// handlers too.
TEST_F(PhoneBookTest, AddChangeAndDeleteGoThroughTheLink) {
  platform::testing::on_dialog_template("#142", [&](HWND e) {
    // The text of the main dialog's edit arrives split: the name goes to 1053 and the address
    // between the angle brackets to 1055.
    EXPECT_EQ(dlg_text(e, 1053), "Cy Moss");
    EXPECT_EQ(dlg_text(e, 1055), "cy@z.example");
    platform::testing::save_window_png(e, shot("addressbook_142_entry.png"));
    platform::testing::ui_click_control(e, IDOK);
  });
  platform::testing::on_dialog_template("#142", [&](HWND e) {
    SetDlgItemText(e, 1055, "");
    platform::testing::ui_click_control(e, IDOK);  // no address: stays
    EXPECT_TRUE(box_shown("Please enter email address!"));
    platform::testing::ui_click_control(e, IDCANCEL);
  });
  platform::testing::on_dialog_template("#142", [&](HWND e) {
    EXPECT_EQ(dlg_text(e, 1053), "Bob Stone");
    // Only the name changes, so the stored entry must become "Rob Stone" with Bob's old address.
    SetDlgItemText(e, 1053, "Rob Stone");
    platform::testing::ui_click_control(e, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    SetDlgItemText(d, 3808, "Cy Moss <cy@z.example>");
    SendMessage(d, WM_COMMAND, 291, 0);
    SetDlgItemText(d, 3808, "Dee <dee@z.example>");
    SendMessage(d, WM_COMMAND, 291, 0);  // cancelled
    SetDlgItemText(d, 3808, "Bob Stone <bob@x.example>");
    SendMessage(d, WM_COMMAND, 291, 0);  // an exact name: change it
    EXPECT_NE(index_of(d, 3809, "Rob Stone <bob@x.example>"), -1);
    select(d, 3809, "Ann Lee <ann@x.example>");
    // The answer is set up before command 276, which asks the question before it returns.
    platform::testing::answer_message_box("Do you want to delete selected names ?", IDYES);
    SendMessage(d, WM_COMMAND, 276, 0);
    // Deleting goes on through messages handled after the command returns, so the loop has to run
    // before the list is read.
    for (int i = 0; i < 10; ++i) platform::testing::ui_pump();
    EXPECT_EQ(list_items(d, 3809),
              (std::vector<std::string>{"Bea Hart <bea@x.example>", "Cy Moss <cy@z.example>", "Rob Stone <bob@x.example>"}));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(box_shown("Cannot add \"Dee <dee@z.example>\" to address book"));
  // The file began as Ann, Bob, Bea. Bob is renamed in his place, Cy is added at the end and Ann
  // is removed, which leaves Rob, Bea, Cy; the dialog shows the same three sorted.
  EXPECT_EQ(names_in_file(),
            (std::vector<std::string>{"Rob Stone <bob@x.example>", "Bea Hart <bea@x.example>", "Cy Moss <cy@z.example>"}));
}

TEST_F(PhoneBookTest, FailedAddAndDeleteChangeNoList) {
  platform::testing::on_dialog_template("#142", [&](HWND e) {
    // The book's file has gone to a folder that cannot be written.
    platform::testing::ui_click_control(e, IDOK);
  });
  platform::testing::on_dialog_template("#3800", [&](HWND d) {
    // The phone book becomes unreadable under the open dialog: every link call fails.
    std::string host = platform::dos_to_host(phones_.c_str());
    // The file must go first to free its path for a folder. A folder under that name makes both
    // reading and writing fail, while the names already listed in the dialog stay.
    std::filesystem::remove(host);
    std::filesystem::create_directory(host);
    SetDlgItemText(d, 3808, "Cy Moss <cy@z.example>");
    SendMessage(d, WM_COMMAND, 291, 0);
    EXPECT_EQ(index_of(d, 3809, "Cy Moss <cy@z.example>"), -1);
    // Two entries are selected so that the test can show the first failure does not stop the
    // second delete; each one gives its own message, hence the count of 2 at the end.
    select(d, 3809, "Ann Lee <ann@x.example>");
    select(d, 3809, "Bob Stone <bob@x.example>");
    platform::testing::answer_message_box("Do you want to delete selected names ?", IDYES);
    SendMessage(d, WM_COMMAND, 276, 0);
    for (int i = 0; i < 10; ++i) platform::testing::ui_pump();
    // Neither entry could go: both stay, deselected, and the chain ended.
    EXPECT_EQ(list_items(d, 3809).size(), 3u);
    EXPECT_EQ(SendDlgItemMessage(d, 3809, LB_GETSELCOUNT, 0, 0), 0);
    // The dialog must take input again after the failed deletes, or the user could not go on.
    EXPECT_TRUE(IsWindowEnabled(d));
    SendMessage(d, WM_COMMAND, IDCANCEL, 0);
  });
  ADDRBOOKDLG(owner_, user_.c_str());
  EXPECT_TRUE(box_shown("Add name \"Cy Moss\" to orvia address book failed!"));
  EXPECT_EQ(boxes_with("in orvia address book failed!"), 2);
}
