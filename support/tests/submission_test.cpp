// Submission through the shipped scripts on the real script engine, statement host and
// host-session library, against peers on 127.0.0.1 that each test starts and stops: an SMTP
// sink written in Python and pyftpdlib. The attach limit, the FTP-then-mail order with its send
// states, a failing script, QV_ResultCode as the verdict, and the send page's Retry and Cancel.
#include "smtp_sink.h"
#include "supp_internal.h"
#include "supp_test_fixture.h"

#include <mailinfo.h>
#include <platform/test_support.h>
#include <platform/ui_testing.h>

#include <platform/peer_process.h>

#include <memory>
#include <random>

using suppt::SupportTest;

namespace {

namespace fs = std::filesystem;

// Reads in binary so that line ends and archive bytes compare exactly. A file that cannot be
// opened gives an empty string.
std::string slurp(const std::string& host) {
  std::ifstream in(host, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Fixture for sending through real peers. A test starts the mail sink and the FTP server it needs,
// then calls open(), which writes the FTP address into support.sup and fills in the session. After
// sending, the outcome is read from the sink's folder, the FTP folder and the session's
// send_state: 1 for mail, 2 for FTP alone, 4 for both.
class SubmissionTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    sink_dir_ = root_.path() + "/sink";
    ftp_dir_ = root_.path() + "/ftp";
    fs::create_directories(sink_dir_);
    fs::create_directories(ftp_dir_ + "/incoming");
    // The shipped submission scripts, as a fresh installation gets them.
    for (const char* name : {"supmail.bas", "supftp.bas"})
      fs::copy_file(std::string(QVSUPP_SHIPPED_DIR) + "/" + name, root_.host(std::string("c/QVSUITE/") + name));
    ASSERT_TRUE(mailinfo::add_user("ann", ""));
    ASSERT_TRUE(mailinfo::set_current_user("ann"));
    ASSERT_TRUE(mailinfo::set_identity("ann", "Address", "ann@example.test"));
  }
  void TearDown() override {
    // The session is ended while its peers still run. A test that stopped early may have no window
    // or no peer; resetting an empty pointer does nothing.
    if (window_) QVSUPPUNREGISTER(window_);
    ftp_.reset();
    sink_.reset();
    SupportTest::TearDown();
  }
  // The sink has to exist first, because the gateway is set to the port it reports. With refuse
  // set, the mail step fails.
  void start_sink(bool refuse = false) {
    sink_ = std::make_unique<hsqapi_test::SmtpSink>(sink_dir_, refuse);
    ASSERT_TRUE(mailinfo::set_identity("ann", "Gateway", "127.0.0.1:" + std::to_string(sink_->port())));
  }
  // pyftpdlib with an anonymous upload account on a free port, which it prints first.
  std::string start_ftp() {
    // Port 0 lets the system choose a free one. The script prints the real number before it starts
    // serving, and flushes it, because output to a pipe would otherwise stay in the buffer and
    // first_line() would wait.
    ftp_ = std::make_unique<platform::testing::PeerProcess>(std::vector<std::string>{
        "/usr/bin/python3", "-c",
        "import sys\n"
        "from pyftpdlib.authorizers import DummyAuthorizer\n"
        "from pyftpdlib.handlers import FTPHandler\n"
        "from pyftpdlib.servers import FTPServer\n"
        "a = DummyAuthorizer(); a.add_anonymous(sys.argv[1], perm='elradfmw')\n"
        "FTPHandler.authorizer = a\n"
        "s = FTPServer(('127.0.0.1', 0), FTPHandler)\n"
        "print(s.address[1], flush=True)\n"
        "s.serve_forever()\n",
        ftp_dir_});
    return "127.0.0.1:" + ftp_->first_line();
  }
  // support.sup with the scripts and the FTP destination; a session with its archive of size
  // bytes (0: no files at all) and problem.dat.
  void open(const std::string& ftp, long size, const std::string& email_script = "supmail.bas") {
    write_sup("[Global]\r\nBaseEmailAddress=support.example\r\nDefEmailAlias=help\r\nFtpAddress=" + ftp +
              "/incoming\r\nEmailVBA=" + email_script + "\r\nFtpVBA=supftp.bas\r\n[Mail]\r\nIncludeProblemTypes=t\r\n");
    DWORD code = 0;
    window_ = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, 0, &code);
    ASSERT_NE(window_, nullptr);
    s_ = qvsupp::FindSession(window_);
    s_->email = "ann@example.test";
    s_->email_destination = "help@support.example";
    s_->ftp_destination = ftp + "/incoming";
    // The work directory exists only once the session is registered, so its files are written
    // afterwards.
    write("c/QVUSER/supp_0.tmp/problem.dat", "\r\nComputer Details\r\n");
    if (size > 0) {
      std::string bytes(static_cast<size_t>(size), '\0');
      // The size is the seed, so every run sends the same bytes, and varied content lets a byte
      // comparison notice a damaged transfer.
      std::mt19937 rng(static_cast<unsigned>(size));
      for (char& c : bytes) c = static_cast<char>(rng());
      write("c/QVUSER/supp_0.tmp/support.zip", bytes);
      s_->archive_items = "C:\\QVUSER\\supp_0.tmp\\sup_file.lst ";
    }
  }
  std::vector<std::string> ftp_files() {
    std::vector<std::string> names;
    // The iterator gives no fixed order; that does not matter here, as the tests expect one file
    // at most.
    for (auto& e : fs::directory_iterator(ftp_dir_ + "/incoming")) names.push_back(e.path().filename().string());
    return names;
  }
  // The sink numbers its messages from 1. A message that never arrived gives an empty string, so a
  // search in it finds nothing.
  std::string mail(int n = 1) {
    std::string eml = sink_dir_ + "/" + std::to_string(n) + ".eml";
    if (!fs::exists(eml)) return "";
    return platform::testing::run_command(hsqapi_test::read_mail_command(eml));
  }
  std::string sink_dir_, ftp_dir_;
  std::unique_ptr<hsqapi_test::SmtpSink> sink_;
  std::unique_ptr<platform::testing::PeerProcess> ftp_;
  HWND window_ = nullptr;
  qvsupp::Session* s_ = nullptr;
};

