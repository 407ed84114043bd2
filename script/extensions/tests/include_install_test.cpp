// The include files shipped with the library reach the installation's INCLUDE folder by
// themselves: a fresh installation gets them all at the first session, an existing one keeps
// its choice of files and has older copies brought up to date.
#include "qvscripthost_fixture.h"

#include "qvscripthost_internal.h"

#include <platform/paths.h>

#include <chrono>

namespace {

namespace fs = std::filesystem;

class IncludeInstallTest : public ScriptTest {
 protected:
  // Where the installation holds a file (the folders' case as they stand on disk).
  static std::string installed(const char* name) {
    return platform::dos_to_host((std::string("C:\\QVSUITE\\INCLUDE\\") + name).c_str());
  }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string shipped(const char* name) { return read(qvscripthost::shipped_include_folder() + "/" + name); }
};

TEST_F(IncludeInstallTest, FreshInstallationGetsEveryShippedFileAndScriptsUseThem) {
  ASSERT_FALSE(fs::exists(root_.host("c/qvsuite")));
  HHSQ id = open_printing("QVSCRIPTHOST.DLL");
  ASSERT_NE(id, 0);
  for (const char* name : {"qvfile.inc", "qvsched.inc", "qvhost.inc"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(fs::exists(installed(name)));
    EXPECT_EQ(read(installed(name)), shipped(name));
  }
  QVHSQ_ADDGLOBALSTRINGVAR(id, "S");
  QVHSQ_SETGLOBALSTRINGVAR(id, "S", "");
  std::ofstream(root_.host("c/A.TXT"), std::ios::binary) << "first line\r\n";
  ASSERT_EQ(QVHSQ_RUNTEXT(id, "PARSESTRING \"a,b,c\", \",\", 2, S\nDim t As String\nREADFILE \"C:\\A.TXT\", t, 0\nS = S & t\n"), 0u)
      << (printed().empty() ? "" : printed().back().text);
  char buffer[64] = {};
  QVHSQ_GETGLOBALSTRINGVAR(id, "S", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "bfirst line");
}

TEST_F(IncludeInstallTest, ExistingInstallationKeepsItsChoiceAndGetsNewerCopies) {
  fs::create_directories(root_.host("c/qvsuite/INCLUDE"));
  // An old qvhost.inc of one line, dated before the shipped one; no qvsched.inc.
  std::ofstream(installed("qvhost.inc"), std::ios::binary)
      << "Declare Sub QVVSI_GETTIME Lib \"QVSCRIPTHOST.DLL\" (ByVal HsqId%, TimeText$)\n";
  fs::last_write_time(installed("qvhost.inc"), fs::last_write_time(qvscripthost::shipped_include_folder() + "/qvhost.inc") -
                                                   std::chrono::hours(24));
  // A qvfile.inc newer than the shipped one stays as it is.
  std::ofstream(installed("qvfile.inc"), std::ios::binary)
      << "Declare Sub QVVSI_DIRTOFILE Lib \"QVSCRIPTHOST.DLL\" (ByVal HsqId%, ByVal FileName$)\n";
  HHSQ id = open_printing("QVSCRIPTHOST.DLL");
  ASSERT_NE(id, 0);
  EXPECT_EQ(read(installed("qvhost.inc")), shipped("qvhost.inc"));
  EXPECT_NE(read(installed("qvfile.inc")), shipped("qvfile.inc"));
  EXPECT_FALSE(fs::exists(installed("qvsched.inc")));
  QVHSQ_ADDGLOBALSTRINGVAR(id, "S");
  QVHSQ_SETGLOBALSTRINGVAR(id, "S", "");
  EXPECT_EQ(QVHSQ_RUNTEXT(id, "REVERSE \"abc\", S\n"), 0u);
  char buffer[16] = {};
  QVHSQ_GETGLOBALSTRINGVAR(id, "S", buffer, sizeof buffer);
  EXPECT_STREQ(buffer, "cba");
  // The scheduler's statements are not declared.
  EXPECT_NE(QVHSQ_RUNTEXT(id, "SCHEDULEOFF \"X\"\n"), 0u);
}

}  // namespace
