// Support sessions: opening (owner check, support.sup check, work directories, the owner
// codes), the report file list exports and atoms, resume of an unfinished session, ending.
#include "supp_internal.h"
#include "supp_test_fixture.h"

#include <platform/testing.h>

#include <algorithm>
#include <cstring>

using suppt::owner_codes;
using suppt::SupportTest;

namespace {
// Fixture for whole sessions. A test opens one on the owner window of the base fixture, checks it
// through the exported functions or through the Session that FindSession gives, and ends it itself
// with QVSUPPUNREGISTER, because this class adds no teardown.
class SessionTest : public SupportTest {
 protected:
  // The handle and the code belong together: the tests expect a window with code 0, or 11 for a
  // resumed session, and a null handle with 3, 7 or 8.
  HWND open(DWORD flags, DWORD* code, const char* app = "Mail") {
    return QVSUPPREGISTER(GetModuleHandle(nullptr), owner_, app, nullptr, flags, code);
  }
  // Reading the atom also deletes it, so each call needs a fresh one from QVSUPPGETFILELIST. The
  // session must be open: for a closed one that function returns 7, which would be taken for an
  // atom here. The buffer is larger than the 255 characters an atom can hold.
  std::string list_text(HWND session) {
    DWORD atom = QVSUPPGETFILELIST(session);
    if (atom == 0) return std::string();
    char buf[300];
    QVSUPPSTRFROMPTR(atom, buf, sizeof buf);
    return buf;
  }
};
}  // namespace

TEST_F(SessionTest, RefusesANonWindowOwnerAndMakesNoWorkDirectory) {
  write_sup(suppt::kBasicSup);
  // The start value 99 is none of the expected codes, so the check below also proves that the call
  // wrote its result.
  DWORD code = 99;
  EXPECT_EQ(QVSUPPREGISTER(nullptr, reinterpret_cast<HWND>(0x7777), "Mail", nullptr, 0, &code), nullptr);
  EXPECT_EQ(code, 7u);
  EXPECT_TRUE(work_dirs().empty());
  EXPECT_TRUE(platform::testing::message_boxes().empty());
}

// The program's own section is taken when its IncludeProblemTypes has a value, otherwise DefApp
// under the same condition. An empty value counts like a missing one. The stored section name is
// spelled as the caller gave it, so "MAIL" stays "MAIL" although the file says [mail].
TEST_F(SessionTest, SupportFileDecidesTheSectionOrRefusesWithCode8) {
  struct Case {
    const char* sup;  // nullptr: no support.sup
    const char* app;
    const char* section;  // nullptr: refused
  } cases[] = {
      {nullptr, "Mail", nullptr},
      {"[Mail]\r\nIncludeProblemTypes=t\r\n", "Mail", "Mail"},
      {"[mail]\r\nincludeproblemtypes=t\r\n", "MAIL", "MAIL"},
      {"[Mail]\r\nIncludeFileGroups=g\r\n[DefApp]\r\nIncludeProblemTypes=t\r\n", "Mail", "DefApp"},
      {"[Mail]\r\nIncludeProblemTypes=\r\n[DefApp]\r\nIncludeProblemTypes=t\r\n", "Mail", "DefApp"},
      {"[Mail]\r\nIncludeProblemTypes=\r\n", "Mail", nullptr},
      {"[Global]\r\nEmailVBA=x\r\n", "News", nullptr},
  };
  // An installation that lost its support.sup (not a fresh one, which gets the shipped files).
  write("c/QVSUITE/setup.inf", "[X]\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sup ? c.sup : "(none)");
    // Each case starts without the file of the case before; otherwise the case with no support.sup
    // would find an old one.
    std::filesystem::remove(root_.host("c/QVSUITE/support.sup"));
    if (c.sup) write_sup(c.sup);
    // The recorded boxes add up over the loop, and each refusal has to show exactly one.
    platform::testing::clear_message_boxes();
    DWORD code = 99;
    HWND s = open(0, &code, c.app);
    if (!c.section) {
      EXPECT_EQ(s, nullptr);
      EXPECT_EQ(code, 8u);
      auto boxes = platform::testing::message_boxes();
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].text, "Bad or missing .SUP file:\nC:\\QVSUITE\\support.sup");
      EXPECT_TRUE(work_dirs().empty());
    } else {
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(code, 0u);
      ASSERT_NE(qvsupp::FindSession(s), nullptr);
      EXPECT_EQ(qvsupp::FindSession(s)->section, c.section);
      // Ending the session here removes its work directory, which the next refused case relies on
      // when it expects none.
      EXPECT_EQ(QVSUPPUNREGISTER(s), 1);
    }
  }
}

