// qvconvunix end to end: mailboxes made by formail converted and every message file parsed
// back by Python's email; hand-made Eudora mailboxes; the contract's codes, texts, progress
// and abort; dialog 101.
#include "converter_exports.h"
#include "converter_test_support.h"

#include <platform/gdi_testing.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>

extern "C" void CONVERTTOREADMESSAGES(WORD flag);

namespace {

namespace fs = std::filesystem;
using namespace qvconv::testing;
using platform::testing::TempDriveRoot;

std::string tests_folder() { return QV_UNIX_TESTS_DIR; }


std::string compare(const std::string& args) {
  return run("python3 " + tests_folder() + "/compare_messages.py " + args + " 2>&1");
}


std::vector<std::string> folders() {
  std::vector<std::string> out;
  char buf[260];
  for (int16_t r = GETFIRSTFOLDER(buf, sizeof buf); r == 0; r = GETNEXTFOLDER(buf, sizeof buf)) out.push_back(buf);
  return out;
}


// A mailbox of count formail messages in dir/name, the sources kept in dir/src.
void make_formail_mailbox(const std::string& dir, const std::string& name, int count) {
  ASSERT_EQ(compare("make " + dir + "/src " + std::to_string(count)), "");
  std::string cmd = "for f in " + dir + "/src/*; do formail < $f >> " + dir + "/" + name + "; done";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
}

class UnixConverterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.host("c/dest"));
    fs::create_directories(root_.host("c/mail"));
  }
  TempDriveRoot root_;
};

TEST_F(UnixConverterTest, FormailMailboxesConvertToOneFilePerMessage) {
  make_formail_mailbox(root_.host("c/mail"), "inbox", 40);
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\MAIL"), 0);
  EXPECT_EQ(folders(), (std::vector<std::string>{"inbox"}));
  ASSERT_EQ(CONVERT("inbox", "C:\\DEST"), 0) << last_error();
  EXPECT_EQ(compare("mbox " + root_.host("c/mail/inbox") + " " + root_.host("c/dest")), "OK\n");
  // Read messages on request; a new start turns it off again.
  fs::remove_all(root_.host("c/dest"));
  fs::create_directories(root_.host("c/dest"));
  CONVERTTOREADMESSAGES(1);
  ASSERT_EQ(CONVERT("inbox", "C:\\DEST"), 0);
  EXPECT_NE(compare("mbox " + root_.host("c/mail/inbox") + " " + root_.host("c/dest")), "OK\n")
      << "the messages carry read extensions now";
  setenv("READ", "1", 1);
  EXPECT_EQ(compare("mbox " + root_.host("c/mail/inbox") + " " + root_.host("c/dest")), "OK\n");
  unsetenv("READ");
}

TEST_F(UnixConverterTest, MuttMailboxConverts) {
  // mutt in batch mode keeps a copy of each message it sends in its record folder, an mbox.
  std::string dir = root_.host("c/mail");
  write_file(dir + "/blob.bin", std::string("\x00\x01\xff\xfe binary \r\n data", 20));
  for (int i = 1; i <= 4; ++i) {
    std::string cmd = "printf 'Body " + std::to_string(i) + "\\nSecond line\\n' | HOME=" + dir +
                      " mutt -n -F /dev/null -e 'set record=" + dir +
                      "/muttbox; set copy=yes; set sendmail=/bin/true; set from=ann@example.org; set use_from=yes'"
                      " -s 'Mutt " + std::to_string(i) + "' " + (i % 2 == 0 ? "-a " + dir + "/blob.bin -- " : "") +
                      "bob@example.net >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  fs::remove(dir + "/blob.bin");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-f C:\\MAIL\\muttbox"), 0);
  EXPECT_EQ(folders(), (std::vector<std::string>{"muttbox"}));
  ASSERT_EQ(CONVERT("muttbox", "C:\\DEST"), 0) << last_error();
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.host("c/dest")), fs::directory_iterator()), 4);
  EXPECT_EQ(compare("mbox " + dir + "/muttbox " + root_.host("c/dest")), "OK\n");
}

