// QVCOMMON: its export table, confined library loading, the numbered suite libraries, the
// directory chooser, assertion reports, include-file lookup, decimal conversion, memory pools
// and the pumping pause.
#include "outside_test_support.h"
#include "qvcommon.h"

#include <platform/paths.h>
#include <platform/testing.h>
#include <platform/ui_testing.h>
#include <win/controls.h>
#include <win/dialogs.h>
#include <win/sysinfo.h>
#include <win/kernel.h>
#include <win/module.h>
#include <win/user.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using outside_test::entry;
using outside_test::loaded;

// Each test gets its own module and drive root through modules_, and tests build their files below
// root_ using host paths while calling the library with DOS paths.
class QvcommonTest : public ::testing::Test {
 protected:
  // The hook outlives a single test and may hold references to that test's locals, so it has to be
  // removed before the next test runs. The dialog tests further down also depend on no hook being
  // set.
  void TearDown() override { qvcommon::testing::set_directory_hook(nullptr); }
  static bool is_dir(const std::string& dos) { return std::filesystem::is_directory(platform::dos_to_host(dos.c_str())); }

  outside_test::OutsideRoot modules_;
  // Must stay declared after modules_, because members are initialised in declaration order and
  // this reference is taken from it.
  const platform::testing::TempDriveRoot& root_ = modules_.root();
};

struct NamedExport {
  WORD ordinal;
  const char* name;
};
// The ordinals are part of the contract with callers that import by number, so a changed number
// here means a changed interface.
const NamedExport kExports[] = {
    {307, "QVFINDINCLUDEFILE"}, {402, "QVTEXTTONUMBER"},   {706, "QVASSERTREPORT"},
    {707, "QVPOOLCREATE"},      {708, "QVPOOLDESTROY"},    {709, "QVPOOLALLOC"},
    {710, "QVPOOLFREE"},        {711, "QVPOOLLOCK"},       {713, "QVPOOLUNLOCK"},
    {717, "QVCHOOSEDIRECTORY"}, {831, "QVPAUSE"},          {1000, "QVLOADLIBRARY"},
    {1002, "QVLOADSUITELIBRARY"}, {1003, "QVSUITELIBRARYNAME"},
};

// For each entry the address found by ordinal is the reference, and the lower-case name must lead
// to the same address. The end of the test then calls one entry through its looked-up pointer, to
// show that the table leads to working code.
TEST_F(QvcommonTest, ExportsEveryEntryByOrdinalAndByNameInAnyCase) {
  HINSTANCE h = LoadLibrary("QVCOMMON.DLL");
  ASSERT_TRUE(loaded(h));
  for (const auto& e : kExports) {
    SCOPED_TRACE(e.name);
    FARPROC by_ordinal = GetProcAddress(h, MAKEINTRESOURCE(e.ordinal));
    ASSERT_NE(by_ordinal, nullptr);
    std::string lower = e.name;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(GetProcAddress(h, lower.c_str()), by_ordinal);
  }
  // Ordinal 1000 is QVLOADLIBRARY. The cast must match its real signature, since nothing checks a
  // call made through a looked-up address.
  auto load = entry<HINSTANCE (*)(LPCSTR, WORD, WORD*)>(GetProcAddress(h, MAKEINTRESOURCE(1000)));
  WORD error = 0;
  HINSTANCE lib = load("QVCTESTLIB.DLL", 1, &error);
  ASSERT_TRUE(loaded(lib));
  EXPECT_EQ(error, 0);
  FreeLibrary(lib);
  FreeLibrary(h);
}

// The five spellings all reduce to "libqvctestlib.so". Calling the export and getting 4711 proves
// that the right module was loaded, not merely that some handle came back.
TEST_F(QvcommonTest, LoadsALibraryByAnyFormOfItsFileName) {
  for (const char* name : {"QVCTESTLIB.DLL", "qvctestlib", "QvcTestLib.Dll", "C:\\ANYWHERE\\QVCTESTLIB.DLL",
                           "libqvctestlib.so"}) {
    SCOPED_TRACE(name);
    // Starting from 99 shows that success really writes 0 and doesn't just leave the word alone.
    WORD error = 99;
    HINSTANCE h = QVLOADLIBRARY(name, QVCOMMON_LOAD_QUIET, &error);
    ASSERT_TRUE(loaded(h));
    EXPECT_EQ(error, 0);
    auto answer = entry<int (*)()>(GetProcAddress(h, "qvctestanswer"));
    ASSERT_NE(answer, nullptr);
    EXPECT_EQ(answer(), 4711);
    EXPECT_GE(GetModuleUsage(h), 1);
    FreeLibrary(h);
  }
}