TEST_F(SessionTest, SessionWindowIsAHiddenDisabledChildWithItsSortedList) {
  write_sup(suppt::kBasicSup);
  DWORD code = 99;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(code, 0u);
  char title[64] = "";
  GetWindowText(s, title, sizeof title);
  EXPECT_STREQ(title, "Support DLL");
  EXPECT_EQ(GetParent(s), owner_);
  EXPECT_FALSE(IsWindowVisible(s));
  EXPECT_FALSE(IsWindowEnabled(s));
  EXPECT_EQ(GetDlgCtrlID(s), 0);
  HWND list = GetDlgItem(s, QVSUPP_LIST_ID);
  ASSERT_NE(list, nullptr);
  // The sort style gives the exported file list its alphabetical order, and multiple selection
  // lets a resumed session have all its files selected at once.
  EXPECT_TRUE(GetWindowLong(list, GWL_STYLE) & LBS_SORT);
  EXPECT_TRUE(GetWindowLong(list, GWL_STYLE) & LBS_MULTIPLESEL);
  // The path is kept with its closing backslash, and numbering starts at 0.
  EXPECT_EQ(qvsupp::FindSession(s)->work_dir, "C:\\QVUSER\\supp_0.tmp\\");
  EXPECT_TRUE(exists("c/QVUSER/supp_0.tmp"));
  EXPECT_EQ(QVSUPPUNREGISTER(s), 1);
  EXPECT_FALSE(IsWindow(s));
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(SessionTest, OwnerHearsCodes8And9OnlyWithFlag2) {
  write_sup(suppt::kBasicSup);
  DWORD code = 0;
  // This session lacks the notify flag and sends nothing, so the two codes counted further down
  // belong to the second session alone.
  HWND quiet = open(QVSUPP_FLAG_HIGHLEVEL, &code);
  ASSERT_NE(quiet, nullptr);
  EXPECT_TRUE(owner_codes().empty());
  HWND loud = open(QVSUPP_FLAG_NOTIFY, &code);
  ASSERT_NE(loud, nullptr);
  ASSERT_EQ(owner_codes().size(), 2u);
  // Code 8 comes first and carries the library's instance; code 9 follows with the session window,
  // the same handle that QVSUPPREGISTER returns.
  EXPECT_EQ(owner_codes()[0].first, 8u);
  EXPECT_EQ(owner_codes()[0].second, reinterpret_cast<LPARAM>(qvsupp::Instance()));
  EXPECT_EQ(owner_codes()[1].first, 9u);
  EXPECT_EQ(owner_codes()[1].second, reinterpret_cast<LPARAM>(loud));
  // Two sessions at once, each with its own directory.
  EXPECT_NE(qvsupp::FindSession(quiet)->work_dir, qvsupp::FindSession(loud)->work_dir);
  QVSUPPUNREGISTER(quiet);
  QVSUPPUNREGISTER(loud);
}

TEST_F(SessionTest, WorkDirectoryTakesTheNextFreeNumberAndRefusesWhenAllAreTaken) {
  write_sup(suppt::kBasicSup);
  std::filesystem::create_directories(root_.host("c/QVUSER/supp_0.tmp"));
  // A plain file blocks its number just as a directory does. With 0 and 1 taken, the session gets
  // 2.
  write("c/QVUSER/supp_1.tmp", "a file, not a directory");
  DWORD code = 99;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(qvsupp::FindSession(s)->work_dir, "C:\\QVUSER\\supp_2.tmp\\");
  QVSUPPUNREGISTER(s);
  // The loop begins at 2 because ending the session has just removed supp_2.tmp, while 0 and 1 are
  // still there. Now 0 to 998 are all in use, and opening gives up with code 3 and no higher
  // number is tried.
  for (int n = 2; n <= 998; ++n)
    std::filesystem::create_directories(root_.host("c/QVUSER/supp_" + std::to_string(n) + ".tmp"));
  EXPECT_EQ(open(0, &code), nullptr);
  EXPECT_EQ(code, 3u);
}

TEST_F(SessionTest, FileListAddsExistingFilesRemovesByNameAndJoinsWithLineFeeds) {
  write_sup(suppt::kBasicSup);
  write("c/data/b.txt", "b");
  write("c/data/a.txt", "a");
  DWORD code = 0;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(QVSUPPGETFILELIST(s), 0u);  // empty list
  // Adding and deleting return 0 when done and 1 when there is no such file or list entry.
  EXPECT_EQ(QVSUPPADDFILE(s, "C:\\DATA\\MISSING.TXT"), 1u);
  EXPECT_EQ(QVSUPPADDFILE(s, "C:\\DATA\\B.TXT"), 0u);
  EXPECT_EQ(QVSUPPADDFILE(s, "C:\\DATA\\A.TXT"), 0u);
  // B was added first, yet A comes first in the sorted list. Names keep the spelling the caller
  // gave, and every one ends in a line feed, the last included.
  EXPECT_EQ(list_text(s), "C:\\DATA\\A.TXT\nC:\\DATA\\B.TXT\n");
  // An entry is found without regard to case. A name that is not in the list gives 1 and leaves
  // the other entries alone.
  EXPECT_EQ(QVSUPPDELFILE(s, "c:\\data\\a.txt"), 0u);
  EXPECT_EQ(QVSUPPDELFILE(s, "C:\\DATA\\A"), 1u);
  EXPECT_EQ(list_text(s), "C:\\DATA\\B.TXT\n");
  // A comment is accepted with 0 but does not become part of the file list.
  EXPECT_EQ(QVSUPPADDCOMMENT(s, "ignored"), 0u);
  EXPECT_EQ(list_text(s), "C:\\DATA\\B.TXT\n");
  // More than 255 characters do not fit an atom.
  std::string longname = "c/data/" + std::string(120, 'x') + ".txt";
  write(longname, "x");
  // This name has 8 + 120 + 4 = 132 characters, 133 with its line feed, and the line for B.TXT has
  // 14. Once in the list it makes 147, which fits an atom; twice makes 280, above 255, and the
  // export returns 0 as it does for an empty list.
  std::string dos = "C:\\DATA\\" + std::string(120, 'X') + ".TXT";
  EXPECT_EQ(QVSUPPADDFILE(s, dos.c_str()), 0u);
  EXPECT_NE(QVSUPPGETFILELIST(s), 0u) << "two names still fit";
  EXPECT_EQ(QVSUPPADDFILE(s, dos.c_str()), 0u);  // a second entry of the same name
  EXPECT_EQ(QVSUPPGETFILELIST(s), 0u);
  QVSUPPUNREGISTER(s);
}

TEST_F(SessionTest, ClosedOrUnknownHandlesGive7AndChangeNothing) {
  write_sup(suppt::kBasicSup);
  DWORD code = 0;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(QVSUPPUNREGISTER(s), 1);
  // Three kinds of wrong handle: a session already ended, a living window that is no session, and
  // null. QVSUPPUNREGISTER answers 0 for them, where the other calls answer 7.
  for (HWND h : {s, owner_, static_cast<HWND>(nullptr)}) {
    EXPECT_EQ(QVSUPPUNREGISTER(h), 0);
    EXPECT_EQ(QVSUPPADDFILE(h, "C:\\QVSUITE\\support.sup"), 7u);
    EXPECT_EQ(QVSUPPDELFILE(h, "x"), 7u);
    // This function otherwise returns an atom or 0, so a caller has to tell the 7 apart from a
    // list.
    EXPECT_EQ(QVSUPPGETFILELIST(h), 7u);
    EXPECT_EQ(QVSUPPLOGCLOSED(h, 0), 7u);
    EXPECT_EQ(QVSUPPHLEND(h), 7u);
  }
  EXPECT_TRUE(platform::testing::message_boxes().empty());
  // The owner was passed as if it were a session; ending must not destroy a window that is not
  // one.
  EXPECT_TRUE(IsWindow(owner_));
}

TEST_F(SessionTest, AtomsCarryTextAndAreDeletedEvenWhenTheBufferIsShort) {
  DWORD atom = QVSUPPSTRTOPTR("C:\\QVUSER\\supp_0.tmp\\support.log");
  ASSERT_NE(LOWORD(atom), 0);
  // The atom fits the low word, so the high word of the result has to be zero.
  EXPECT_EQ(HIWORD(atom), 0);
  char small[8];
  // Eight bytes hold seven characters and the closing zero; the return value counts the characters
  // only.
  EXPECT_EQ(QVSUPPSTRFROMPTR(atom, small, sizeof small), 7);
  EXPECT_STREQ(small, "C:\\QVUS");
  char again[64] = "unchanged";
  // The first read deleted the atom although it could deliver only part of the text. A second read
  // gives 0 and empties the buffer, so a caller cannot try again with a larger one.
  EXPECT_EQ(QVSUPPSTRFROMPTR(atom, again, sizeof again), 0);
  EXPECT_STREQ(again, "");
  // One character more than a string atom can hold gives 0.
  EXPECT_EQ(QVSUPPSTRTOPTR(std::string(256, 'a').c_str()), 0u);
}

TEST_F(SessionTest, EndingDeletesTheWorkDirectoryWithReadOnlyFiles) {
  write_sup(suppt::kBasicSup);
  DWORD code = 0;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  write("c/QVUSER/supp_0.tmp/problem.dat", "p");
  write("c/QVUSER/supp_0.tmp/locked.txt", "r");
  // Write permission is taken away, so the removal has to cope with a read-only file beside an
  // ordinary one.
  std::filesystem::permissions(root_.host("c/QVUSER/supp_0.tmp/locked.txt"), std::filesystem::perms::owner_read);
  EXPECT_EQ(QVSUPPUNREGISTER(s), 1);
  EXPECT_FALSE(exists("c/QVUSER/supp_0.tmp"));
}

TEST_F(SessionTest, BootDrivesAreTheDrivesWithConfigSys) {
  write_sup(suppt::kBasicSup);
  struct Case {
    std::vector<std::string> with_config;
    // With no config.sys on any drive, C is assumed. The letters come in drive order and are the
    // ones that %boot% entries walk through.
    const char* drives;
  } cases[] = {{{}, "C"}, {{"c"}, "C"}, {{"c", "d"}, "CD"}, {{"d"}, "D"}};
  for (const Case& c : cases) {
    std::filesystem::create_directories(root_.host("d"));
    // Files left by the case before would count as well: without this, the last case would still
    // find the one on C and give "CD" instead of "D".
    std::filesystem::remove(root_.host("c/config.sys"));
    std::filesystem::remove(root_.host("d/config.sys"));
    for (const std::string& d : c.with_config) write(d + "/config.sys", "FILES=30\r\n");
    DWORD code = 0;
    HWND s = open(0, &code);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(qvsupp::FindSession(s)->boot_drives, c.drives);
    QVSUPPUNREGISTER(s);
  }
}

namespace {
// Part of the question's text, by which the prepared answer finds its box; it has to match the
// program's wording letter for letter.
const char kResumeQuestion[] = "previous uncomplited session";
}

TEST_F(SessionTest, ResumeYesTakesUpTheOldDirectoryWithAllItsFiles) {
  write_sup(suppt::kBasicSup);
  write("c/QVUSER/supp_4.tmp/problem.dat", "old report");
  write("c/QVUSER/supp_4.tmp/snap_0.bmp", "BM");
  // The question is asked only when LastDir names a work directory under QVUSER, closing backslash
  // included, that holds a problem.dat.
  write("c/QVUSER/QVSUPP.CFG", "[History]\r\nLastDir=C:\\QVUSER\\supp_4.tmp\\\r\n");
  platform::testing::answer_message_box(kResumeQuestion, IDYES);
  DWORD code = 0;
  HWND s = open(QVSUPP_FLAG_NOTIFY, &code);
  ASSERT_NE(s, nullptr);
  // Code 11 comes with a valid handle and tells the caller that the session is a resumed one.
  EXPECT_EQ(code, 11u);
  auto boxes = platform::testing::message_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text,
            "The system detects that you have a previous uncomplited session\nPress  Yes to resume that session \n"
            "  No to start new one.");
  EXPECT_EQ(boxes[0].caption, "Submit Wizard");
  EXPECT_EQ(qvsupp::FindSession(s)->work_dir, "C:\\QVUSER\\supp_4.tmp\\");
  EXPECT_EQ(work_dirs(), std::vector<std::string>{"supp_4.tmp"});
  // Nothing was added by the test: resuming itself puts the files of the directory in the list,
  // and all of them are selected.
  EXPECT_EQ(list_text(s), "C:\\QVUSER\\supp_4.tmp\\problem.dat\nC:\\QVUSER\\supp_4.tmp\\snap_0.bmp\n");
  HWND list = GetDlgItem(s, QVSUPP_LIST_ID);
  EXPECT_EQ(SendMessage(list, LB_GETSELCOUNT, 0, 0), 2);
  EXPECT_EQ(owner_codes().size(), 2u);
  // The entry is cleared as soon as the session is taken up, so the next opening does not ask
  // about it again.
  EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "");
  QVSUPPUNREGISTER(s);
  // A resumed directory is deleted at the end like a new one.
  EXPECT_TRUE(work_dirs().empty());
}

