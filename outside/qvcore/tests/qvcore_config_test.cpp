// QVCORE: its export table, directories and configuration files, profile, language and serial
// texts, host names, WinSock texts, busy cursor and timers.
#include "outside_test_support.h"
#include "qvcore.h"

#include <platform/paths.h>
#include <platform/gdi_testing.h>
#include <platform/testing.h>
#include <platform/textfile.h>
#include <win/kernel.h>
#include <win/paint.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using outside_test::entry;

// Gtest builds a new fixture for each test, so root_ is in place before the body's first call and
// goes when the test ends. The tests write QVSuite settings and do not take them back, yet later
// ones expect the defaults (UserDir is set in one test, C:\QVUSER expected in the next), so
// settings must not outlive the root. DOS names go through dos_to_host first, so that
// std::filesystem can check what the library did on disk.
class QvcoreTest : public ::testing::Test {
 protected:
  platform::testing::TempDriveRoot root_;

  static std::string host_of(const std::string& dos) { return platform::dos_to_host(dos.c_str()); }
  // is_directory is false for a path that does not exist, so the same helper proves that a
  // directory was not made.
  static bool is_dir(const std::string& dos) { return std::filesystem::is_directory(host_of(dos)); }
};

struct NamedExport {
  WORD ordinal;
  const char* name;
};
// The ordinals and names that must lead to the same entry. GET_inistring is checked apart from
// this table, by name alone.
const NamedExport kExports[] = {
    {2, "QVSCRAMBLE"},        {6, "QVGETSERIAL"},        {15, "QVENCODECHARS"},
    {16, "QVDECODECHARS"},    {19, "QVHOSTNEXT"},        {20, "QVHOSTBEGIN"},
    {21, "QVHOSTEND"},        {41, "QVFILEOPENDIALOG"},  {60, "QVLOGAPPEND"},
    {64, "QVCREATELOGWINDOW"}, {140, "QVSTATUSBARPANE"}, {814, "QVGETLANGUAGE"},
    {3990, "QVABOUTBOX"},     {4000, "QVBUSYCURSORON"},  {4001, "QVBUSYCURSOROFF"},
    {4011, "QVSTARTTIMER"},   {4012, "QVSTOPTIMER"},     {5024, "QVDRAWPROGRESS"},
    {5080, "QVCFGREGISTERNAME"}, {5081, "QVCfgGetName"}, {5082, "QVCFGGETPROGRAMDIR"},
    {5083, "QVCfgGetDefaultPath"}, {5100, "QVWSERRORTEXT"},
};

TEST_F(QvcoreTest, ExportsEveryEntryByOrdinalAndByNameInAnyCase) {
  HINSTANCE h = LoadLibrary("QVCORE.DLL");
  ASSERT_TRUE(outside_test::loaded(h));
  for (const auto& e : kExports) {
    SCOPED_TRACE(e.name);
    // MAKEINTRESOURCE puts the number where a name pointer would be, which is how GetProcAddress
    // tells an ordinal from a name.
    FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCE(e.ordinal));
    // Must hold before the name lookups are compared, since two failed lookups would be equal as
    // null pointers.
    ASSERT_NE(by_ordinal, nullptr);
    std::string lower = e.name;
    // The cast to unsigned char keeps tolower defined for characters that are negative as plain
    // char.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetProcAddress(h, e.name), by_ordinal);
    EXPECT_EQ(GetProcAddress(h, lower.c_str()), by_ordinal);
  }
  EXPECT_NE(GetProcAddress(h, "GET_inistring"), nullptr);
  EXPECT_NE(GetProcAddress(h, "get_INIstring"), nullptr);
  // The table entry is the very function this test links against, so the tests that call
  // QVCfgGetName directly exercise the same code as a caller who goes through GetProcAddress.
  EXPECT_EQ(GetProcAddress(h, "QVCfgGetName"), reinterpret_cast<FARPROC>(reinterpret_cast<void*>(&QVCfgGetName)));
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(5081)), GetProcAddress(h, "qvcfggetname"));
  EXPECT_EQ(GetProcAddress(h, MAKEINTRESOURCE(9999)), nullptr);
  // The entry called through the table is the real one.
  auto get_dir = entry<int (*)(HINSTANCE, WORD, LPSTR, WORD)>(GetProcAddress(h, MAKEINTRESOURCE(5082)));
  char dir[260];
  EXPECT_GT(get_dir(nullptr, 1, dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "C:\\QVSUITE\\");
  FreeLibrary(h);
}

