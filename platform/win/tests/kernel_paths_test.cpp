// The drive mapping: DOS and UNC names on the drive tree, current drive and directory.
#include <windows.h>
#include <platform/paths.h>
#include <platform/sched.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using platform::testing::TempDriveRoot;

class PathsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* d : {"c/Mail/Users", "c/WINDOWS", "c/tmp", "d", "unc/server/share/dir"})
      std::filesystem::create_directories(root_.host(d));
    std::ofstream(root_.host("c/Mail/Users/john.cfg")) << "x";
    std::ofstream(root_.host("unc/server/share/dir/x.txt")) << "x";
  }
  TempDriveRoot root_;
};

TEST_F(PathsTest, MapsDosAndUncNamesMatchingExistingComponentsWithoutCase) {
  ASSERT_TRUE(platform::set_current_directory("C:\\MAIL"));
  struct Case {
    const char* dos;
    const char* host;  // relative to the root; nullptr: not mappable
  } cases[] = {
      {"C:\\MAIL\\USERS\\JOHN.CFG", "c/Mail/Users/john.cfg"},
      {"c:/mail/users/New.Txt", "c/Mail/Users/New.Txt"},
      {"C:\\Mail\\..\\..\\..\\windows", "c/WINDOWS"},
      {"\\mail\\.\\users\\", "c/Mail/Users"},
      {"users\\john.cfg", "c/Mail/Users/john.cfg"},
      {"..\\WINDOWS\\WIN.INI", "c/WINDOWS/WIN.INI"},
      {"D:\\X\\Y", "d/X/Y"},
      {"d:rel", "d/rel"},
      {"C:", "c/Mail"},
      {"\\\\SERVER\\SHARE\\DIR\\X.TXT", "unc/server/share/dir/x.txt"},
      {"//server/share/../../x", "unc/server/share/x"},
      {"\\\\other\\vol\\f", "unc/other/vol/f"},
      {"/tmp/inside", "c/tmp/inside"},  // C: has a tmp folder, so this is a DOS name
      {"1:\\x", nullptr},
      {"\\\\server", nullptr},
      {"C:\\bad\x01name", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    std::string expected = c.host ? root_.host(c.host) : "";
    EXPECT_EQ(platform::dos_to_host(c.dos), expected) << c.dos;
  }
}

TEST_F(PathsTest, HostPathsOutsideTheTreePassUnchanged) {
  std::string tmp = std::filesystem::temp_directory_path().string();
  std::string etc = "/etc/hostname";
  EXPECT_EQ(platform::dos_to_host(etc.c_str()), etc);
  EXPECT_TRUE(platform::is_host_path("/etc/x"));
  EXPECT_FALSE(platform::is_host_path("/Mail/x"));
  EXPECT_FALSE(platform::is_host_path("\\\\server\\share"));
  // A test's host fixture file can be opened by its host name.
  EXPECT_EQ(platform::dos_to_host(root_.host("c/Mail").c_str()), root_.host("c/Mail"));
}

TEST_F(PathsTest, FullNamesAndHostToDos) {
  ASSERT_TRUE(platform::set_current_directory("c:\\mail\\users"));
  EXPECT_EQ(platform::current_directory(2), "\\Mail\\Users");  // the case on disk
  EXPECT_EQ(platform::dos_full_name("a.txt"), "C:\\Mail\\Users\\a.txt");
  EXPECT_EQ(platform::dos_full_name("..\\..\\..\\b.txt"), "C:\\b.txt");
  EXPECT_EQ(platform::dos_full_name("d:x"), "D:\\x");
  EXPECT_EQ(platform::dos_full_name("//srv/vol/a/../b"), "\\\\srv\\vol\\b");
  EXPECT_EQ(platform::host_to_dos(root_.host("c/Mail/Users/john.cfg")), "C:\\Mail\\Users\\john.cfg");
  EXPECT_EQ(platform::host_to_dos(root_.host("d")), "D:\\");
  EXPECT_EQ(platform::host_to_dos(root_.host("unc/server/share/dir")), "\\\\server\\share\\dir");
  EXPECT_EQ(platform::host_to_dos("/etc/passwd"), "");
}

TEST_F(PathsTest, CurrentDriveAndDirectoryBelongToEachTask) {
  ASSERT_TRUE(platform::set_current_directory("C:\\Mail"));
  ASSERT_TRUE(platform::set_current_drive(3));
  EXPECT_EQ(platform::current_drive(), 3);
  EXPECT_FALSE(platform::set_current_drive(7));  // no h folder
  EXPECT_FALSE(platform::set_current_directory("C:\\NoSuchDir"));
  EXPECT_EQ(platform::current_directory(2), "\\Mail");
  int other_drive = -1;
  std::string other_dir;
  bool done = false;
  platform::start_task(
      [&] {
        other_drive = platform::current_drive();
        other_dir = platform::current_directory(2);
        platform::set_current_directory("C:\\WINDOWS");
        done = true;
      },
      nullptr, "paths");
  while (!done) platform::task_yield();
  EXPECT_EQ(other_drive, 2);  // a new task starts on C:\ .
  EXPECT_EQ(other_dir, "\\");
  EXPECT_EQ(platform::current_directory(2), "\\Mail");  // untouched by the other task
  char buf[64];
  ASSERT_NE(_getdcwd(3, buf, sizeof buf), nullptr);  // C: is drive 3 for the run time
  EXPECT_STREQ(buf, "C:\\Mail");
  ASSERT_EQ(_chdrive(3), 0);
  EXPECT_EQ(_getdrive(), 3);
  ASSERT_NE(_getcwd(buf, sizeof buf), nullptr);
  EXPECT_STREQ(buf, "C:\\Mail");
  EXPECT_EQ(_getcwd(buf, 4), nullptr);  // does not fit
}

TEST_F(PathsTest, NewRootStartsAgainOnCDrive) {
  ASSERT_TRUE(platform::set_current_directory("C:\\Mail"));
  TempDriveRoot other;
  EXPECT_EQ(platform::current_drive(), 2);
  EXPECT_EQ(platform::current_directory(2), "\\");
}

// Each thread keeps the root it looked up: a root switched on another thread, and the switch
// back to QV_ROOT's, are still seen at the next lookup, in names mapped as in the root itself.
// The reader is a task on a thread of its own, and the two take turns at yield points: a lookup
// makes its thread a task of the desktop, which runs only while it holds the baton.
TEST_F(PathsTest, RootSwitchedOnOneThreadIsSeenOnAnother) {
  platform::current_task();
  int step = 0;  // 0 reader's turn, 1 writer's turn ...
  bool done = false;
  std::vector<std::string> seen;
  auto turn = [&](int mine) {
    while (step != mine) platform::task_yield();
  };
  platform::start_task(
      [&] {
        for (int mine : {0, 2, 4}) {
          turn(mine);
          seen.push_back(platform::drive_root() + "|" + platform::dos_to_host("C:\\X.TXT"));
          ++step;
        }
        done = true;
      },
      nullptr, "reader");
  turn(1);
  std::string first = platform::drive_root();
  std::unique_ptr<TempDriveRoot> other = std::make_unique<TempDriveRoot>();
  ++step;
  turn(3);
  const std::string second = other->path();
  other.reset();  // back to QV_ROOT's root
  const std::string third = platform::drive_root();
  ++step;
  turn(5);
  while (!done) platform::task_yield();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], first + "|" + first + "/c/X.TXT");
  EXPECT_EQ(seen[1], second + "|" + second + "/c/X.TXT");
  EXPECT_NE(third, second);
  EXPECT_EQ(seen[2], third + "|" + third + "/c/X.TXT");
  platform::testing::set_drive_root(root_.path());  // the fixture's root for its own end
}

TEST(DosWildcards, MatchesEightThreeAndLongNames) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},          {"*.*", "a.b.c", true},
      {"*", "file.txt", true},          {"*.TXT", "notes.txt", true},
      {"*.txt", "notes.txt.bak", false}, {"FILE.*", "FILE", true},
      {"file.*", "file.c", true},       {"*.", "noext", true},
      {"*.", "has.ext", false},         {"?.c", "a.c", true},
      {"?.c", "ab.c", false},           {"FILE????.TXT", "FILE1.TXT", true},
      {"a?c", "abc", true},             {"a?c", "ac", false},
      {"Long*Name*.cfg", "LongFileName2.CFG", true},
      {"~QV*.TMP", "~QVU1A2B.TMP", true}, {"x*", "y", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::dos_wildcard_match(c.pattern, c.name), c.match) << c.pattern << " vs " << c.name;
}

}  // namespace