TEST_F(QvcommonTest, PlantedLibrariesOutsideTheLibraryFoldersAreNeverLoaded) {
  // A copy of a real library planted on the drive, in the current directory and in a folder
  // a message could name.
  std::filesystem::create_directories(root_.host("c/mail/in"));
  std::filesystem::copy_file(outside_test::test_module("qvctestlib"), root_.host("c/mail/in/libplanted.so"));
  std::filesystem::copy_file(outside_test::test_module("qvctestlib"), root_.host("c/libplanted.so"));
  // Makes the planted folder the current directory, so a search that fell back to it would find
  // the file and fail the test.
  platform::set_current_directory("\\MAIL\\IN");
  const std::string host_planted = root_.path() + "/c/libplanted.so";
  // The names cover a bare name, a full DOS path, a drive-relative path and a host path. Each is a
  // well-formed module name that reduces to "libplanted.so", so the expected error is file not
  // found and not a bad name.
  for (const char* name : {"PLANTED.DLL", "C:\\MAIL\\IN\\PLANTED.DLL", "C:PLANTED.DLL", host_planted.c_str()}) {
    SCOPED_TRACE(name);
    WORD error = 0;
    EXPECT_EQ(QVLOADLIBRARY(name, QVCOMMON_LOAD_QUIET, &error), nullptr);
    EXPECT_EQ(error, LOADLIB_FILE_NOT_FOUND);
  }
  // A null result alone could hide a module that was loaded and then dropped from the answer, so
  // the module list is asked as well.
  EXPECT_EQ(GetModuleHandle("PLANTED"), nullptr);
  platform::set_current_directory("\\");
}

TEST_F(QvcommonTest, BadNamesFailWithAnErrorWordAndAMessageUnlessQuiet) {
  // Each name fails in so_name for its own reason: "" is empty, ".." has no accepted extension,
  // the third ends in a separator and leaves nothing, "two words" has a space, ".TXT" is not a
  // module extension and "a;b" has a semicolon.
  for (const char* name : {"", "..", "..\\QVCTESTLIB.DLL\\", "two words.dll", "QVCTESTLIB.TXT", "a;b.dll"}) {
    SCOPED_TRACE(name);
    WORD error = 0;
    EXPECT_EQ(QVLOADLIBRARY(name, QVCOMMON_LOAD_QUIET, &error), nullptr);
    EXPECT_NE(error, 0);
  }
  // Covers a null name together with a null error pointer, which callers may pass when they don't
  // want the code.
  EXPECT_EQ(QVLOADLIBRARY(nullptr, QVCOMMON_LOAD_QUIET, nullptr), nullptr);
  // Boxes recorded earlier would spoil the two checks below, which expect none after the quiet
  // call and exactly one after the other.
  platform::testing::clear_message_boxes();
  WORD error = 0;
  EXPECT_EQ(QVLOADLIBRARY("NOSUCHLIB.DLL", QVCOMMON_LOAD_QUIET, &error), nullptr);
  EXPECT_EQ(error, LOADLIB_FILE_NOT_FOUND);
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  EXPECT_EQ(QVLOADLIBRARY("NOSUCHLIB.DLL", 0, &error), nullptr);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  // The message quotes the name as the caller gave it, not the "libnosuchlib.so" that was searched
  // for.
  EXPECT_NE(boxes[0].text.find("NOSUCHLIB.DLL"), std::string::npos);
  platform::testing::clear_message_boxes();
}

