// qvconvpv: Brisand folders of "[RFC822]" and "[mcimail]" files converted and read back with
// Python's email; progress counted in files; the address list as an address book.
#include "converter_exports.h"
#include "converter_test_support.h"

#include <mailinfo.h>

#include <platform/gdi_testing.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace qvconv::testing;




// One line per message file: extension, subject, To addresses, body and attachment names,
// as Python's email reads them.
std::string python_summary(const std::string& dir) {
  return run("python3 -c \"import email,email.utils,os,sys\nd=sys.argv[1]\nfor n in sorted(os.listdir(d)):\n"
             " m=email.message_from_bytes(open(os.path.join(d,n),'rb').read().replace(b'\\r\\n',b'\\n'))\n"
             " ps=[p for p in m.walk() if not p.is_multipart()]\n"
             " body=ps[0].get_payload(decode=True).decode().rstrip()\n"
             " att=[(p.get_filename(),p.get_payload(decode=True).decode()) for p in ps[1:]]\n"
             " to=[a for _,a in email.utils.getaddresses(m.get_all('To',[]))]\n"
             " print(n[-4:],m['Subject'],to,repr(body),att)\" '" + dir + "'");
}


struct Progress {
  std::vector<std::pair<UINT, LPARAM>> seen;
};
Progress* g_progress = nullptr;

LRESULT CALLBACK progress_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_progress && (msg == WM_USER + 1 || msg == WM_USER + 2)) {
    g_progress->seen.emplace_back(msg - WM_USER, lparam);
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

const char kMci[] =
    "[mcimail]\r\n\r\n"
    "Date: Mon Dec 23, 1996 08:05 AM\r\n"
    "From: *John Smith\r\n EMS: INTERNET\r\n MBX: john@x.org\r\n"
    "TO: Ann Lee\r\n EMS: INTERNET\r\n MBX: ann@y.org\r\n"
    "TO: Bob\r\n"
    "TO: Carl\r\n EMS: INTERNET\r\n MBX: carl@z.org\r\n"
    "Subject: Status report\r\n"
    "\r\n"
    "Body line 1\r\nBody line 2\r\n"
    "\r\n_______________________\r\nEnclosures:\r\n"
    "1:notes.txt 12 12/23/96 C:\\BRISAND\\ATTACH\\notes.txt\r\n"
    "2:secret.txt 6 12/23/96 C:\\OTHER\\secret.txt\r\n";

class BrisandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.host("c/dest"));
    write_file(platform::windows_directory_host() + "/brisand.ini", "[Brisand]\r\nmailPath=C:\\BRISAND\r\n");
    write_file(root_.host("c/brisand/folders/inbox/m1.txt"),
               "[rfc822]\r\nSubject: copied\r\nTo: x@y.org\r\n\r\nas it stands\r\n");
    write_file(root_.host("c/brisand/folders/inbox/m2.txt"), kMci);
    write_file(root_.host("c/brisand/folders/inbox/m3.txt"), "neither tag\r\n");
    write_file(root_.host("c/brisand/folders/old/2024/m.txt"), "[RFC822]\r\nSubject: s\r\n\r\nx\r\n");
    write_file(root_.host("c/brisand/attach/notes.txt"), "hello notes\n");
    write_file(root_.host("c/other/secret.txt"), "secret");
    ASSERT_TRUE(mailinfo::add_user("reader"));
    ASSERT_TRUE(mailinfo::set_current_user("reader"));
  }
  platform::testing::TempDriveRoot root_;
};

