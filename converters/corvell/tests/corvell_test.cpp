// qvconvcw: Corvell folders with priority, read state and folder index; the user's settings;
// the aliases written as an address book, read back with Python's configparser; dialog 101.
#include "converter_exports.h"
#include "converter_test_support.h"

#include <mailinfo.h>

#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/kernel.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace qvconv::testing;






class CorvellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.host("c/dest"));
    std::string win = platform::windows_directory_host();
    write_file(win + "/corvell.ini",
               "[General]\r\nLastUSER=bob\r\n[Setup]\r\nUSERSDIR=C:\\CORVELL\\USERS\r\n[Users]\r\nann=C:\\CORVELL\\ann.ini\r\n"
               "nofolder=C:\\CORVELL\\nofolder.ini\r\n");
    write_file(root_.host("c/corvell/ann.ini"), "[Environment]\r\nFOLDER=C:\\CORVELL\\ANN\\MAIL\r\nHOME=C:\\CORVELL\\ANN\r\n");
    write_file(root_.host("c/corvell/nofolder.ini"), "[Environment]\r\nHOME=C:\\X\r\n");
    fs::create_directories(root_.host("c/corvell/users/bob/mail"));
    fs::create_directories(root_.host("c/corvell/users/annex"));
    ASSERT_TRUE(mailinfo::add_user("reader"));
    ASSERT_TRUE(mailinfo::set_current_user("reader"));
  }
  std::map<std::string, std::string> dest_files() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(root_.host("c/dest"))) {
      std::string text = read_file(e.path());
      std::string subject = text.substr(text.find("Subject: ") + 9);
      subject = subject.substr(0, subject.find('\r'));
      out[subject] = e.path().extension().string() + "|" + text;
    }
    return out;
  }
  platform::testing::TempDriveRoot root_;
};

const char kFolder[] =
    "junk before the first separator\n"
    "From cv Mon Jan 01 00:00:00 1996\n"
    "X-Cv-Folder-Index: 3\nSubject: index\n\nindex data\n"
    "From cv Mon Jan 01 00:00:00 1996\n"
    "Subject: high\nX-Cv-Priority: High\nStatus: OR\n\nread and high\n"
    "From cv Mon Jan 01 00:00:00 1996\n"
    "Subject: urgent\nx-cv-priority: Urgent\n\nStatus: OR\nX-Cv-Folder-Index: in the body\nX-Cv-Priority: Low\n"
    "From cv Mon Jan 01 00:00:00 1996\n"
    "Subject: mime\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b\"\nStatus: OR\n\n"
    "--b\nContent-Type: text/plain\n\nhi\n--b\nContent-Type: application/octet-stream\n\nxx\n--b--\n";

TEST_F(CorvellTest, FoldersKeepTheirMessagesWithCorvellHeadersTranslated) {
  write_file(root_.host("c/corvell/ann/mail/inbox"), kFolder);
  write_file(root_.host("c/corvell/ann/mail/old/saved"), "From cv Mon Jan 01 00:00:00 1996\nSubject: s\n\nx\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u ann"), 0) << last_error();
  std::vector<std::string> names;
  char buf[260];
  for (int16_t r = GETFIRSTFOLDER(buf, sizeof buf); r == 0; r = GETNEXTFOLDER(buf, sizeof buf)) names.push_back(buf);
  EXPECT_EQ(names, (std::vector<std::string>{"inbox", "old\\saved"}));
  ASSERT_EQ(CONVERT("inbox", "C:\\DEST"), 0) << last_error();
  auto files = dest_files();
  ASSERT_EQ(files.size(), 3u) << "the folder index message is dropped";
  EXPECT_EQ(files["high"].substr(0, 4), ".MG2");
  EXPECT_NE(files["high"].find("X-Priority: 2 (High)\r\n"), std::string::npos);
  EXPECT_EQ(files["high"].find("X-Cv-Priority"), std::string::npos);
  // Body lines change nothing: still unread, kept, the body text as it was.
  EXPECT_EQ(files["urgent"].substr(0, 4), ".MG4");
  EXPECT_NE(files["urgent"].find("x-cv-priority: Urgent\r\n"), std::string::npos);
  EXPECT_NE(files["urgent"].find("\r\n\r\nStatus: OR\r\nX-Cv-Folder-Index: in the body\r\nX-Cv-Priority: Low\r\n"),
            std::string::npos);
  EXPECT_EQ(files["mime"].substr(0, 4), ".MG3");
}