TEST_F(QvcommonTest, NumberedLibrariesShareOneRegistry) {
  char name[32];
  ASSERT_NE(QVSUITELIBRARYNAME(QVCOMMON_LIB_SESSIONSERVER, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "QVTNSOBJ.DLL");
  ASSERT_NE(QVSUITELIBRARYNAME(QVCOMMON_LIB_SUPPORT, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "QVSUPP.DLL");
  ASSERT_NE(QVSUITELIBRARYNAME(QVCOMMON_LIB_FILETRANSFER, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "QVAFT.DLL");
  // The old text shows that an unknown number empties the buffer as well as returning 0.
  std::strcpy(name, "junk");
  EXPECT_EQ(QVSUITELIBRARYNAME(7, 0, name, sizeof name), 0);
  EXPECT_STREQ(name, "");
  // Six bytes are too few for any name in the table, the shortest being "QVAFT.DLL" with 9
  // characters and a terminator. The answer has to be an empty string, not a cut name.
  char small[6] = "junk";
  EXPECT_EQ(QVSUITELIBRARYNAME(49, 0, small, sizeof small), 0);
  EXPECT_STREQ(small, "");

  // Number 1 is loaded when asked to; without the load flag only a loaded one is answered.
  WORD error = 0;
  // This must come before the loading call below, because it relies on library 1 not being in
  // memory yet.
  EXPECT_EQ(QVLOADSUITELIBRARY(1, 0, 0, &error), nullptr);
  EXPECT_NE(error, 0);
  HINSTANCE aft = QVLOADSUITELIBRARY(1, 0, 1, &error);
  ASSERT_TRUE(loaded(aft));
  EXPECT_EQ(error, 0);
  EXPECT_NE(GetProcAddress(aft, "AFT_Create"), nullptr);
  // The usage count is the same before and after the call without the load flag, so that call adds
  // no reference and the single FreeLibrary below balances the one real load.
  int usage = GetModuleUsage(aft);
  EXPECT_EQ(QVLOADSUITELIBRARY(1, 0, 0, &error), aft);
  EXPECT_EQ(GetModuleUsage(aft), usage);
  FreeLibrary(aft);
  // 215 is the support library, which lies beside the programs; an unknown number fails.
  HINSTANCE supp = QVLOADSUITELIBRARY(215, 0, 1, &error);
  ASSERT_TRUE(loaded(supp));
  EXPECT_EQ(error, 0);
  EXPECT_NE(GetProcAddress(supp, "QVSUPPREGISTER"), nullptr);
  FreeLibrary(supp);
  // The load flag makes no difference to a number that has no name.
  EXPECT_EQ(QVLOADSUITELIBRARY(7, 0, 1, &error), nullptr);
  EXPECT_NE(error, 0);
}

TEST_F(QvcommonTest, DirectoryChooserAnswersNothingWithoutADialog) {
  char dir[260] = "C:\\START";
  // Neither a hook nor a dialog handler is set up here. The same array is start folder and result,
  // and the call must return 0 and leave it empty.
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, dir, dir, sizeof dir, 0), 0);
  EXPECT_STREQ(dir, "");
}

TEST_F(QvcommonTest, DirectoryChooserReturnsTheChoiceWithoutTrailingSeparator) {
  std::filesystem::create_directories(root_.host("c/cache/news"));
  qvcommon::testing::DirectoryRequest seen{};
  std::optional<std::string> answer = "c:\\cache\\news\\";
  // The hook captures answer by reference, so assigning to answer later in the test changes what
  // the chooser is told without setting the hook again.
  qvcommon::testing::set_directory_hook([&](const qvcommon::testing::DirectoryRequest& r) {
    seen = r;
    return answer;
  });
  // The settings page passes the current text in the result buffer itself.
  char dir[260] = "C:\\CACHE";
  ASSERT_NE(QVCHOOSEDIRECTORY(nullptr, dir, dir, sizeof dir, 0), 0);
  // The answer was "c:\\cache\\news\\": the drive letter is raised and the last backslash dropped,
  // while the case of the folder names stays.
  EXPECT_STREQ(dir, "C:\\cache\\news");
  // Start folder and result share one buffer, so the chooser has to read the start text before it
  // clears or writes the result. This check fails if that order is swapped.
  EXPECT_EQ(seen.start_dir, "C:\\CACHE");
  EXPECT_EQ(seen.mode, 0);
  // A missing directory is chosen only when the mode allows creating it.
  answer = "C:\\EXPORT\\NEW";
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, nullptr, dir, sizeof dir, 0), 0);
  EXPECT_STREQ(dir, "");
  // The refused choice must not leave a folder behind, or the call with the create bit below would
  // prove nothing.
  EXPECT_FALSE(is_dir("C:\\EXPORT\\NEW"));
  ASSERT_NE(QVCHOOSEDIRECTORY(nullptr, nullptr, dir, sizeof dir, QVCOMMON_DIR_ALLOWCREATE), 0);
  EXPECT_STREQ(dir, "C:\\EXPORT\\NEW");
  EXPECT_TRUE(is_dir("C:\\EXPORT\\NEW"));
  // Cancel, and a path longer than the 80-byte buffer: 0 and an empty buffer, never a cut path.
  answer = std::nullopt;
  std::strcpy(dir, "junk");
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, nullptr, dir, sizeof dir, 2), 0);
  EXPECT_STREQ(dir, "");
  // The path has 3 + 40 + 1 + 40 = 84 characters, which is too long for 80 bytes even before the
  // terminator.
  std::string deep = "C:\\" + std::string(40, 'A') + "\\" + std::string(40, 'B');
  answer = deep;
  char small[80] = "junk";
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, nullptr, small, sizeof small, 2), 0);
  EXPECT_STREQ(small, "");
}

