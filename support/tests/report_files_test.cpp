// support.sup interpretation and the report's texts: file entries with their variables,
// problem types and their quoting, the one-line address, problem.dat and the summary.
#include "supp_internal.h"
#include "supp_test_fixture.h"

using suppt::SupportTest;

namespace {
// Fixture for tests that call the text and file functions directly, without opening a session.
// Files are written under host names such as "c/WINDOWS/win.ini", while the functions take and
// give DOS paths such as "C:\WINDOWS\win.ini".
class ReportFilesTest : public SupportTest {
 protected:
  // In order: the boot drives, one letter each, for %boot%, the directories for %velt% and %win%,
  // and the semicolon-separated list for %path%.
  qvsupp::EntryContext context() {
    return {"CD", "C:\\QVSUITE\\", "C:\\WINDOWS\\", "C:\\DOS;C:\\TOOLS\\"};
  }
};
}  // namespace

// The entry is lowered; the directories of the variables stay as the session holds them.
TEST_F(ReportFilesTest, FileEntriesExpandTheirVariablesAndPatterns) {
  write("c/WINDOWS/win.ini", "[windows]\r\n");
  write("c/QVSUITE/a.scr", "1");
  write("c/QVSUITE/b.scr", "2");
  write("c/QVSUITE/c.txt", "3");
  write("c/TOOLS/pkzip.exe", "MZ");
  write("c/DOS/keep.com", "MZ");
  // The same name lies in both path directories; the %path% case expects only the DOS copy,
  // because C:\DOS stands first in the list.
  write("c/TOOLS/keep.com", "second on the path");
  write("c/autoexec.bat", "PATH C:\\DOS");
  write("d/autoexec.bat", "PATH D:\\");
  write("c/data/plain.txt", "x");
  // A directory whose name fits *.scr. The %velt% case expects only a.scr and b.scr, so a pattern
  // has to pass over directories.
  std::filesystem::create_directories(root_.host("c/QVSUITE/sub.scr"));
  struct Case {
    const char* entry;
    std::vector<std::string> files;
  } cases[] = {
      {"%win%\\win.ini", {"C:\\WINDOWS\\win.ini"}},
      {"  %WIN%/WIN.INI ", {"C:\\WINDOWS\\win.ini"}},
      {"%win%win.ini", {}},
      {"%win%\\missing.ini", {}},
      {"%velt%\\*.scr", {"C:\\QVSUITE\\a.scr", "C:\\QVSUITE\\b.scr"}},
      {"%path%\\pkzip.exe", {"C:\\TOOLS\\pkzip.exe"}},
      {"%path%\\keep.com", {"C:\\DOS\\keep.com"}},
      {"%path%\\tools\\pkzip.exe", {}},
      {"%path%\\*.exe", {}},
      {"%boot%\\autoexec.bat", {"C:\\autoexec.bat", "D:\\autoexec.bat"}},
      {"%boot%\\config.sys", {}},
      {"%other%\\win.ini", {}},
      {"C:\\DATA\\PLAIN.TXT", {"c:\\data\\plain.txt"}},
      {"c:\\data\\*.txt", {}},
      {"c:\\data\\missing.txt", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    // Comparing vectors checks the order too: a.scr before b.scr, and drive C before drive D. An
    // entry that cannot be used gives an empty list, not an error.
    EXPECT_EQ(qvsupp::ExpandFileEntry(c.entry, context()), c.files);
  }
}

TEST_F(ReportFilesTest, BootWalkStopsAtTheFirstDriveWithoutAMatch) {
  // With the drives "CD" the walk ends at C, which has no such file, and D is not reached. With
  // "DC" the file on D is found first and the walk then ends at C.
  write("d/autoexec.bat", "only on D");
  qvsupp::EntryContext ctx = context();
  EXPECT_TRUE(qvsupp::ExpandFileEntry("%boot%\\autoexec.bat", ctx).empty());
  ctx.boot_drives = "DC";
  EXPECT_EQ(qvsupp::ExpandFileEntry("%boot%\\autoexec.bat", ctx), std::vector<std::string>{"D:\\autoexec.bat"});
}

// Only the first comma separates, so "lost settings,again" stays whole. Quotes go when they stand
// at the ends or directly beside the comma; a blank after the comma therefore stays in the example
// together with the opening quote.
TEST_F(ReportFilesTest, ProblemTypesKeepTheirPartsAsQuotedOrNot) {
  struct Case {
    const char* value;
    const char* type;
    const char* example;
  } cases[] = {
      {"\"Crash\",\"when sending\"", "Crash", "when sending"},
      {"\"Crash\", \"when sending\"", "Crash", " \"when sending"},
      {"Printing", "Printing", ""},
      {"Setup ,lost settings,again", "Setup ", "lost settings,again"},
      {"\"\"", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    qvsupp::ProblemType t = qvsupp::ParseProblemType(c.value);
    EXPECT_EQ(t.type, c.type);
    EXPECT_EQ(t.example, c.example);
  }
}

TEST_F(ReportFilesTest, ProblemTypesComeInSectionAndKeyOrderWithGeneralAsDefault) {
  // Section names are matched without regard to case or surrounding blanks. Keys count when they
  // begin with "type" in either case, and file order decides, not the number: Type2 (B) comes
  // before TYPE1 (A), and "other" is skipped.
  write_sup(
      "[Mail]\r\nIncludeProblemTypes= Second , FIRST\r\n"
      "[first]\r\nType2=B,b\r\nother=x\r\nTYPE1=A,a\r\n"
      "[second]\r\ntypeZ=C,c\r\n"
      "[News]\r\nIncludeProblemTypes=none\r\n");
  auto types = qvsupp::LoadProblemTypes("C:\\QVSUITE\\support.sup", "Mail");
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].type, "C");
  EXPECT_EQ(types[1].type, "B");
  EXPECT_EQ(types[2].type, "A");
  EXPECT_EQ(types[2].example, "a");
  // The named section "none" is not in the file, so no type is found and the single General entry
  // takes its place.
  auto general = qvsupp::LoadProblemTypes("C:\\QVSUITE\\support.sup", "News");
  ASSERT_EQ(general.size(), 1u);
  EXPECT_EQ(general[0].type, "General");
  EXPECT_EQ(general[0].example, "got problem while ....");
}

