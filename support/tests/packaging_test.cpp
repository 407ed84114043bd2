// Packaging a report: copies into the work directory, sup_file.lst with its notes, the archive
// checked by unzip, INI password values emptied in our copies, and the report names.
#include "supp_internal.h"
#include "supp_test_fixture.h"

#include <platform/test_support.h>

using suppt::SupportTest;

namespace {
// Runs the packaging steps on a real registered session and checks the files they leave in its
// work directory. Tests put paths into the session's list box, select them, then call
// CopyChosenFiles before BuildArchive, since the archive is made from the copies. Results are read
// back through the host file system or by running unzip, so the archive is judged by a separate
// program. SetUp and TearDown open and end the session around each test, and s_ is valid only
// between them.
class PackagingTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    write_sup(suppt::kBasicSup);
    DWORD code = 0;
    window_ = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, 0, &code);
    // A fatal failure here leaves SetUp before s_ is used, and the test body is then not run.
    ASSERT_NE(window_, nullptr);
    s_ = qvsupp::FindSession(window_);
    // No wizard page runs in these tests, so the summary that BuildArchive puts into the archive
    // comment is set by hand.
    s_->summary = "\nApplication : Mail\nName        : Ann\n";
  }
  void TearDown() override {
    QVSUPPUNREGISTER(window_);
    SupportTest::TearDown();
  }
  // An index of -1 makes LB_SETSEL apply to every item of a multiple-selection list box.
  void select_all() { SendMessage(s_->list, LB_SETSEL, TRUE, static_cast<LPARAM>(-1)); }
  std::string zip_host() { return root_.host("c/QVUSER/supp_0.tmp/support.zip"); }
  std::string read(const std::string& rel) {
    std::ifstream in(root_.host(rel), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The names unzip lists in the archive, sorted.
  std::vector<std::string> entries() {
    std::string out = platform::testing::run_command("unzip -Z1 '" + zip_host() + "'");
    std::vector<std::string> names;
    size_t pos = 0;
    while (pos < out.size()) {
      size_t eol = out.find('\n', pos);
      names.push_back(out.substr(pos, eol - pos));
      pos = eol + 1;
    }
    // Sorting lets tests compare the names without depending on the order in which the archive
    // stores them.
    std::sort(names.begin(), names.end());
    return names;
  }
  HWND window_ = nullptr;
  qvsupp::Session* s_ = nullptr;
};
}  // namespace

// Covers a name with a blank, a wildcard and a missing file in one run. The missing file does not
// make the copy fail; it is only noted in sup_file.lst.
TEST_F(PackagingTest, ArchiveHoldsTheChosenFilesTheListAndTheSummaryComment) {
  write("c/data/my notes.txt", "notes with a blank in the name");
  write("c/data/a.log", "log a");
  write("c/data/b.log", "log b");
  write("c/QVUSER/supp_0.tmp/problem.dat", "problem\r\n");
  for (const char* f : {"C:\\DATA\\my notes.txt", "C:\\DATA\\*.log", "C:\\QVUSER\\supp_0.tmp\\problem.dat",
                        "C:\\DATA\\GONE.TXT"})
    SendMessage(s_->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
  select_all();
  ASSERT_EQ(qvsupp::CopyChosenFiles(s_), 0u);
  ASSERT_EQ(qvsupp::BuildArchive(s_), 0u);
  int status = -1;
  platform::testing::run_command("unzip -tq '" + zip_host() + "'", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(entries(), (std::vector<std::string>{"a.log", "b.log", "my notes.txt", "problem.dat", "sup_file.lst"}));
  std::string comment = platform::testing::run_command("unzip -zq '" + zip_host() + "'");
  // The summary starts with a line feed, which substr(1) leaves out of the comparison.
  EXPECT_NE(comment.find(s_->summary.substr(1)), std::string::npos) << comment;
  // The wildcard is listed as the files it matched, and the log files stand before "my notes.txt"
  // although they were added after it.
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/sup_file.lst"),
            "Original File List\r\n-------------------------------\r\nC:\\DATA\\a.log\r\nC:\\DATA\\b.log\r\n"
            "C:\\DATA\\my notes.txt\r\nC:\\QVUSER\\supp_0.tmp\\problem.dat\r\nC:\\DATA\\GONE.TXT (not copied)\r\n");
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/my notes.txt"), "notes with a blank in the name");
}

// The item is added but not selected, so it is neither copied nor listed, and sup_file.lst keeps
// just its heading.
TEST_F(PackagingTest, AllFilesDeselectedGiveAnArchiveOfTheListAlone) {
  write("c/data/a.log", "log a");
  SendMessage(s_->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("C:\\DATA\\a.log"));
  ASSERT_EQ(qvsupp::CopyChosenFiles(s_), 0u);
  ASSERT_EQ(qvsupp::BuildArchive(s_), 0u);
  EXPECT_EQ(entries(), std::vector<std::string>{"sup_file.lst"});
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/sup_file.lst"), "Original File List\r\n-------------------------------\r\n");
}

// The INI text mixes the cases: a plain key, a key with blanks around "=", a value that is already
// empty and a commented line, which must stay as it is.
TEST_F(PackagingTest, PasswordValuesAreEmptiedInOurCopiesOfIniFilesOnly) {
  const std::string ini =
      "; settings\r\n[Mail]\r\nUser=ann\r\nPassword=secret\r\nSmtpPwd = hunter2\r\nNoPassword=\r\n"
      ";password=kept comment\r\n";
  write("c/data/mail.ini", ini);
  write("c/data/notes.txt", "Password=not an INI file\r\n");
  for (const char* f : {"C:\\DATA\\MAIL.INI", "C:\\DATA\\NOTES.TXT"})
    SendMessage(s_->list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f));
  select_all();
  ASSERT_EQ(qvsupp::CopyChosenFiles(s_), 0u);
  ASSERT_EQ(qvsupp::BuildArchive(s_), 0u);
  EXPECT_EQ(read("c/data/mail.ini"), ini) << "the user's own file is untouched";
  // The copy takes its name from the list entry, so it is MAIL.INI although the source was written
  // as mail.ini. The blank before "=" stays and the one after it goes with the value.
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/MAIL.INI"),
            "; settings\r\n[Mail]\r\nUser=ann\r\nPassword=\r\nSmtpPwd =\r\nNoPassword=\r\n;password=kept comment\r\n");
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/NOTES.TXT"), "Password=not an INI file\r\n");
  EXPECT_NE(read("c/QVUSER/supp_0.tmp/sup_file.lst").find("C:\\DATA\\MAIL.INI (password values emptied)\r\n"),
            std::string::npos);
}