TEST_F(SessionTest, ResumeNoDeletesTheOldDirectoryAndKeepsTheNewOne) {
  write_sup(suppt::kBasicSup);
  write("c/QVUSER/supp_0.tmp/problem.dat", "old report");
  write("c/QVUSER/QVSUPP.CFG", "[History]\r\nLastDir=C:\\QVUSER\\supp_0.tmp\\\r\n");
  platform::testing::answer_message_box(kResumeQuestion, IDNO);
  DWORD code = 99;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(platform::testing::message_boxes().size(), 1u);
  // The new directory gets number 1, not 0, because the old supp_0.tmp still exists when the
  // number is chosen; it is gone by the time the call returns.
  EXPECT_EQ(qvsupp::FindSession(s)->work_dir, "C:\\QVUSER\\supp_1.tmp\\");
  EXPECT_EQ(work_dirs(), std::vector<std::string>{"supp_1.tmp"});
  EXPECT_EQ(QVSUPPGETFILELIST(s), 0u);
  QVSUPPUNREGISTER(s);
}

TEST_F(SessionTest, LastDirThatIsNotOurWorkDirectoryIsClearedWithoutAQuestion) {
  write_sup(suppt::kBasicSup);
  write("c/data/problem.dat", "the user's own file");
  write("c/QVUSER/supp_7.tmp/keep.txt", "no problem.dat here");
  write("c/QVUSER/supp_8.tmp/problem.dat", "kept: LastDir does not name it exactly");
  // Two spellings of a directory outside QVUSER, a work directory without problem.dat, QVUSER
  // itself, a path that climbs out with "..", one that goes a level too deep, and the right name
  // under the wrong parent. Accepting one of them would matter, because a resumed directory is
  // deleted with its contents when the session ends.
  const char* last_dirs[] = {"C:\\DATA\\", "C:\\DATA", "C:\\QVUSER\\supp_7.tmp\\", "C:\\QVUSER\\",
                             "C:\\QVUSER\\supp_8.tmp\\..\\..\\DATA\\", "C:\\QVUSER\\supp_8.tmp\\sub\\",
                             "C:\\QVSUITE\\supp_8.tmp\\"};
  for (const char* last : last_dirs) {
    SCOPED_TRACE(last);
    write("c/QVUSER/QVSUPP.CFG", std::string("[History]\r\nLastDir=") + last + "\r\n");
    platform::testing::clear_message_boxes();
    DWORD code = 99;
    HWND s = open(0, &code);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(platform::testing::message_boxes().empty());
    EXPECT_EQ(qvsupp::ReadProfile("C:\\QVUSER\\QVSUPP.CFG", "History", "LastDir"), "");
    QVSUPPUNREGISTER(s);
    // Checked after each session has ended, since the end is when a directory wrongly taken up
    // would disappear.
    EXPECT_TRUE(exists("c/data/problem.dat"));
    EXPECT_TRUE(exists("c/QVUSER/supp_7.tmp/keep.txt"));
    EXPECT_TRUE(exists("c/QVUSER/supp_8.tmp/problem.dat"));
  }
}