TEST_F(BrisandTest, FoldersAreConvertedAndReadBack) {
  write_file(root_.host("c/brisand/address.txt"), "header line\r\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u me"), 0) << last_error();
  std::vector<std::string> names;
  char buf[260];
  for (int16_t r = GETFIRSTFOLDER(buf, sizeof buf); r == 0; r = GETNEXTFOLDER(buf, sizeof buf)) names.push_back(buf);
  EXPECT_EQ(names, (std::vector<std::string>{"inbox", "old\\2024"}));

  WNDCLASS wc{};
  wc.lpfnWndProc = &progress_proc;
  wc.lpszClassName = "BrisandProgress";
  RegisterClass(&wc);
  HWND window = CreateWindow("BrisandProgress", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  Progress progress;
  g_progress = &progress;
  PROGRESSCONVERSION(window, WM_USER + 1);
  ASSERT_EQ(CONVERT("inbox", "C:\\DEST"), 0) << last_error();
  PROGRESSCONVERSION(nullptr, 0);
  g_progress = nullptr;
  DestroyWindow(window);
  // The total is the number of files; the counts go up to the last file's number, then the total.
  EXPECT_EQ(progress.seen, (std::vector<std::pair<UINT, LPARAM>>{{1, 3}, {2, 0}, {2, 1}, {2, 2}, {2, 3}}));

  std::string summary = python_summary(root_.host("c/dest"));
  EXPECT_NE(summary.find(".MG2 copied ['x@y.org'] 'as it stands' []"), std::string::npos) << summary;
  EXPECT_NE(summary.find(".MG3 Status report ['ann@y.org', 'Bob', 'carl@z.org'] 'Body line 1\\nBody line 2' "
                         "[('notes.txt', 'hello notes\\n')]"),
            std::string::npos)
      << summary;
  EXPECT_EQ(std::count(summary.begin(), summary.end(), '\n'), 2) << "the untagged file gives no message";
}

TEST_F(BrisandTest, AddressListBecomesABook) {
  write_file(root_.host("c/brisand/address.txt"),
             "Brisand address list\r\n"
             "John Smith| Internet:name:jsmith|adr:john@x.org||,Friends,1,Work,2\r\n"
             "Ann Lee| INTERNET:NAME:alee|adr:ann@y.org||,Friends,1\r\n"
             "No Address| Internet:name:nobody||,Friends,1\r\n"
             "Unended| Internet:name:u|adr:u@v.org|\r\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("", "-u me"), 0);
  char dir[256] = "", cfg[256] = "";
  QVMGetUserMailbox("reader", dir, 255);
  QVMGETUSERCFGFILE("reader", cfg, 255);
  std::string book = std::string(dir) + "\\brisand.adb";
  EXPECT_EQ(configparser_dump(platform::dos_to_host(book.c_str())),
            "[Users] \"John Smith\" jsmith <john@x.org>=\n"
            "[Users] Work <john@x.org>=\n"
            "[Users] \"Ann Lee\" alee <ann@y.org>=\n"
            "[Groups] Friends=\n"
            "[Friends] john@x.org=\n"
            "[Friends] ann@y.org=\n");
  std::string dump = configparser_dump(platform::dos_to_host(cfg));
  EXPECT_NE(dump.find("[AddressBook] 1=2,Brisand," + book + ",null"), std::string::npos) << dump;
}

TEST_F(BrisandTest, SettingsAndDialog) {
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", ""), 0);
  char buf[64];
  EXPECT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 2);
  fs::remove(platform::windows_directory_host() + "/brisand.ini");
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", "-u me"), 6);
  EXPECT_EQ(last_error(), "Brisand settings not found.");
  write_file(platform::windows_directory_host() + "/brisand.ini", "[Brisand]\r\nmailPath=C:\\BRISAND\\\r\n");
  std::string shown;
  platform::testing::on_dialog("Mailbox Converter", [&](HWND dialog) {
    char text[260] = "";
    GetDlgItemText(dialog, 1000, text, sizeof text);
    shown = text;
    platform::testing::save_window_png(dialog, platform::testing::program_folder() + "/qvconvpv_dialog101.png");
    SetDlgItemText(dialog, 1000, "C:\\BRISAND\\FOLDERS\\OLD");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  EXPECT_EQ(INITSOURCEMAILSYSTEM("", nullptr), 0);
  platform::testing::clear_dialog_handlers();
  EXPECT_EQ(shown, "C:\\BRISAND\\Folders");
  ASSERT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "2024");
}

}  // namespace