// The number is one hex digit here, so A follows 9. A trailing separator on the directory is not
// doubled, and a directory written with "/" gets "/" before the name.
TEST_F(PackagingTest, SavedNamesTakeTheFirstFreeHexNumber) {
  std::filesystem::create_directories(root_.host("c/save"));
  EXPECT_EQ(qvsupp::SavedReportName("C:\\SAVE"), "C:\\SAVE\\QVTS_0.ZIP");
  write("c/save/QVTS_0.ZIP", "z");
  EXPECT_EQ(qvsupp::SavedReportName("C:\\SAVE\\"), "C:\\SAVE\\QVTS_1.ZIP");
  // QVTS_0 exists already, so this loop takes the rest of the decimal digits.
  for (int n = 1; n < 10; ++n) write("c/save/QVTS_" + std::to_string(n) + ".ZIP", "z");
  EXPECT_EQ(qvsupp::SavedReportName("C:\\SAVE"), "C:\\SAVE\\QVTS_A.ZIP");
  EXPECT_EQ(qvsupp::SavedReportName("C:/SAVE"), "C:/SAVE/QVTS_A.ZIP");
}

// The name is at most six leading letters or digits, then the day of the year in three digits, the
// hour and the minute. "johnsmith" is cut to "johnsm", "a.b" stops at the dot, and "_ann" gives no
// prefix at all.
TEST_F(PackagingTest, DatedNamesTakeTheLeadingLettersAndDigitsOfTheAddress) {
  struct tm utc {};
  // tm_yday counts from 0 and goes into the name unchanged, so 5 gives 005.
  utc.tm_yday = 5;
  utc.tm_hour = 7;
  utc.tm_min = 9;
  struct Case {
    const char* email;
    const char* name;
  } cases[] = {{"ann@example.test", "ann005_07_09.zip"}, {"johnsmith@x", "johnsm005_07_09.zip"},
               {"_ann@x", "005_07_09.zip"},          {"a.b@x", "a005_07_09.zip"},
               {"", "005_07_09.zip"}};
  for (const auto& c : cases) EXPECT_EQ(qvsupp::DatedReportName(c.email, utc), c.name) << c.email;
  utc.tm_yday = 364;
  utc.tm_hour = 23;
  utc.tm_min = 59;
  EXPECT_EQ(qvsupp::DatedReportName("Q1", utc), "Q1364_23_59.zip");
}

// A quote inside the name is doubled, and the whole item is then put in quotes; a plain name stays
// bare.
TEST_F(PackagingTest, ItemsWithBlanksOrQuotesAreQuoted) {
  EXPECT_EQ(qvsupp::ArchiveItem("C:\\A\\plain.txt"), "C:\\A\\plain.txt");
  EXPECT_EQ(qvsupp::ArchiveItem("C:\\A\\my notes.txt"), "\"C:\\A\\my notes.txt\"");
  EXPECT_EQ(qvsupp::ArchiveItem("C:\\A\\say \"hi\".txt"), "\"C:\\A\\say \"\"hi\"\".txt\"");
}