TEST_F(QvcommonTest, AssertionReportNamesTheSourceAndLine) {
  // Capture has to be on before the reports are made, and the text is copied out before it is
  // switched off again.
  platform::testing::capture_debug_output(true);
  platform::testing::clear_debug_output();
  QVASSERTREPORT("face.cpp", 42);
  // A null source name must still produce a report with its line number.
  QVASSERTREPORT(nullptr, 7);
  std::string out = platform::testing::debug_output();
  platform::testing::capture_debug_output(false);
  EXPECT_NE(out.find("Assertion failed: face.cpp, line 42"), std::string::npos);
  EXPECT_NE(out.find("line 7"), std::string::npos);
}

TEST_F(QvcommonTest, IncludeFilesAreFoundOnlyInTheInstallationsFolders) {
  std::filesystem::create_directories(root_.host("c/qvsuite/include"));
  std::filesystem::create_directories(root_.host("c/qvsuite/scripts"));
  std::ofstream(root_.host("c/qvsuite/include/qvhost.inc")) << "Declare";
  std::ofstream(root_.host("c/qvsuite/scripts/qvscripthost.gbl")) << "Global";
  // This file lies in the installation folder itself, beside include and scripts. It exists, so
  // the refusals below come from the lookup's rules and not from a missing file.
  std::ofstream(root_.host("c/qvsuite/secret.inc")) << "x";
  // The buffer carries the name in and the full path out, so it needs the full
  // QVCOMMON_INCLUDE_BUFFER size however short the name is.
  char buf[QVCOMMON_INCLUDE_BUFFER] = "QVHOST.INC";
  ASSERT_NE(QVFINDINCLUDEFILE(buf, 1), 0);
  // The search ignores case, and the path that comes back spells the names as they are on disk.
  EXPECT_STREQ(buf, "C:\\qvsuite\\include\\qvhost.inc");
  std::strcpy(buf, "qvscripthost.gbl");
  ASSERT_NE(QVFINDINCLUDEFILE(buf, 1), 0);
  EXPECT_STREQ(buf, "C:\\qvsuite\\scripts\\qvscripthost.gbl");
  // The list holds a file that doesn't exist, a climb out of the folder, a full path to an
  // existing file, an empty name and a wildcard.
  for (const char* name : {"qvsched.inc", "..\\secret.inc", "C:\\QVSUITE\\secret.inc", "", "*.inc"}) {
    SCOPED_TRACE(name);
    std::strcpy(buf, name);
    EXPECT_EQ(QVFINDINCLUDEFILE(buf, 1), 0);
    // A failed lookup leaves the caller's name in place, unlike the directory chooser, which
    // empties its buffer.
    EXPECT_STREQ(buf, name);
  }
  EXPECT_EQ(QVFINDINCLUDEFILE(nullptr, 1), 0);
}