TEST_F(CorvellTest, PriorityWords) {
  const std::pair<const char*, const char*> cases[] = {
      {"X-Cv-Priority: Low\n", "X-Priority: 4 (Low)\n"},
      {"X-CV-PRIORITY: medium\n", "X-Priority: 3 (Normal)\n"},
      {"X-Cv-Priority: Normal\n", "X-Priority: 3 (Normal)\n"},
      {"X-Cv-Priority: Highest\n", "X-Priority: 2 (High)\n"},
      {"X-Cv-Priority: Urgent\n", "X-Cv-Priority: Urgent\n"},
      {"X-Cv-Priority:\n", "X-Cv-Priority:\n"},
  };
  std::string folder;
  int i = 0;
  for (const auto& c : cases) folder += "From cv Mon Jan 01 00:00:00 1996\nSubject: p" + std::to_string(i++) + "\n" + c.first + "\nx\n";
  write_file(root_.host("c/corvell/ann/mail/prio"), folder);
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u ann"), 0);
  ASSERT_EQ(CONVERT("prio", "C:\\DEST"), 0);
  auto files = dest_files();
  i = 0;
  for (const auto& [line, want] : cases) {
    std::string crlf = std::string(want).substr(0, std::strlen(want) - 1) + "\r\n";
    EXPECT_NE(files["p" + std::to_string(i++)].find(crlf), std::string::npos) << line;
  }
}

TEST_F(CorvellTest, UsersAndCodes) {
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", "-u nofolder"), 6);
  EXPECT_EQ(last_error(), "Unknown Corvell user specified.");
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", ""), 0) << "an empty user prepares nothing";
  // A user with neither a [Users] key nor settings gets the users directory's folder.
  write_file(root_.host("c/corvell/users/carl/mail/box"), "From cv Mon Jan 01 00:00:00 1996\nSubject: c\n\nx\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u carl"), 0);
  char buf[64];
  ASSERT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "box");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u bob"), 0);
  EXPECT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 2);
  write_file(root_.host("c/corvell/users/bob/mail/bad"), "no separator here\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u bob"), 0);
  EXPECT_EQ(CONVERT("bad", "C:\\DEST"), 4);
  EXPECT_EQ(last_error(), "Folder C:\\CORVELL\\USERS\\bob\\mail\\bad is not a valid mail folder");
}

TEST_F(CorvellTest, AliasesBecomeABookRegisteredOnce) {
  write_file(root_.host("c/corvell/ann/corvell.rc"),
             "# Corvell aliases\n"
             "alias team 'a@x.org, b@y.org'\n"
             "alias solo c@z.org\n"
             "alias big team,solo\n"
             "alias loop1 loop2\n"
             "alias loop2 loop1,d@w.org\n"
             "alias self self,e@v.org\n"
             "alias one=two f@u.org\n"
             "alias bad]group g@t.org,h@t.org\n"
             "alias lone\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u ann"), 0);
  char dir[256] = "", cfg[256] = "";
  QVMGetUserMailbox("reader", dir, 255);
  QVMGETUSERCFGFILE("reader", cfg, 255);
  std::string book = std::string(dir) + "\\corvell.adb";
  EXPECT_EQ(configparser_dump(platform::dos_to_host(book.c_str())),
            "[Groups] team=\n"
            "[Groups] big=\n"
            "[team] a@x.org=\n"
            "[team] b@y.org=\n"
            "[Users] solo <c@z.org>=\n"
            "[Users] loop1 <d@w.org>=\n"
            "[Users] loop2 <d@w.org>=\n"
            "[Users] self <e@v.org>=\n"
            "[Users] one\\;two <f@u.org>=\n"
            "[big] a@x.org=\n"
            "[big] b@y.org=\n"
            "[big] c@z.org=\n");
  std::string registration = "[AddressBook] Version=2\n[AddressBook] NumberOfAddrBook=1\n[AddressBook] 1=2,Corvell," + book + ",null\n";
  std::string cfg_dump = configparser_dump(platform::dos_to_host(cfg));
  EXPECT_NE(cfg_dump.find(registration), std::string::npos) << cfg_dump;
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u ann"), 0);
  EXPECT_EQ(configparser_dump(platform::dos_to_host(cfg)), cfg_dump) << "a second run registers nothing new";
}

TEST_F(CorvellTest, DialogListsUsersAndRefusesOneWithoutFolder) {
  std::vector<std::string> items;
  int refusals = 0;
  platform::testing::on_dialog("Mailbox Converter", [&](HWND dialog) {
    HWND combo = GetDlgItem(dialog, 1004);
    int n = static_cast<int>(SendMessage(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
      char text[128] = "";
      SendMessage(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
      items.push_back(text);
    }
    char current[128] = "";
    GetDlgItemText(dialog, 1004, current, sizeof current);
    items.push_back(std::string("selected ") + current);
    platform::testing::save_window_png(dialog, platform::testing::program_folder() + "/qvconvcw_dialog101.png");
    SetDlgItemText(dialog, 1004, "nofolder");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
    refusals = static_cast<int>(platform::testing::shown_dialogs().size());
    SetDlgItemText(dialog, 1004, "ann");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  write_file(root_.host("c/corvell/ann/mail/inbox"), "From cv Mon Jan 01 00:00:00 1996\nSubject: s\n\nx\n");
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", nullptr), 0);
  platform::testing::clear_dialog_handlers();
  EXPECT_EQ(items, (std::vector<std::string>{"ANN", "NOFOLDER", "ANNEX", "BOB", "selected BOB"}));
  EXPECT_GE(refusals, 1);
  char buf[64];
  ASSERT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "inbox");
}

}  // namespace