TEST_F(PackagingTest, SavingCopiesTheArchiveOrSaysItIsMissing) {
  write_sup("[Global]\r\nManualSendEmail=help@example.test\r\n[Mail]\r\nIncludeProblemTypes=t\r\n");
  std::filesystem::create_directories(root_.host("c/save"));
  // No archive has been built yet, so saving answers 2 and shows a box; a target directory that
  // does not exist answers 3 further down.
  EXPECT_EQ(qvsupp::SaveReport(s_, "C:\\SAVE"), 2u);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Can't open the file:\nC:\\QVUSER\\supp_0.tmp\\support.zip");
  EXPECT_EQ(boxes[0].caption, "Submit Wizard");
  ASSERT_EQ(qvsupp::BuildArchive(s_), 0u);
  EXPECT_EQ(qvsupp::SaveReport(s_, "C:\\SAVE"), 0u);
  // The second save finds QVTS_0.ZIP taken by the first and so moves on to QVTS_1.ZIP, the name
  // report_file then holds.
  EXPECT_EQ(qvsupp::SaveReport(s_, "C:\\SAVE"), 0u);
  EXPECT_EQ(s_->report_file, "C:\\SAVE\\QVTS_1.ZIP");
  EXPECT_EQ(s_->manual_send_email, "help@example.test");
  EXPECT_EQ(read("c/save/QVTS_1.ZIP"), read("c/QVUSER/supp_0.tmp/support.zip"));
  EXPECT_EQ(qvsupp::SaveReport(s_, "C:\\NOSUCHDIR"), 3u);
}

TEST_F(PackagingTest, ProblemDatIsWrittenWithLineEndsAndTellsTheOwner) {
  qvsupp::UserData u;
  u.name = "Ann";
  u.email = "ann@example.test";
  u.description = "line one\nline two";
  // SetUp registers the session with no flags, so the notification is switched on here, and the
  // recorded codes are cleared so that just those of WriteProblemDat are counted.
  s_->flags = QVSUPP_FLAG_NOTIFY;
  suppt::owner_codes().clear();
  ASSERT_EQ(qvsupp::WriteProblemDat(s_, u), 0u);
  std::string bytes = read("c/QVUSER/supp_0.tmp/problem.dat");
  // rfind with position 0 can match only at the start, so this tests that the file begins with the
  // text.
  EXPECT_EQ(bytes.rfind("\r\nComputer Details\r\n========================\r\nWindows version ", 0), 0u);
  EXPECT_NE(bytes.find("Serial No. :Not registered\r\n"), std::string::npos);
  // The bare line feed in the description must reach the file as CR LF.
  EXPECT_NE(bytes.find("line one\r\nline two\r\n -------------- end --------------\r\n"), std::string::npos);
  EXPECT_EQ(s_->summary, qvsupp::SummaryText("Mail", u));
  ASSERT_EQ(suppt::owner_codes().size(), 1u);
  EXPECT_EQ(suppt::owner_codes()[0].first, 7u);
}

TEST_F(PackagingTest, UserDataIsKeptInTheConfigurationAndFtpNoteAppended) {
  qvsupp::UserData u;
  u.name = "Ann";
  u.company = "Acme";
  u.title = "Clerk";
  u.email = "ann@example.test";
  u.phone = "1";
  u.fax = "2";
  u.address = "1 Main St\r\nSpringfield";
  qvsupp::SaveUserData(s_->cfg_path, u);
  // An INI value is a single line, so the line break in the address is stored as "||" and turned
  // back on loading.
  EXPECT_EQ(qvsupp::ReadProfile(s_->cfg_path, "History", "Address"), "1 Main St||Springfield");
  qvsupp::UserData back = qvsupp::LoadUserData(s_->cfg_path);
  EXPECT_EQ(back.name, "Ann");
  EXPECT_EQ(back.company, "Acme");
  EXPECT_EQ(back.title, "Clerk");
  EXPECT_EQ(back.email, "ann@example.test");
  EXPECT_EQ(back.phone, "1");
  EXPECT_EQ(back.fax, "2");
  EXPECT_EQ(back.address, "1 Main St\r\nSpringfield");
  s_->report_file = "ann005_07_09.zip";
  // WriteProblemDat has not run in this test, so problem.dat holds the note alone. The file name
  // in the note is the report_file set just above.
  ASSERT_TRUE(qvsupp::AppendFtpNote(s_, "ftp.example/in"));
  EXPECT_EQ(read("c/QVUSER/supp_0.tmp/problem.dat"),
            "\r\nAdditional data sent by FTP :\r\n File    : ann005_07_09.zip\r\n Address : ftp.example/in");
}