TEST_F(SubmissionTest, ArchiveBelowTheLimitGoesWithTheMail) {
  start_sink();
  std::string ftp = start_ftp();
  // One byte below the limit of 100000: the archive is attached and the FTP server stays unused.
  open(ftp, 99999);
  ASSERT_EQ(qvsupp::SendReport(s_), 0u);
  EXPECT_EQ(s_->send_state, 1);
  EXPECT_TRUE(ftp_files().empty());
  std::string seen = mail();
  EXPECT_NE(seen.find("To: help@support.example\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Subject: Support report " + s_->report_file + " from Mail\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Attachment: support.zip"), std::string::npos) << seen;
  EXPECT_EQ(slurp(sink_dir_ + "/support.zip.out"), slurp(root_.host("c/QVUSER/supp_0.tmp/support.zip")));
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // envelope begins with the sender.
  EXPECT_EQ(slurp(sink_dir_ + "/1.env").rfind("MAIL FROM:<ann@example.test>\n", 0), 0u);
}

TEST_F(SubmissionTest, ArchiveAtTheLimitGoesByFtpFirstAndTheMailSaysSo) {
  start_sink();
  std::string ftp = start_ftp();
  // Exactly the limit already counts as too large for the mail.
  open(ftp, 100000);
  ASSERT_EQ(qvsupp::SendReport(s_), 0u);
  EXPECT_EQ(s_->send_state, 4);
  // The upload is stored under the report's own name, not as support.zip, and the mail names that
  // file and its address in place of an attachment.
  ASSERT_EQ(ftp_files(), std::vector<std::string>{s_->report_file});
  EXPECT_EQ(slurp(ftp_dir_ + "/incoming/" + s_->report_file), slurp(root_.host("c/QVUSER/supp_0.tmp/support.zip")));
  std::string seen = mail();
  EXPECT_EQ(seen.find("Attachment:"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Additional data sent by FTP :"), std::string::npos) << seen;
  EXPECT_NE(seen.find(" File    : " + s_->report_file), std::string::npos) << seen;
  EXPECT_NE(seen.find(" Address : " + ftp + "/incoming"), std::string::npos) << seen;
  // The FTP box was shown while the script ran and is gone.
  bool shown = false;
  // Collected over all dialogs, since others may have been shown as well.
  for (const auto& d : platform::testing::shown_dialogs()) shown |= d.template_name == "#150";
  EXPECT_TRUE(shown);
}

TEST_F(SubmissionTest, FailingFtpPutsTheArchiveOnTheMail) {
  start_sink();
  open("127.0.0.1:1", 100000);  // nobody listens there
  ASSERT_EQ(qvsupp::SendReport(s_), 0u);
  EXPECT_EQ(s_->send_state, 1) << "the e-mail finish page";
  // Once FTP has failed the size limit no longer holds the archive back: all 100000 bytes go with
  // the mail.
  EXPECT_NE(mail().find("Attachment: support.zip"), std::string::npos);
}

// The server answers, but the folder is missing: the script's failure outlives its disconnect.
TEST_F(SubmissionTest, FtpFailureAfterTheLoginIsStillAFailure) {
  start_sink();
  std::string ftp = start_ftp();
  open(ftp, 100000);
  // The server offers only the incoming folder, so the login works and the change to this one
  // fails.
  s_->ftp_destination = ftp + "/missing";
  // Run alone first, the script shows its failure as code 10. SendReport then takes the same
  // failure as a reason to attach the archive and still returns 0.
  EXPECT_EQ(qvsupp::RunSubmissionScript(s_, "supftp.bas", s_->ftp_destination, true), 10u);
  ASSERT_EQ(qvsupp::SendReport(s_), 0u);
  EXPECT_EQ(s_->send_state, 1);
  EXPECT_TRUE(ftp_files().empty());
  EXPECT_NE(mail().find("Attachment: support.zip"), std::string::npos);
}

TEST_F(SubmissionTest, FtpSucceedingAndMailFailingStillSucceedsByFtp) {
  start_sink(true);
  std::string ftp = start_ftp();
  open(ftp, 100000);
  // One successful way is enough for the result 0, even though the sink turned the mail down.
  ASSERT_EQ(qvsupp::SendReport(s_), 0u);
  EXPECT_EQ(s_->send_state, 2) << "the FTP finish page";
  EXPECT_EQ(ftp_files().size(), 1u);
}

TEST_F(SubmissionTest, ScriptResultCodeAndMissingScriptsAreFailures) {
  // A result code other than 0 is a failure, reported as 10 whatever its value. The second script
  // never sets one and counts as success.
  write("c/QVSUITE/fail.bas", "QV_ResultCode = 3\r\n");
  write("c/QVSUITE/ok.bas", "x = 1\r\n");
  open("127.0.0.1:1", 0, "fail.bas");
  EXPECT_EQ(qvsupp::RunSubmissionScript(s_, "fail.bas", "x", false), 10u);
  EXPECT_EQ(qvsupp::RunSubmissionScript(s_, "ok.bas", "x", false), 0u);
  // Size 0 means no archive, so there is no FTP step that could make up for the failing mail
  // script.
  EXPECT_EQ(qvsupp::SendReport(s_), 10u) << "without files the mail's failure is the result";
  // Only the box for the missing script is to be counted next. That case has its own code, 2, and
  // the message shows the bare name completed with the program directory.
  platform::testing::clear_message_boxes();
  EXPECT_EQ(qvsupp::RunSubmissionScript(s_, "gone.bas", "x", false), 2u);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't open script file :\nC:\\QVSUITE\\gone.bas\nfile transfer aborted.");
  EXPECT_EQ(boxes[0].caption, "Submit Wizard");
}

TEST_F(SubmissionTest, ScriptsSeeTheSevenGlobals) {
  // The script joins its globals with bars into one line, so a single comparison checks all of
  // them and their order.
  write("c/QVSUITE/globals.bas",
        "WRITEFILE \"C:\\GLOBALS.TXT\", TS_AppName & \"|\" & TS_Alias & \"|\" & TS_UserAddress & \"|\" & "
        "TS_Address & \"|\" & TS_ZipFileName & \"|\" & TS_BodyFileName & \"|\" & TS_AttachedFileName\r\n");
  open("127.0.0.1:1", 0);
  // Set by hand, because the script is run directly and not through SendReport.
  s_->report_file = "ann005_07_09.zip";
  // The flag changes only the last global: without an attachment it is empty, while the other six
  // stay the same.
  for (bool attach : {true, false}) {
    ASSERT_EQ(qvsupp::RunSubmissionScript(s_, "C:\\QVSUITE\\globals.bas", "to@example.test", attach), 0u);
    EXPECT_EQ(slurp(root_.host("c/GLOBALS.TXT")),
              std::string("Mail|help|ann@example.test|to@example.test|ann005_07_09.zip|C:\\QVUSER\\supp_0.tmp\\problem.dat|") +
                  (attach ? "C:\\QVUSER\\supp_0.tmp\\support.zip" : "") + "\r\n");
  }
}

TEST_F(SubmissionTest, SendPageRetriesUntilCancelled) {
  start_sink(true);
  open("127.0.0.1:1", 0);
  int pages = 0;
  // One handler for each time the page is expected: the first try and the one after Retry.
  for (int i = 0; i < 2; ++i)
    platform::testing::on_dialog_template("#134", [&](HWND d) {
      ++pages;
      platform::testing::ui_click_control(d, IDOK);
    });
  // The answers are used in order. Retry leads back to the page, Cancel ends the loop with 5 and
  // leaves send_state at 0, as nothing was sent.
  platform::testing::answer_message_box("failed to send", IDRETRY);
  platform::testing::answer_message_box("failed to send", IDCANCEL);
  EXPECT_EQ(qvsupp::SendLoop(s_), 5u);
  EXPECT_EQ(pages, 2);
  EXPECT_EQ(s_->send_state, 0);
  EXPECT_EQ(s_->email_destination, "help@support.example");
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, "Submit Wizard failed to send the data.");
  EXPECT_EQ(boxes[0].caption, "Mail");
  EXPECT_EQ(boxes[0].style & MB_TYPEMASK, static_cast<UINT>(MB_RETRYCANCEL));
  // The section is asked for as "history" here and as "History" elsewhere; profile lookups ignore
  // case.
  EXPECT_EQ(qvsupp::ReadProfile(s_->cfg_path, "history", "IntlSupport"), "0");
  // The handlers refer to the local counter, so they must be gone before it goes out of scope.
  platform::testing::clear_dialog_handlers();
}

}  // namespace