TEST_F(QvcoreTest, ProgramDirectoryIsTheInstallationDirectoryWithABackslash) {
  char dir[260];
  // The result counts the characters without the ending NUL: 3 for the drive and its backslash, 7
  // for QVSUITE and 1 for the last backslash make 11.
  EXPECT_EQ(QVCFGGETPROGRAMDIR(nullptr, 1, dir, sizeof dir), 11);
  EXPECT_STREQ(dir, "C:\\QVSUITE\\");
  // Makes the root of drive D but not the folders below it, so the later check can tell whether
  // the call created them.
  std::filesystem::create_directories(root_.host("d"));
  // The value has a lower-case drive and already ends in a backslash. The answer must raise the
  // drive letter, leave the case of the rest alone and not double the backslash.
  ASSERT_TRUE(WriteProfileString("QVSuite", "InstallDir", "d:\\apps\\suite\\"));
  EXPECT_GT(QVCFGGETPROGRAMDIR(nullptr, 1, dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "D:\\apps\\suite\\");
  // The installation directory is only named, never created: it is read-only for the suite.
  EXPECT_FALSE(is_dir("D:\\APPS\\SUITE"));
  // A setting that is no absolute name falls back to the default.
  ASSERT_TRUE(WriteProfileString("QVSuite", "InstallDir", "relative\\dir"));
  QVCFGGETPROGRAMDIR(nullptr, 1, dir, sizeof dir);
  EXPECT_STREQ(dir, "C:\\QVSUITE\\");
}

TEST_F(QvcoreTest, ProgramDirectoryFailsEmptyRatherThanCut) {
  char dir[8];
  // Fills the buffer without a NUL, so the empty text found afterwards must have been written by
  // the call. The directory needs 12 bytes with its NUL and there are 8.
  std::memset(dir, 'x', sizeof dir);
  EXPECT_EQ(QVCFGGETPROGRAMDIR(nullptr, 1, dir, sizeof dir), 0);
  EXPECT_STREQ(dir, "");
  char big[260] = "junk";
  // A second argument of 7 is refused even though the buffer has room, and the old text is wiped.
  EXPECT_EQ(QVCFGGETPROGRAMDIR(nullptr, 7, big, sizeof big), 0);
  EXPECT_STREQ(big, "");
  EXPECT_EQ(QVCFGGETPROGRAMDIR(nullptr, 1, nullptr, 260), 0);
}

TEST_F(QvcoreTest, DefaultPathIsTheWritableUserDirectoryMadeOnDemand) {
  // Shows that the directory made below comes from the call and not from the fixture.
  EXPECT_FALSE(is_dir("C:\\QVUSER"));
  char dir[200];
  EXPECT_EQ(QVCfgGetDefaultPath(7, 1, dir, sizeof dir), 10);
  EXPECT_STREQ(dir, "C:\\QVUSER\\");
  EXPECT_TRUE(is_dir("C:\\QVUSER"));
  // This value has no backslash at the end, so one must be added, and the missing parent C:\Home
  // must be made along with the last folder.
  ASSERT_TRUE(WriteProfileString("QVSuite", "UserDir", "C:\\Home\\Ann"));
  QVCfgGetDefaultPath(7, 1, dir, sizeof dir);
  EXPECT_STREQ(dir, "C:\\Home\\Ann\\");
  EXPECT_TRUE(is_dir("C:\\Home\\Ann"));
  char small[5];
  EXPECT_EQ(QVCfgGetDefaultPath(7, 1, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(QvcoreTest, ConfigurationFileIsRegisteredPathElseUserDirectoryAndFileName) {
  char path[640];
  // Nothing is registered yet, so the name is built from the user directory and the given file
  // name.
  EXPECT_EQ(QVCfgGetName("QVSUPP.DLL", "QVSUPP", "QVSUPP.CFG", path, sizeof path),
            static_cast<int>(std::strlen("C:\\QVUSER\\QVSUPP.CFG")));
  EXPECT_STREQ(path, "C:\\QVUSER\\QVSUPP.CFG");
  // A created file registered for its module wins from then on, whatever folder or case the
  // module name is given with.
  EXPECT_TRUE(QVCFGREGISTERNAME("C:\\QVSUITE\\qvsupp.dll", "C:\\DATA\\QVSUPP.CFG"));
  QVCfgGetName("QVSUPP.DLL", "QVSUPP", "QVSUPP.CFG", path, sizeof path);
  EXPECT_STREQ(path, "C:\\DATA\\QVSUPP.CFG");
  // Both the module and the file name differ in case from the registration, and the answer keeps
  // the spelling that was registered.
  QVCfgGetName("qvsupp.DLL", "QVSUPP", "qvsupp.cfg", path, sizeof path);
  EXPECT_STREQ(path, "C:\\DATA\\QVSUPP.CFG");
  // Other modules and other files keep the default rule.
  QVCfgGetName("MAIL.EXE", "MAIL", "QVSUPP.CFG", path, sizeof path);
  EXPECT_STREQ(path, "C:\\QVUSER\\QVSUPP.CFG");
  // The same rule asked through the C++ function, which returns a string and so has no buffer size
  // to fail on.
  EXPECT_EQ(qvcore::config_file_path("skyvanemenun.DLL", "SKVANE.CFG"), "C:\\QVUSER\\SKVANE.CFG");
}

TEST_F(QvcoreTest, ConfigurationFileRefusesNamesThatLeaveTheDirectory) {
  // Names that are not a plain file name: empty, the parent directory, paths with either kind of
  // slash, a drive prefix, a wildcard and a line break. Joined to the user directory, some of them
  // would point outside it.
  const char* const bad[] = {"", "..", "..\\MAIL.CFG", "SUB\\MAIL.CFG", "C:MAIL.CFG", "/etc/passwd", "A*.CFG",
                             "LINE\nBREAK"};
  for (const char* name : bad) {
    SCOPED_TRACE(name);
    // Set afresh for each name, so a refusal that leaves the buffer untouched is caught.
    char path[260] = "junk";
    EXPECT_EQ(QVCfgGetName("MAIL.EXE", "MAIL", name, path, sizeof path), 0);
    EXPECT_STREQ(path, "");
  }
  char path[260] = "junk";
  EXPECT_EQ(QVCfgGetName("MAIL.EXE", "MAIL", nullptr, path, sizeof path), 0);
  EXPECT_STREQ(path, "");
  // C:\QVUSER\MAIL.CFG takes 19 bytes with its NUL, so 12 are too few although the file name alone
  // would fit.
  char small[12];
  EXPECT_EQ(QVCfgGetName("MAIL.EXE", "MAIL", "MAIL.CFG", small, sizeof small), 0);
  EXPECT_STREQ(small, "");
  // Registration refuses an empty path, a missing module name, a path that ends in a directory and
  // a path with a line break. The text after the break in the last case has the form of an ini
  // section header.
  EXPECT_FALSE(QVCFGREGISTERNAME("QVSUPP.DLL", ""));
  EXPECT_FALSE(QVCFGREGISTERNAME(nullptr, "C:\\X.CFG"));
  EXPECT_FALSE(QVCFGREGISTERNAME("QVSUPP.DLL", "C:\\X\\..\\"));
  EXPECT_FALSE(QVCFGREGISTERNAME("QVSUPP.DLL", "C:\\A.CFG\r\n[Other]"));
}

TEST_F(QvcoreTest, IniStringReadsTheStackFile) {
  // The folder has to exist before the ini file can be written into it.
  std::filesystem::create_directories(root_.host("c/net"));
  ASSERT_TRUE(WritePrivateProfileString("PPP0", "18", "3", "C:\\NET\\STACK.INI"));
  char value[50] = "junk";
  // The section was written as PPP0 and is asked for as ppp0, so the match ignores case. The
  // result is the length of the value, here 1.
  EXPECT_EQ(GET_inistring("ppp0", "18", value, "C:\\NET\\STACK.INI", sizeof value), 1);
  EXPECT_STREQ(value, "3");
  EXPECT_EQ(GET_inistring("PPP1", "18", value, "C:\\NET\\STACK.INI", sizeof value), 0);
  EXPECT_STREQ(value, "");
  // The call before emptied the buffer, so it is filled again to show that a null file name clears
  // it too.
  std::strcpy(value, "junk");
  EXPECT_EQ(GET_inistring("PPP0", "18", value, nullptr, sizeof value), 0);
  EXPECT_STREQ(value, "");
}

TEST_F(QvcoreTest, LanguageAndSerialComeFromTheSuiteSettings) {
  EXPECT_EQ(QVGETLANGUAGE(), 0);
  WriteProfileString("QVSuite", "Language", "13");
  EXPECT_EQ(QVGETLANGUAGE(), 13);
  // A value that is no number counts as 0, the same answer as no setting at all.
  WriteProfileString("QVSuite", "Language", "Japanese");
  EXPECT_EQ(QVGETLANGUAGE(), 0);
  char serial[255];
  // Without a serial the call still succeeds and returns a text, so a caller cannot take a
  // positive result as proof of registration.
  EXPECT_GT(QVGETSERIAL(serial, sizeof serial), 0);
  EXPECT_STREQ(serial, "Not registered");
  WriteProfileString("QVSuite", "Serial", "QV-1234-5678");
  // QV-1234-5678 has 12 characters. The NUL is not counted.
  EXPECT_EQ(QVGETSERIAL(serial, sizeof serial), 12);
  EXPECT_STREQ(serial, "QV-1234-5678");
  char small[5];
  EXPECT_EQ(QVGETSERIAL(small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(QvcoreTest, HostEnumerationListsEachTableNameOnceInOrder) {
  char windir[260];
  GetWindowsDirectory(windir, sizeof windir);
  // The table mixes the awkward cases: a comment line, an alias, a blank line, a tab as separator,
  // a comment after an entry, a CR LF ending, a name repeated in other case and a line with one
  // word alone.
  ASSERT_TRUE(platform::write_text_file((std::string(windir) + "\\HOSTS").c_str(),
                                        "# host table\n"
                                        "127.0.0.1   localhost loopback\n"
                                        "\n"
                                        "10.0.0.5\tmail.example.com mail  # relay\n"
                                        "10.0.0.6 news.example.com\r\n"
                                        "10.0.0.7 MAIL.example.com\n"
                                        "lonely\n"));
  EXPECT_EQ(QVHOSTNEXT(), nullptr);  // not begun
  // Three records remain. The aliases loopback and mail are not listed, MAIL.example.com repeats
  // an earlier name apart from case, and "lonely" has no name after its first word.
  ASSERT_EQ(QVHOSTBEGIN(0), 3);
  std::vector<std::string> names;
  while (LPQVHOSTRECORD r = QVHOSTNEXT()) {
    names.push_back(r->lpszHostName);
    if (names.size() == 2) {
      EXPECT_STREQ(r->lpszAddress, "10.0.0.5");
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"localhost", "mail.example.com", "news.example.com"}));
  EXPECT_EQ(QVHOSTNEXT(), nullptr);
  // Beginning again restarts; ending frees the records.
  ASSERT_EQ(QVHOSTBEGIN(0), 3);
  // One record is read and the rest are left, so the end call below is made in the middle of an
  // enumeration.
  EXPECT_STREQ(QVHOSTNEXT()->lpszHostName, "localhost");
  QVHOSTEND();
  EXPECT_EQ(QVHOSTNEXT(), nullptr);
}

TEST_F(QvcoreTest, HostEnumerationWithoutATableIsEmpty) {
  // This test writes no HOSTS file, and a missing table counts as an empty one.
  EXPECT_EQ(QVHOSTBEGIN(0), 0);
  EXPECT_EQ(QVHOSTNEXT(), nullptr);
  QVHOSTEND();
}

TEST_F(QvcoreTest, WinsockErrorTextsFitTheCallersBuffer) {
  char text[80];
  WORD n = QVWSERRORTEXT(10061, text, sizeof text);
  EXPECT_EQ(n, std::strlen("Connection refused"));
  EXPECT_STREQ(text, "Connection refused");
  for (WORD code : {10004, 10035, 10060, 11001, 11004}) {
    SCOPED_TRACE(code);
    EXPECT_GT(QVWSERRORTEXT(code, text, sizeof text), 0);
    // Below 80 characters means that the text and its NUL fit the 80-byte buffer used here.
    EXPECT_LT(std::strlen(text), 80u);
  }
  // A code without a text gives 0 and wipes what the loop left in the buffer.
  EXPECT_EQ(QVWSERRORTEXT(12345, text, sizeof text), 0);
  EXPECT_STREQ(text, "");
  // "Connection refused" needs 19 bytes with its NUL, so with 6 the text is dropped whole.
  char small[6];
  EXPECT_EQ(QVWSERRORTEXT(10061, small, sizeof small), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(QvcoreTest, BusyCursorNestsAndRestoresTheCursorBefore) {
  HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  SetCursor(arrow);
  QVBUSYCURSORON();
  EXPECT_EQ(GetCursor(), wait);
  // Two calls on and one off leave one still open, so the wait cursor must stay. The arrow comes
  // back with the second call off.
  QVBUSYCURSORON();
  QVBUSYCURSOROFF();
  EXPECT_EQ(GetCursor(), wait);
  EXPECT_TRUE(qvcore::busy_cursor_active());
  QVBUSYCURSOROFF();
  EXPECT_EQ(GetCursor(), arrow);
  EXPECT_FALSE(qvcore::busy_cursor_active());
  QVBUSYCURSOROFF();  // one too many does nothing
  EXPECT_EQ(GetCursor(), arrow);
}

// The window procedure has no other way to hand its count to the test, so the count is kept here
// and set to 0 before the timer starts.
int g_timer_ticks = 0;
LRESULT timer_window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_TIMER) {
    ++g_timer_ticks;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(QvcoreTest, TimerSendsAPeriodicTimerMessageUntilStopped) {
  WNDCLASS wc{};
  wc.lpfnWndProc = timer_window_proc;
  wc.lpszClassName = "QvcoreTimerTest";
  ASSERT_TRUE(RegisterClass(&wc));
  HWND hwnd = CreateWindow("QvcoreTimerTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // With the manual clock, time passes only through advance_clock, so the number of ticks is exact
  // and the test does not wait.
  platform::testing::set_manual_clock(true);
  g_timer_ticks = 0;
  // The timer id is the low 16 bits of the window handle. The same value must be given to
  // QVSTOPTIMER.
  WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(hwnd));
  EXPECT_NE(QVSTARTTIMER(hwnd, id, 3000, nullptr), 0);
  // 9000 ms at one tick per 3000 ms makes 3 ticks due. They are counted once pump_messages has
  // delivered them to the window.
  platform::testing::advance_clock(9000);
  platform::testing::pump_messages();
  EXPECT_EQ(g_timer_ticks, 3);
  EXPECT_NE(QVSTOPTIMER(hwnd, id), 0);
  // The same span again would add 3 more ticks if the timer were still running.
  platform::testing::advance_clock(9000);
  platform::testing::pump_messages();
  EXPECT_EQ(g_timer_ticks, 3);
  // Stopping twice is reported as 0, since the first call already removed the timer.
  EXPECT_EQ(QVSTOPTIMER(hwnd, id), 0);
  platform::testing::set_manual_clock(false);
  DestroyWindow(hwnd);
  EXPECT_EQ(QVSTARTTIMER(hwnd, id, 3000, nullptr), 0);  // no window
  UnregisterClass("QvcoreTimerTest", nullptr);
}

}  // namespace