TEST_F(QvcommonTest, DecimalTextBecomesANumberOnlyWhenItIsOne) {
  struct Case {
    const char* text;
    bool ok;
    LONG value;
  };
  // Spaces around the number and one sign are accepted, but trailing letters, a lone sign and a
  // second number are not. Both ends of the 32-bit range pass, and 2147483648, one above the top,
  // must fail instead of wrapping to a negative value.
  const Case cases[] = {{"0", true, 0},          {"42", true, 42},          {" -17 ", true, -17},
                        {"+8", true, 8},         {"2147483647", true, INT32_MAX}, {"-2147483648", true, INT32_MIN},
                        {"2147483648", false, 0}, {"", false, 0},          {"12abc", false, 0},
                        {"abc", false, 0},       {"-", false, 0},          {"1 2", false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // The value 555 appears in no case, so finding it afterwards proves that a refused text leaves
    // the result untouched.
    LONG value = 555;
    EXPECT_EQ(QVTEXTTONUMBER(c.text, &value) != 0, c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 555);
  }
  LONG value;
  EXPECT_EQ(QVTEXTTONUMBER(nullptr, &value), 0);
  EXPECT_EQ(QVTEXTTONUMBER("1", nullptr), 0);
}

TEST_F(QvcommonTest, PoolHandsOutZeroFilledBlocksAndDestroyFreesThemAll) {
  // The counters cover the whole process, so the checks compare against these starting values and
  // not against zero.
  size_t blocks_before = qvcommon::block_count(), pools_before = qvcommon::pool_count();
  HANDLE pool = nullptr;
  ASSERT_NE(QVPOOLCREATE(&pool, 32000), 0);
  ASSERT_NE(pool, nullptr);
  HANDLE a = QVPOOLALLOC(pool, GHND, 64);
  HANDLE b = QVPOOLALLOC(pool, GHND, 100000);  // beyond the size hint: pools grow
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  auto* p = static_cast<unsigned char*>(QVPOOLLOCK(a));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0);
  // Writing all 64 bytes checks that the whole block is usable, not just readable.
  std::memset(p, 0xAB, 64);
  EXPECT_EQ(QVPOOLLOCK(a), p);  // blocks never move
  // Two locks are held at this point. The first unlock leaves one and returns true; the second
  // brings the count to zero and returns false, as GlobalUnlock does.
  EXPECT_TRUE(QVPOOLUNLOCK(a));
  EXPECT_FALSE(QVPOOLUNLOCK(a));
  EXPECT_FALSE(QVPOOLUNLOCK(a));  // not locked any more
  EXPECT_TRUE(QVPOOLFREE(a));
  EXPECT_FALSE(QVPOOLFREE(a));
  EXPECT_EQ(QVPOOLLOCK(a), nullptr);
  // Block a is gone and b is still there, hence one more than at the start.
  EXPECT_EQ(qvcommon::block_count(), blocks_before + 1);
  QVPOOLDESTROY(pool);
  EXPECT_EQ(qvcommon::block_count(), blocks_before);
  EXPECT_EQ(qvcommon::pool_count(), pools_before);
  // The handles of a destroyed pool and its blocks must be recognised as stale and answered with
  // null.
  EXPECT_EQ(QVPOOLLOCK(b), nullptr);
  EXPECT_EQ(QVPOOLALLOC(pool, GHND, 8), nullptr);
  QVPOOLDESTROY(pool);  // twice: nothing
}