TEST_F(UnixConverterTest, ContractCodesAndTexts) {
  char buf[64];
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\MAIL"), 0);
  EXPECT_EQ(GETNEXTFOLDER(buf, sizeof buf), 1) << "GETNEXTFOLDER first";
  EXPECT_EQ(GETFIRSTFOLDER(buf, sizeof buf), 2);
  EXPECT_EQ(last_error(), "There are no folders in the specified directory.\nPlease restart the application and select "
                          "another directory.");
  write_file(root_.host("c/mail/abcdefg"), "From a Mon Jan 01 00:00:00 1996\n\nx\n");
  write_file(root_.host("c/mail/b"), "From a Mon Jan 01 00:00:00 1996\n\nx\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\MAIL"), 0);
  EXPECT_EQ(GETFIRSTFOLDER(buf, 7), 6) << "one byte too small";
  EXPECT_EQ(last_error(), "Folder name is too long for the conversion program!");
  EXPECT_EQ(GETNEXTFOLDER(buf, 2), 0) << "the long name was still taken";
  EXPECT_STREQ(buf, "b");
  EXPECT_EQ(GETNEXTFOLDER(buf, sizeof buf), 1);
  EXPECT_EQ(last_error(), "last folder");
  EXPECT_EQ(GETFIRSTFOLDER(buf, 8), 0);
  EXPECT_STREQ(buf, "abcdefg");
  // The error text cut to the buffer.
  char small[5];
  std::memset(small, 'x', sizeof small);
  EXPECT_EQ(GETLASTCONVERTERROR(small, sizeof small), small);
  EXPECT_STREQ(small, "last");

  EXPECT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\NOWHERE"), 6);
  EXPECT_EQ(last_error(), "Mailbox Converter can not access file/directory.");
  EXPECT_EQ(INITSOURCEMAILSYSTEM("Unix", "-f C:\\MAIL\\none"), 6);

  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\MAIL"), 0);
  EXPECT_EQ(CONVERT("missing", "C:\\DEST"), 4);
  EXPECT_EQ(last_error(), "ERROR occured while reading source folder : C:\\MAIL\\missing");
  write_file(root_.host("c/mail/notmail"), "Hello\nFrom here to there\n");
  EXPECT_EQ(CONVERT("notmail", "C:\\DEST"), 4);
  EXPECT_EQ(last_error(), "Folder C:\\MAIL\\notmail is not a valid mail folder");
  EXPECT_EQ(CONVERT("b", "C:\\NODEST"), 3);
  EXPECT_EQ(last_error(), "ERROR occured while writing to the destination folder : C:\\NODEST");
  write_file(root_.host("c/mail/empty"), "");
  EXPECT_EQ(CONVERT("empty", "C:\\DEST"), 0);
  EXPECT_TRUE(fs::is_empty(root_.host("c/dest")));
  ENDCONVERSION();
}

struct ProgressLog {
  std::vector<std::pair<UINT, LPARAM>> seen;
  int abort_after = -1;
};
ProgressLog* g_log = nullptr;