TEST_F(SessionTest, MissingConfigFileIsCreatedAndRegistered) {
  write_sup(suppt::kBasicSup);
  DWORD code = 0;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(qvsupp::FindSession(s)->cfg_path, "C:\\QVUSER\\QVSUPP.CFG");
  EXPECT_TRUE(exists("c/QVUSER/QVSUPP.CFG"));
  QVSUPPUNREGISTER(s);
}

TEST_F(SessionTest, MenuItemIsGreyedInTheMenuBarOrSystemMenuAndEnabledAtTheEnd) {
  write_sup(suppt::kBasicSup);
  HMENU bar = CreateMenu();
  HMENU file = CreatePopupMenu();
  AppendMenu(file, MF_STRING, 40, "Open");
  HMENU help = CreatePopupMenu();
  AppendMenu(help, MF_STRING, 41, "Support Wizard");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), "File");
  AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), "Help");
  SetMenu(owner_, bar);
  // FALSE asks for the window's own copy of the system menu, which can be changed without touching
  // other windows.
  HMENU sys = GetSystemMenu(owner_, FALSE);
  HMENU sys_sub = CreatePopupMenu();
  // The same command 41 stands in the menu bar and in the system menu, so greying the wrong one
  // would show.
  AppendMenu(sys_sub, MF_STRING, 41, "Support Wizard");
  AppendMenu(sys, MF_POPUP, reinterpret_cast<UINT_PTR>(sys_sub), "Support");
  // The menu that has to change under these flags, and the one that must stay as it is.
  struct Case {
    DWORD flags;
    HMENU menu;
    HMENU other;
  } cases[] = {{0, help, sys_sub}, {QVSUPP_FLAG_SYSMENU, sys_sub, help}};
  for (const auto& c : cases) {
    DWORD code = 0;
    HWND s = QVSUPPREGISTER(nullptr, owner_, "Mail", nullptr, c.flags, &code);
    ASSERT_NE(s, nullptr);
    // The session remembers the item: QVSUPPUNREGISTER gets nothing but the session handle and
    // still enables 41 again.
    qvsupp::DisableOwnerMenuItem(qvsupp::FindSession(s), 41);
    EXPECT_TRUE(GetMenuState(c.menu, 41, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(c.other, 41, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(file, 40, MF_BYCOMMAND) & MF_GRAYED);
    QVSUPPUNREGISTER(s);
    EXPECT_FALSE(GetMenuState(c.menu, 41, MF_BYCOMMAND) & (MF_GRAYED | MF_DISABLED));
  }
}

TEST_F(SessionTest, FreshInstallationGetsTheShippedFilesAndTheStatementHost) {
  DWORD code = 99;
  HWND s = open(0, &code);
  ASSERT_NE(s, nullptr) << "the shipped support.sup serves every program through DefApp";
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(qvsupp::FindSession(s)->section, "DefApp");
  for (const char* name : {"support.sup", "setup.inf", "supmail.bas", "supftp.bas", "libqvscripthost.so"})
    EXPECT_TRUE(exists(std::string("c/QVSUITE/") + name)) << name;
  QVSUPPUNREGISTER(s);
  // An installation that chose its own files keeps them.
  write_sup(suppt::kBasicSup);
  // The support.sup now in place is the test's own. Opening must neither bring back the script
  // removed here nor write over that file.
  std::filesystem::remove(root_.host("c/QVSUITE/supmail.bas"));
  s = open(0, &code);
  ASSERT_NE(s, nullptr);
  EXPECT_FALSE(exists("c/QVSUITE/supmail.bas"));
  std::ifstream in(root_.host("c/QVSUITE/support.sup"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, suppt::kBasicSup);
  QVSUPPUNREGISTER(s);
}

TEST_F(SessionTest, NoShippedFileHoldsACredential) {
  for (const char* name : {"support.sup", "setup.inf", "supmail.bas", "supftp.bas"}) {
    std::ifstream in(std::string(QVSUPP_SHIPPED_DIR) + "/" + name);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that could not be read would pass both searches below, so an empty text has to fail
    // first.
    ASSERT_FALSE(text.empty()) << name;
    std::string lower = text;
    // Lowering the text lets the searches find every spelling. The cast is needed because tolower
    // is undefined for negative char values.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    EXPECT_EQ(lower.find("password="), std::string::npos) << name;
    EXPECT_EQ(lower.find("pwd="), std::string::npos) << name;
  }
}