TEST_F(QvcommonTest, PoolRefusesBadArguments) {
  EXPECT_EQ(QVPOOLCREATE(nullptr, 32000), 0);
  HANDLE pool = nullptr;
  ASSERT_NE(QVPOOLCREATE(&pool, 32000), 0);
  EXPECT_EQ(QVPOOLALLOC(pool, 0, 0), nullptr);
  EXPECT_EQ(QVPOOLALLOC(pool, 0, QVCOMMON_POOL_MAXBLOCK + 1), nullptr);
  // A made-up handle has to be refused by looking it up, because reading memory at that address
  // could crash.
  EXPECT_EQ(QVPOOLALLOC(reinterpret_cast<HANDLE>(0x12345), 0, 8), nullptr);
  EXPECT_EQ(QVPOOLLOCK(nullptr), nullptr);
  EXPECT_FALSE(QVPOOLFREE(pool));  // a pool is no block
  HANDLE block = QVPOOLALLOC(pool, 0, 8);
  QVPOOLDESTROY(block);  // a block is no pool
  // Locking the block still works, which shows that the QVPOOLDESTROY call on the wrong kind of
  // handle did nothing.
  EXPECT_NE(QVPOOLLOCK(block), nullptr);
  QVPOOLDESTROY(pool);
}

// A window procedure is a plain function and can't capture a test's locals, so the count has to
// live at namespace scope.
int g_pause_messages = 0;
LRESULT pause_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (msg == WM_USER + 7) {
    ++g_pause_messages;
    return 0;
  }
  return DefWindowProc(hwnd, msg, wparam, lparam);
}

TEST_F(QvcommonTest, PauseDispatchesWaitingMessagesAndKeepsAQuit) {
  WNDCLASS wc{};
  wc.lpfnWndProc = pause_proc;
  wc.lpszClassName = "QvcommonPauseTest";
  ASSERT_TRUE(RegisterClass(&wc));
  // The class must be registered before this call, and at the end the window is destroyed before
  // its class is unregistered.
  HWND hwnd = CreateWindow("QvcommonPauseTest", "", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  // The desktop clock standing still does not hold the pause.
  platform::testing::set_manual_clock(true);
  g_pause_messages = 0;
  PostMessage(hwnd, WM_USER + 7, 0, 0);
  // The message is only posted, so it reaches pause_proc only if QVPAUSE itself takes it from the
  // queue and dispatches it.
  QVPAUSE(GetDesktopWindow(), 10, 0);
  EXPECT_EQ(g_pause_messages, 1);
  PostQuitMessage(3);
  QVPAUSE(GetDesktopWindow(), 10, 0);
  MSG msg;
  // A pause that swallowed WM_QUIT would keep the program's main loop from ending, so the message
  // must still be waiting with its exit code 3. Removing it here also keeps it from later tests.
  ASSERT_TRUE(PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  platform::testing::set_manual_clock(false);
  DestroyWindow(hwnd);
  UnregisterClass("QvcommonPauseTest", nullptr);
}

}  // namespace

namespace {

// Reads a list box through messages, as another program would. LB_GETTEXT takes no buffer size, so
// items must fit in 260 bytes with the terminator. If the count comes back as an error it is
// negative, and the result is empty.
std::vector<std::string> list_items(HWND dlg, int id) {
  std::vector<std::string> out;
  int n = static_cast<int>(SendDlgItemMessage(dlg, id, LB_GETCOUNT, 0, 0));
  for (int i = 0; i < n; ++i) {
    char item[260] = "";
    SendDlgItemMessage(dlg, id, LB_GETTEXT, i, reinterpret_cast<LPARAM>(item));
    out.push_back(item);
  }
  return out;
}

// Lets paths be compared without regard to case, since the folders are made in lower case and
// asked for in upper case. The cast matters because toupper is undefined for negative char values.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void type_into(HWND dlg, int id, const std::string& text) {
  SetFocus(GetDlgItem(dlg, id));
  // Selecting from 0 to -1 marks the whole text, so what is typed replaces the old content instead
  // of adding to it.
  SendDlgItemMessage(dlg, id, EM_SETSEL, 0, MAKELPARAM(0, -1));
  platform::testing::ui_type(text);
}

// These ids must match the controls of the chooser's dialog: the text showing the current folder,
// the edit field for a name and the list of sub-folders.
constexpr int kFolderShown = 201, kFolderName = 202, kFolderList = 203;

}  // namespace