LRESULT CALLBACK progress_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (g_log && (msg == WM_USER + 10 || msg == WM_USER + 11)) {
    g_log->seen.emplace_back(msg, lparam);
    if (msg == WM_USER + 11 && --g_log->abort_after == 0) ABORTCONVERSION();
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(UnixConverterTest, ProgressAndAbort) {
  std::string box;
  for (int i = 0; i < 5; ++i) box += "From a Mon Jan 01 00:00:00 1996\nSubject: " + std::to_string(i) + "\n\nbody\n";
  write_file(root_.host("c/mail/box"), box);
  WNDCLASS wc{};
  wc.lpfnWndProc = &progress_proc;
  wc.lpszClassName = "ConvProgress";
  RegisterClass(&wc);
  HWND window = CreateWindow("ConvProgress", "", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ProgressLog log;
  g_log = &log;
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-f C:\\MAIL\\box"), 0);
  EXPECT_EQ(PROGRESSCONVERSION(window, WM_USER + 10), WM_USER + 10);
  ABORTCONVERSION();  // before CONVERT: no effect
  ASSERT_EQ(CONVERT("box", "C:\\DEST"), 0);
  ASSERT_EQ(log.seen.size(), 6u);
  EXPECT_EQ(log.seen[0], (std::pair<UINT, LPARAM>(WM_USER + 10, static_cast<LPARAM>(box.size()))));
  EXPECT_EQ(log.seen[1].first, static_cast<UINT>(WM_USER + 11));
  EXPECT_EQ(log.seen[1].second, static_cast<LPARAM>(box.size() / 5 + 32));  // the next separator read too
  EXPECT_EQ(log.seen[5].second, static_cast<LPARAM>(box.size()));
  fs::remove_all(root_.host("c/dest"));
  fs::create_directories(root_.host("c/dest"));
  log = ProgressLog();
  log.abort_after = 2;
  EXPECT_EQ(CONVERT("box", "C:\\DEST"), 0) << "an abort still succeeds";
  EXPECT_EQ(std::distance(fs::directory_iterator(root_.host("c/dest")), fs::directory_iterator()), 2);
  PROGRESSCONVERSION(nullptr, 0);
  g_log = nullptr;
  DestroyWindow(window);
}

TEST_F(UnixConverterTest, MimeMessageGetsTheAttachmentExtension) {
  write_file(root_.host("c/mail/box"),
             "From a Mon Jan 01 00:00:00 1996\nSubject: plain\n\nbody\n"
             "From a Mon Jan 01 00:00:00 1996\nSubject: mime\nMIME-Version: 1.0\n"
             "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n--b\n"
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n\nAAEC\n--b--\n");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Unix", "-d C:\\MAIL"), 0);
  ASSERT_EQ(CONVERT("box", "C:\\DEST"), 0);
  std::vector<std::string> exts;
  for (const auto& e : fs::directory_iterator(root_.host("c/dest"))) exts.push_back(e.path().extension().string());
  std::sort(exts.begin(), exts.end());
  EXPECT_EQ(exts, (std::vector<std::string>{".MG4", ".MG5"}));
}

// ---- Eudora ----

const char kEudoraBox[] =
    "From ???@??? Mon Dec 23 08:05:00 1996\r\n"
    "From: Ann <ann@example.org>\r\n"
    "To: bob@example.net\r\n"
    "Subject: converted\r\n"
    "\r\n"
    "See the files.\r\n"
    "Attachment Converted: \"C:\\EUDORA\\ATTACH\\my notes.doc\"\r\n"
    "Attachment Converted: C:\\OTHER\\secret.txt\r\n"
    "Bye.\r\n"
    "\r\n"
    "From ???@??? Mon Dec 23 12:05:00 1996\r\n"
    "From: Ann <ann@example.org>\r\n"
    "To: bob@example.net\r\n"
    "Subject: parts\r\n"
    "\r\n"
    "Main text.\r\n"
    "Content-Type: text/plain; name=\"notes.txt\"\r\n"
    "Content-Description: my notes\r\n"
    "\r\n"
    "note line 1\r\n"
    "note line 2\r\n"
    "Content-Type: application/octet-stream; name=\"data.bin\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "\r\n"
    "AAECAwQ=\r\n"
    "From ???@??? Mon Dec 23 12:05:00 1996\r\n"
    "From: Ann <ann@example.org>\r\n"
    "Subject: plain\r\n"
    "\r\n"
    "Only text.\r\n"
    "Status: OR\r\n";

TEST_F(UnixConverterTest, EudoraMessagesAreRebuilt) {
  write_file(root_.host("c/eudora/in.mbx"), kEudoraBox);
  write_file(root_.host("c/eudora/attach/my notes.doc"), std::string("DOC\0\x01\x02", 6));
  write_file(root_.host("c/other/secret.txt"), "secret");
  write_file(root_.host("c/eudora/readme.txt"), "not a mailbox");
  ASSERT_EQ(INITSOURCEMAILSYSTEM("eudora", "-d C:\\EUDORA"), 0);
  EXPECT_EQ(folders(), (std::vector<std::string>{"in.mbx", "readme.txt"})) << "the listing wants \"Eudora\" exactly";
  ASSERT_EQ(INITSOURCEMAILSYSTEM("Eudora", "-d C:\\EUDORA"), 0);
  EXPECT_EQ(folders(), (std::vector<std::string>{"in"}));
  ASSERT_EQ(CONVERT("in", "C:\\DEST"), 0) << last_error();
  std::string expect = R"([
 {"subject": "converted", "ext": ".MG5", "from": "Ann <ann@example.org>",
  "text": "See the files.\nAttachment Converted: C:\\OTHER\\secret.txt\nBye.",
  "attachments": {"my notes.doc": ["application/msword", "RE9DAAEC"]}},
 {"subject": "parts", "ext": ".MG5", "text": "Main text.",
  "attachments": {"notes.txt": ["text/plain", "bm90ZSBsaW5lIDEKbm90ZSBsaW5lIDI="],
                  "data.bin": ["application/octet-stream", "AAECAwQ="]}},
 {"subject": "plain", "ext": ".MG4", "text": "Only text.\nStatus: OR", "attachments": {}}
])";
  write_file(root_.host("expect.json"), expect);
  EXPECT_EQ(compare("expect " + root_.host("expect.json") + " " + root_.host("c/dest")), "OK\n");
  for (const auto& e : fs::directory_iterator(root_.host("c/dest"))) {
    std::string ext = e.path().extension().string();
    EXPECT_TRUE(ext == ".MG4" || ext == ".MG5") << "work files are removed: " << e.path();
  }
}