TEST_F(ReportFilesTest, AddressOfTwoLinesIsStoredWithDoubleBarAndReadBack) {
  EXPECT_EQ(qvsupp::AddressToStored("1 Main St\r\nSpringfield"), "1 Main St||Springfield");
  EXPECT_EQ(qvsupp::AddressFromStored("1 Main St||Springfield"), "1 Main St\r\nSpringfield");
  // The first character is kept as it is.
  EXPECT_EQ(qvsupp::AddressToStored("\nx"), "\nx");
  write("c/QVUSER/QVSUPP.CFG", "");
  // A profile value is one line, so the line breaks have to be replaced before storing; this takes
  // three lines through the real profile functions and back.
  WritePrivateProfileString("History", "Address", qvsupp::AddressToStored("a\r\nb\r\nc").c_str(),
                            "C:\\QVUSER\\QVSUPP.CFG");
  std::string stored = qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "Address");
  EXPECT_EQ(stored, "a||b||c");
  EXPECT_EQ(qvsupp::AddressFromStored(stored), "a\r\nb\r\nc");
}

TEST_F(ReportFilesTest, ProblemDatAndSummaryTexts) {
  qvsupp::UserData u;
  u.name = "Ann Smith";
  u.email = "ann@example.test";
  u.company = "Acme";
  u.title = "Clerk";
  u.address = "1 Main St";
  u.fax = "555-1";
  u.phone = "555-2";
  u.problem_type = "Sending";
  u.description = "It hangs.";
  qvsupp::ComputerData c;
  c.serial = "Not registered";
  // The whole text is compared, so labels, blanks and line feeds all count. The address starts on
  // a line of its own below its label.
  EXPECT_EQ(qvsupp::ProblemDatText(u, c),
            "\nComputer Details\n========================\nWindows version 3.10\nMS-DOS version 6.22\n"
            "Serial No. :Not registered\n\nUser Details\n========================\n"
            "\n Name         : Ann Smith\n Email        : ann@example.test\n Company Name : Acme"
            "\n Title        : Clerk\n Address      :\n 1 Main St\n Fax          : 555-1\n Phone        : 555-2"
            "\n\nProblem Description\n========================\n Problem type : Sending"
            "\n Problem short description :\n-------------- start --------------\nIt hangs."
            "\n -------------- end --------------\n");
  EXPECT_EQ(qvsupp::SummaryText("Mail", u),
            "\nApplication : Mail\nName        : Ann Smith\nEmail       : ann@example.test\nProblem type: Sending"
            "\nPROBLEM DESCRIPTION\n========================\nIt hangs.\n -------------- end --------------\n");
}