// Without a testing hook, 717 runs its dialog: the start folder's sub-folders are listed, a
// double click opens one, OK chooses the folder shown; Cancel gives 0 and an empty buffer.
TEST_F(QvcommonTest, DirectoryDialogOpensAListedFolderAndChoosesIt) {
  std::filesystem::create_directories(root_.host("c/cache/news"));
  std::filesystem::create_directories(root_.host("c/cache/mail"));
  std::vector<std::string> first, inside;
  std::string shown;
  // The handler must be registered before the chooser is called, because that call returns only
  // when the dialog has closed. What the handler sees is kept in locals of the test and checked
  // afterwards.
  platform::testing::on_dialog("Choose Directory", [&](HWND dlg) {
    first = list_items(dlg, kFolderList);
    auto at = std::find(first.begin(), first.end(), "[news]");
    // ASSERT_NE leaves only this lambda when it fails, not the whole test.
    ASSERT_NE(at, first.end());
    SendDlgItemMessage(dlg, kFolderList, LB_SETCURSEL, static_cast<WPARAM>(at - first.begin()), 0);
    // LB_SETCURSEL sends no notification, so the double click is sent by hand: the control id goes
    // in wParam, and lParam holds the control's handle in its low word and the notification code
    // in its high word.
    SendMessage(dlg, WM_COMMAND, kFolderList,
                MAKELPARAM(reinterpret_cast<uintptr_t>(GetDlgItem(dlg, kFolderList)), LBN_DBLCLK));
    inside = list_items(dlg, kFolderList);
    char text[260] = "";
    GetDlgItemText(dlg, kFolderShown, text, sizeof text);
    shown = text;
    platform::testing::ui_click_control(dlg, IDOK);
  });
  char dir[260] = "C:\\CACHE";
  ASSERT_NE(QVCHOOSEDIRECTORY(nullptr, dir, dir, sizeof dir, 0), 0);
  EXPECT_EQ(upper(dir), "C:\\CACHE\\NEWS");
  EXPECT_NE(std::find(first.begin(), first.end(), "[mail]"), first.end());
  // Once inside news, its sibling must no longer be listed, which proves the list was filled again
  // for the opened folder.
  EXPECT_EQ(std::find(inside.begin(), inside.end(), "[mail]"), inside.end());
  EXPECT_EQ(upper(shown), "C:\\CACHE\\NEWS");

  platform::testing::on_dialog("Choose Directory",
                               [](HWND dlg) { platform::testing::ui_click_control(dlg, IDCANCEL); });
  std::strcpy(dir, "C:\\CACHE");
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, dir, dir, sizeof dir, 0), 0);
  EXPECT_STREQ(dir, "");
}

// A folder typed that is not there keeps the dialog up in mode 0; with the create bit it is
// made and chosen.
TEST_F(QvcommonTest, DirectoryDialogMakesATypedFolderOnlyWithTheCreateBit) {
  std::filesystem::create_directories(root_.host("c/export"));
  bool still_up = false;
  platform::testing::on_dialog("Choose Directory", [&](HWND dlg) {
    type_into(dlg, kFolderName, "fresh");
    platform::testing::ui_click_control(dlg, IDOK);
    // Checked between OK and Cancel: the refused OK must leave the window there and visible. The
    // Cancel that follows is what lets the chooser return.
    still_up = IsWindow(dlg) && IsWindowVisible(dlg);
    platform::testing::ui_click_control(dlg, IDCANCEL);
  });
  char dir[260] = "junk";
  EXPECT_EQ(QVCHOOSEDIRECTORY(nullptr, "C:\\EXPORT", dir, sizeof dir, 0), 0);
  EXPECT_TRUE(still_up);
  EXPECT_FALSE(is_dir("C:\\EXPORT\\FRESH"));

  // With the create bit the dialog has a different caption, so the handler is registered under
  // that one.
  platform::testing::on_dialog("Create Directory", [&](HWND dlg) {
    type_into(dlg, kFolderName, "fresh");
    platform::testing::ui_click_control(dlg, IDOK);
  });
  ASSERT_NE(QVCHOOSEDIRECTORY(nullptr, "C:\\EXPORT", dir, sizeof dir, QVCOMMON_DIR_ALLOWCREATE), 0);
  EXPECT_EQ(upper(dir), "C:\\EXPORT\\FRESH");
  EXPECT_TRUE(is_dir("C:\\EXPORT\\FRESH"));
}