// ---- dialog 101 ----

TEST_F(UnixConverterTest, DialogPromptsAndAnswers) {
  write_file(root_.host("c/mail/box"), "From a Mon Jan 01 00:00:00 1996\n\nx\n");
  std::vector<std::string> prompts;
  platform::testing::on_dialog("Mailbox Converter", [&](HWND dialog) {
    char text[256];
    GetDlgItemText(dialog, 1003, text, sizeof text);
    prompts.push_back(text);
    platform::testing::ui_click_control(dialog, 1002);
    GetDlgItemText(dialog, 1003, text, sizeof text);
    prompts.push_back(text);
    platform::testing::save_window_png(dialog, (fs::path(platform::testing::program_folder()) / "qvconvunix_dialog101.png").string());
    SetDlgItemText(dialog, 1000, "C:\\MAIL\\nothing");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);  // not readable: a message box, the dialog stays
    SetDlgItemText(dialog, 1000, "C:\\MAIL\\box");
    SendMessage(dialog, WM_COMMAND, IDOK, 0);
  });
  platform::testing::set_auto_cancel_dialogs(true);
  EXPECT_EQ(INITSOURCEMAILSYSTEM("Unix", nullptr), 0);
  EXPECT_EQ(prompts, (std::vector<std::string>{"Type in the directory containing the mailbox files",
                                               "Type in the mailbox file"}));
  EXPECT_EQ(folders(), (std::vector<std::string>{"box"}));
  platform::testing::clear_dialog_handlers();
  platform::testing::on_dialog("Mailbox Converter", [&](HWND dialog) {
    char text[256];
    GetDlgItemText(dialog, 1003, text, sizeof text);
    prompts.push_back(text);
    SendMessage(dialog, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(INITSOURCEMAILSYSTEM("Eudora", nullptr), 5);
  EXPECT_EQ(prompts.back(), "Type In the Directory containing the Eudora mailboxes");
  EXPECT_EQ(last_error(), std::string(16, ' '));
  platform::testing::clear_dialog_handlers();
}

}  // namespace
