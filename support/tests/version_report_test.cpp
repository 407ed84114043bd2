// ver_info.dat's text, and the filling of a session's report file list from support.sup.
#include "supp_internal.h"
#include "supp_test_fixture.h"

using suppt::owner_codes;
using suppt::SupportTest;

namespace {
// Compares the version table and the report file list with text spelled out in full. SetUp loads
// the three libraries that the texts name, and the tests join a file name to the header and row
// constants to build what VerInfoText should return. The last test goes through a registered
// session instead, fills its list twice, then reads back the list and the written ver_info.dat.
const char kHeader[] =
    "Name        | Internal Name  | File Version   | Product Version| Product Name\n"
    "-------------------------------------------------------------------------------\n";
// The row starts at the first bar because the test puts the file name in front. The last column
// holds 15 characters, so the product name ends at "Support Test Pr".
const char kRowA[] = "| SUPPVERA       | 3.1.0.103      | 3.1            | Support Test Pr\n";
const char kNoValues[] = "| N/A            | N/A            | N/A            | N/A            \n";

class VersionReportTest : public SupportTest {
 protected:
  void SetUp() override {
    SupportTest::SetUp();
    for (const char* m : {"suppverA", "suppverB", "suppverC"}) {
      std::string path = platform::testing::test_module_folder() + "/qvsupp/lib" + m + ".so";
      HINSTANCE h = LoadLibrary(path.c_str());
      // LoadLibrary signals failure with values up to 32. A failed assertion here skips the test
      // body but not TearDown, which frees just the handles stored so far.
      ASSERT_GT(reinterpret_cast<UINT_PTR>(h), 32u) << path;
      modules_.push_back(h);
    }
  }
  void TearDown() override {
    for (HINSTANCE h : modules_) FreeLibrary(h);
    SupportTest::TearDown();
  }
  std::string text(const char* module) {
    return qvsupp::VerInfoText(module, "C:\\QVSUITE\\", "C:\\QVSUITE\\support.sup");
  }
  std::vector<HINSTANCE> modules_;
};
}  // namespace

TEST_F(VersionReportTest, ModuleWithoutVersionsEndsTheReportEarly) {
  const std::string title = std::string("\n\nVersion Info:\n\n") + kHeader;
  // SUPPVERC gets no row at all, while SUPPVERB gets one of N/A values. Both end with the same
  // line, with no setup.inf or core table after it.
  EXPECT_EQ(text("C:\\APPS\\SUPPVERC.DLL"), title + "No Version Info\n");
  EXPECT_EQ(text("C:\\APPS\\SUPPVERB.DLL"), title + "SUPPVERB.DLL" + kNoValues + "No Version Info\n");
}

TEST_F(VersionReportTest, SetupInfAndCoreLibrariesAddTheirTables) {
  const std::string own = std::string("\n\nVersion Info:\n\n") + kHeader + "SUPPVERA.DLL" + kRowA;
  write_sup("[Global]\r\n");
  EXPECT_EQ(text("C:\\APPS\\SUPPVERA.DLL"), own + "Can't find \"setup.inf\" file\n\n\n");
  // The section is found although it ends in .EXE and the module in .DLL. Of its entries only
  // suppverb.dll gives a row: the .txt names, the key "other" and the versionless suppverc.dll add
  // none.
  write("c/QVSUITE/setup.inf",
        "[SUPPVERA.EXE]\r\nfile1=SuppVerB.DLL, readme.txt\r\nother=suppvera.dll\r\nFILE2=suppverc.dll\r\n"
        "file3=notes.txt\r\n");
  // Blanks around names are dropped, and neither ".dll" nor suppverc.dll adds a row.
  write_sup("[Global]\r\nCoreDLLs= suppvera.dll , .dll,suppverc.dll\r\n");
  EXPECT_EQ(text("C:\\APPS\\SUPPVERA.DLL"),
            own + "\nDLLs Version Info:\n\n" + kHeader + "suppverb.dll" + kNoValues +
                "\nCore DLLs Version Info:\n\n" + kHeader + "suppvera.dll" + kRowA + "\n\n");
}

TEST_F(VersionReportTest, ReportListTakesProblemCallerAndSupportFilesAndTellsTheOwnerOnce) {
  // The group " Logs ," finds [logs], where the key "notafile" is ignored. The missing
  // c:\data\missing.txt is left out, while the caller's two names are listed though no such files
  // were made.
  write_sup(
      "[Mail]\r\nIncludeProblemTypes=t\r\nfile1=%win%\\win.ini\r\nFile2=c:\\data\\missing.txt\r\n"
      "IncludeFileGroups= Logs ,\r\n"
      "[logs]\r\nfile1=%velt%\\*.log\r\nnotafile=%velt%\\a.log\r\n");
  write("c/WINDOWS/win.ini", "[windows]\r\n");
  write("c/QVSUITE/a.log", "a");
  write("c/QVSUITE/b.log", "b");
  DWORD code = 0;
  HWND s = QVSUPPREGISTER(modules_[0], owner_, "Mail", "C:\\DATA\\MINE.TXT, c:\\data\\two.txt", QVSUPP_FLAG_NOTIFY,
                          &code);
  ASSERT_NE(s, nullptr);
  qvsupp::Session* session = qvsupp::FindSession(s);
  // Registering may already have sent messages, so the count starts here.
  owner_codes().clear();
  qvsupp::FillReportList(session);
  qvsupp::FillReportList(session);
  ASSERT_EQ(owner_codes().size(), 1u);
  EXPECT_EQ(owner_codes()[0].first, 1u);
  DWORD atom = QVSUPPGETFILELIST(s);
  char buf[300] = "";
  QVSUPPSTRFROMPTR(atom, buf, sizeof buf);
  // The names come in alphabetical order without regard to case, not in the order of their
  // sources.
  EXPECT_STREQ(buf,
               "C:\\DATA\\MINE.TXT\nc:\\data\\two.txt\nC:\\QVSUITE\\a.log\nC:\\QVSUITE\\b.log\n"
               "C:\\QVUSER\\supp_0.tmp\\problem.dat\nC:\\QVUSER\\supp_0.tmp\\ver_info.dat\nC:\\WINDOWS\\win.ini\n");
  std::ifstream ver(root_.host("c/QVUSER/supp_0.tmp/ver_info.dat"), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(ver)), std::istreambuf_iterator<char>());
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(bytes.rfind("\r\n\r\nVersion Info:\r\n\r\n", 0), 0u);
  EXPECT_EQ(bytes.find("\n\n"), std::string::npos) << "every line ends in CR LF";
  QVSUPPUNREGISTER(s);
}
