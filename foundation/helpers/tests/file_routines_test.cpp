// File routines on a temporary drive tree: existence (DOS and UNC names), size, delete, copy,
// open modes, reads and writes, seeking, locks, drives and directory searches.
#include "qvhelpers.h"

#include <platform/sched.h>
#include <platform/test_support.h>
#include <win/kernel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FileRoutines : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_.host("c/dir/sub"));
    // Drives count from 1 for A:, so 3 is C:. Setting drive and directory before each test keeps
    // one test's changes from reaching the next.
    _chdrive(3);
    _chdir("C:\\");
  }

  // Writes a host file under the drive root.
  void put(const std::string& rel, const std::string& content) {
    // An ofstream creates no directories, so a name such as unc/srv/vol/dir/onshare.txt needs its
    // parents made first.
    fs::create_directories(fs::path(root_.host(rel)).parent_path());
    // The unnamed stream closes at the end of this statement, so the content is in the file before
    // a routine looks at it. Binary mode keeps the bytes as given.
    std::ofstream(root_.host(rel), std::ios::binary) << content;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file, so a test
  // expecting "" has to learn from another check that the file exists.
  std::string get(const std::string& rel) {
    std::ifstream in(root_.host(rel), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::vector<std::string> listing(const std::string& rel) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(root_.host(rel))) names.push_back(e.path().filename().string());
    // The order of directory_iterator is unspecified; sorting lets a test compare with a fixed
    // list. Directories are listed too, so "sub" shows up in c/dir.
    std::sort(names.begin(), names.end());
    return names;
  }

  // gtest builds a new fixture object for each test, so root_ is not shared between tests.
  platform::testing::TempDriveRoot root_;
};

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char from 0x80 up can have, hence the
  // cast to unsigned char.
  for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(FileRoutines, FileExistsFindsNamesWithoutRegardToCaseAndReturnsTheFullName) {
  put("c/dir/Report.TXT", "x");
  // The buffer has QV_MAXPATH bytes although the name is short, because with flag 1 the routine
  // writes the full name back into it.
  char name[QV_MAXPATH] = "c:\\DIR\\report.txt";
  EXPECT_TRUE(QV_FILEEXISTS(name, 0));
  EXPECT_STREQ(name, "c:\\DIR\\report.txt");  // untouched without the flag
  EXPECT_TRUE(QV_FILEEXISTS(name, 1));
  // Compared in upper case, so the test does not fix which letter case the routine returns for a
  // file stored as Report.TXT.
  EXPECT_EQ(upper(name), "C:\\DIR\\REPORT.TXT");
  char relative[QV_MAXPATH] = "dir\\report.txt";
  EXPECT_TRUE(QV_FILEEXISTS(relative, 1));
  EXPECT_EQ(upper(relative), "C:\\DIR\\REPORT.TXT");
  char missing[QV_MAXPATH] = "C:\\dir\\nothing.txt";
  EXPECT_FALSE(QV_FILEEXISTS(missing, 0));
  EXPECT_FALSE(QV_FILEEXISTS(nullptr, 1));
  char empty[4] = "";
  EXPECT_FALSE(QV_FILEEXISTS(empty, 1));
}

TEST_F(FileRoutines, FileExistsTestsTheWholeUncName) {
  put("unc/srv/vol/dir/onshare.txt", "x");
  put("c/dir/local.txt", "x");  // dir\local.txt relative to C:\ exists
  char on_share[QV_MAXPATH] = "\\\\srv\\vol\\dir\\onshare.txt";
  EXPECT_TRUE(QV_FILEEXISTS(on_share, 0));
  // The share part is not dropped: this name is not C:\dir\local.txt.
  char not_on_share[QV_MAXPATH] = "\\\\srv\\vol\\dir\\local.txt";
  EXPECT_FALSE(QV_FILEEXISTS(not_on_share, 0));
  // The server part counts as well: the same share, directory and file name under another server
  // must not be found.
  char other_server[QV_MAXPATH] = "\\\\other\\vol\\dir\\onshare.txt";
  EXPECT_FALSE(QV_FILEEXISTS(other_server, 0));
}

TEST_F(FileRoutines, FileHeldOpenWithoutSharingStillExists) {
  put("c/dir/held.txt", "x");
  // Exclusive sharing denies further opens, so an existence test that worked by opening the file
  // would wrongly answer FALSE here.
  HFILE held = _lopen("C:\\dir\\held.txt", OF_READWRITE | OF_SHARE_EXCLUSIVE);
  ASSERT_NE(held, HFILE_ERROR);
  char name[QV_MAXPATH] = "C:\\dir\\held.txt";
  EXPECT_TRUE(QV_FILEEXISTS(name, 1));
  _lclose(held);
}

TEST_F(FileRoutines, OverlongNamesAreRefusedWithoutOverrun) {
  // The name is 403 characters long. The vector holds exactly those and the terminator, which is
  // pushed by hand because the string's range does not include it.
  std::string longname = "C:\\" + std::string(400, 'a');
  std::vector<char> buf(longname.begin(), longname.end());
  buf.push_back(0);
  EXPECT_FALSE(QV_FILEEXISTS(buf.data(), 1));
  // Flag 1 asks for the full name to be written back, yet a refused name must leave the buffer as
  // it was.
  EXPECT_EQ(std::string(buf.data()), longname);
  EXPECT_EQ(QV_SIZEOFFILE(buf.data()), -1);
  EXPECT_FALSE(QV_DELETEFILE(buf.data()));
  EXPECT_EQ(QV_OPENFILEWRITE(buf.data()), HFILE_ERROR);
  QV_FINDDATA record;
  // A search pattern has its own length check to pass: 203 characters, nearly all of them
  // wildcards, must be refused and not expanded.
  EXPECT_EQ(QV_FINDFIRST(("C:\\" + std::string(200, '*')).c_str(), 0, &record), -1);
}

TEST_F(FileRoutines, SizeDeleteAndWritable) {
  put("c/dir/data.bin", std::string(12345, 'd'));
  EXPECT_EQ(QV_SIZEOFFILE("C:\\DIR\\DATA.BIN"), 12345);
  EXPECT_EQ(QV_SIZEOFFILE("C:\\dir\\none.bin"), -1);
  EXPECT_TRUE(QV_ISWRITABLE("C:\\dir\\data.bin"));
  EXPECT_EQ(QV_SIZEOFFILE("C:\\dir\\data.bin"), 12345);  // the writable test changes nothing
  EXPECT_FALSE(QV_ISWRITABLE("C:\\dir\\none.bin"));
  EXPECT_TRUE(QV_DELETEFILE("c:\\dir\\DATA.bin"));
  EXPECT_FALSE(fs::exists(root_.host("c/dir/data.bin")));
  // The first delete removed the file, so a second one reports failure.
  EXPECT_FALSE(QV_DELETEFILE("C:\\dir\\data.bin"));
  EXPECT_FALSE(QV_DELETEFILE(nullptr));
}

TEST_F(FileRoutines, CopyReplacesTheDestinationAndLeavesNoTemporaryFile) {
  std::string content;
  // As 13 is odd, i * 13 runs through all 256 byte values, including zero, CR, LF and Ctrl-Z, so a
  // copy that translated text or stopped at a terminator would show. 100000 bytes also exceed what
  // a 16-bit count can hold.
  for (int i = 0; i < 100000; ++i) content.push_back(static_cast<char>(i * 13));
  put("c/dir/src.bin", content);
  put("c/dir/sub/dst.bin", std::string(300000, 'o'));  // longer: must be replaced whole
  EXPECT_TRUE(QV_COPYFILE("C:\\dir\\src.bin", "C:\\DIR\\SUB\\DST.BIN"));
  EXPECT_EQ(get("c/dir/sub/dst.bin"), content);
  // One check for two rules: a leftover temporary file would appear as a second entry, and the
  // existing file keeps its lower-case name although the copy named it in capitals.
  EXPECT_EQ(listing("c/dir/sub"), std::vector<std::string>{"dst.bin"});
  // A new destination, then a copy onto itself, which keeps the contents.
  EXPECT_TRUE(QV_COPYFILE("C:\\dir\\src.bin", "C:\\dir\\new.bin"));
  EXPECT_EQ(get("c/dir/new.bin"), content);
  EXPECT_TRUE(QV_COPYFILE("C:\\dir\\new.bin", "C:\\dir\\new.bin"));
  EXPECT_EQ(get("c/dir/new.bin"), content);
  put("c/dir/empty.bin", "");
  // With an empty source the first read gives 0 bytes; that is a finished copy, not a failed one,
  // and the destination must still be made.
  EXPECT_TRUE(QV_COPYFILE("C:\\dir\\empty.bin", "C:\\dir\\empty2.bin"));
  EXPECT_EQ(get("c/dir/empty2.bin"), "");
}

TEST_F(FileRoutines, FailedCopyLeavesTheDestinationAsItWas) {
  put("c/dir/keep.txt", "old contents");
  // The failures come at different stages: no source to open, no directory for the destination, no
  // source name, and then a source that fails only once reading starts.
  EXPECT_FALSE(QV_COPYFILE("C:\\dir\\missing.txt", "C:\\dir\\keep.txt"));
  EXPECT_FALSE(QV_COPYFILE("C:\\dir\\keep.txt", "C:\\nodir\\x.txt"));
  EXPECT_FALSE(QV_COPYFILE(nullptr, "C:\\dir\\keep.txt"));
  // A source that opens but cannot be read (the kernel refuses reads at offset 0 of this file).
  EXPECT_FALSE(QV_COPYFILE("/proc/self/mem", "C:\\dir\\keep.txt"));
  EXPECT_EQ(get("c/dir/keep.txt"), "old contents");
  // Checks that the failed copies removed any temporary file as well.
  EXPECT_EQ(listing("c/dir"), (std::vector<std::string>{"keep.txt", "sub"}));
}

TEST_F(FileRoutines, OpenModesReadWriteAndSeek) {
  put("c/dir/log.txt", "0123456789");
  HFILE h = QV_OPENFILEAPPEND("C:\\dir\\log.txt");
  ASSERT_NE(h, HFILE_ERROR);
  // Seek modes are 0 from the start, 1 from the current position and 2 from the end, so moving by
  // 0 in mode 1 just reports the position.
  EXPECT_EQ(QV_FILESEEK(h, 0, 1), 10);  // positioned at the end
  EXPECT_EQ(QV_WRITEFILE(h, "abc", 3), 3);
  EXPECT_EQ(QV_CLOSEFILE(h), 0);
  EXPECT_EQ(get("c/dir/log.txt"), "0123456789abc");

  // Append creates a missing file, and its end is then offset 0.
  h = QV_OPENFILEAPPEND("C:\\dir\\fresh.txt");
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(QV_FILESEEK(h, 0, 2), 0);
  QV_CLOSEFILE(h);
  EXPECT_TRUE(fs::exists(root_.host("c/dir/fresh.txt")));

  // Counts on both sides of 64 take the 16-bit and the 32-bit calls.
  std::string big(200000, 'b');
  // The letters repeat every 26 bytes, so data written or read at a shifted offset no longer
  // matches.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
  h = QV_OPENFILEWRITE("C:\\dir\\log.txt");  // truncates
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(QV_WRITEFILE(h, big.data(), 10), 10);
  EXPECT_EQ(QV_WRITEFILE(h, big.data() + 10, static_cast<LONG>(big.size() - 10)), static_cast<LONG>(big.size() - 10));
  // The handle from QV_OPENFILEWRITE can also read, so the same handle goes back to the start and
  // checks what it wrote.
  EXPECT_EQ(QV_FILESEEK(h, 0, 0), 0);
  std::string back(big.size(), '\0');
  EXPECT_EQ(QV_READFILE(h, back.data(), 63), 63);
  // The request is for 200000 bytes with the position at 63, so the call returns the 199937 that
  // are left, not an error.
  EXPECT_EQ(QV_READFILE(h, back.data() + 63, static_cast<LONG>(big.size())), static_cast<LONG>(big.size() - 63));
  EXPECT_EQ(back, big);
  EXPECT_EQ(QV_READFILE(h, back.data(), 100), 0);  // at the end
  // 200000 - 26 gives 199974; the next seek adds 5 from there and gives 199979, which is size -
  // 21.
  EXPECT_EQ(QV_FILESEEK(h, -26, 2), static_cast<LONG>(big.size() - 26));
  EXPECT_EQ(QV_FILESEEK(h, 5, 1), static_cast<LONG>(big.size() - 21));
  // 7 is none of the three seek modes.
  EXPECT_EQ(QV_FILESEEK(h, 0, 7), -1);
  EXPECT_EQ(QV_CLOSEFILE(h), 0);
  EXPECT_EQ(QV_CLOSEFILE(h), -1);

  HFILE r = QV_OPENFILEREAD("C:\\dir\\log.txt");
  ASSERT_NE(r, HFILE_ERROR);
  char ten[10];
  EXPECT_EQ(QV_READFILE(r, ten, 10), 10);
  // The array has no terminator, so the string is built with an explicit length.
  EXPECT_EQ(std::string(ten, 10), "abcdefghij");
  QV_CLOSEFILE(r);
  EXPECT_EQ(QV_OPENFILEREAD("C:\\dir\\none.txt"), HFILE_ERROR);
}

TEST_F(FileRoutines, BadHandlesGiveZeroOrMinusOne) {
  char buf[2000];
  const HFILE bad = 4242;
  // Reads and writes on a bad handle give 0, the same as a read at the end of a file, while seek,
  // close and lock give -1. The counts 10 and 1000 take both call widths.
  EXPECT_EQ(QV_READFILE(bad, buf, 10), 0);
  EXPECT_EQ(QV_READFILE(bad, buf, 1000), 0);
  EXPECT_EQ(QV_WRITEFILE(bad, buf, 10), 0);
  EXPECT_EQ(QV_WRITEFILE(bad, buf, 1000), 0);
  EXPECT_EQ(QV_READFILE(bad, nullptr, 10), 0);
  EXPECT_EQ(QV_FILESEEK(bad, 0, 0), -1);
  EXPECT_EQ(QV_CLOSEFILE(bad), -1);
  EXPECT_EQ(QV_FILELOCK(bad, QV_LOCK_ONCE, 10, 0, 0), -1);
}

TEST_F(FileRoutines, LocksConflictBetweenHandlesAndReportTheDosError) {
  put("c/dir/shared.dat", std::string(100, 's'));
  // Both opens must deny nothing, or the second would fail and the region locks would never be
  // compared.
  HFILE a = _lopen("C:\\dir\\shared.dat", OF_READWRITE | OF_SHARE_DENY_NONE);
  HFILE b = _lopen("C:\\dir\\shared.dat", OF_READWRITE | OF_SHARE_DENY_NONE);
  ASSERT_NE(a, HFILE_ERROR);
  ASSERT_NE(b, HFILE_ERROR);
  // The arguments after the mode are length, then offset: this locks bytes 20 to 29. The attempts
  // through b at 25 to 29 overlap it, while 40 to 49 does not.
  EXPECT_EQ(QV_FILELOCK(a, QV_LOCK_ONCE, 10, 20, 0), 0);
  EXPECT_EQ(QV_FILESEEK(a, 0, 1), 20);  // the lock moved the file pointer first
  EXPECT_EQ(QV_FILELOCK(b, QV_LOCK_ONCE, 5, 25, 0), -1);
  EXPECT_EQ(QV_GETLASTERROR(), DOSERR_LOCK_VIOLATION);
  // A retrying lock gives up after its tries without sleeping the desktop.
  EXPECT_EQ(QV_FILELOCK(b, QV_LOCK_RETRY, 5, 25, 0), -1);
  EXPECT_EQ(QV_GETLASTERROR(), DOSERR_LOCK_VIOLATION);
  EXPECT_EQ(QV_FILELOCK(b, QV_LOCK_ONCE, 10, 40, 0), 0);  // a region nobody holds
  // Unlocking uses the current position (mode 0 does not seek).
  QV_FILESEEK(a, 20, 0);
  // The offset 999 is ignored; the seek to 20 chose the region. That bytes 25 to 29 can then be
  // locked through b shows that the right one was released.
  EXPECT_EQ(QV_FILELOCK(a, QV_UNLOCK, 10, 999, 0), 0);
  EXPECT_EQ(QV_FILELOCK(b, QV_LOCK_ONCE, 5, 25, 0), 0);
  // 9 is no lock mode and is refused.
  EXPECT_EQ(QV_FILELOCK(a, 9, 5, 0, 0), -1);
  _lclose(a);
  _lclose(b);
}

TEST_F(FileRoutines, RetryingLockSucceedsWhenAnotherTaskReleasesTheRegion) {
  put("c/dir/turn.dat", std::string(100, 't'));
  HFILE a = _lopen("C:\\dir\\turn.dat", OF_READWRITE | OF_SHARE_DENY_NONE);
  HFILE b = _lopen("C:\\dir\\turn.dat", OF_READWRITE | OF_SHARE_DENY_NONE);
  ASSERT_EQ(QV_FILELOCK(a, QV_LOCK_ONCE, 10, 0, 0), 0);
  bool released = false;
  // The other task runs only when this one yields, which the retrying lock does between tries.
  platform::start_task(
      [&] {
        QV_FILESEEK(a, 0, 0);
        released = QV_FILELOCK(a, QV_UNLOCK, 10, 0, 0) == 0;
      },
      nullptr, "releaser");
  EXPECT_EQ(QV_FILELOCK(b, QV_LOCK_RETRY, 10, 0, 0), 0);
  // Shows that the lock was won because the other task released the region, not because the
  // conflict went unnoticed.
  EXPECT_TRUE(released);
  // The task holds references to a and released, so it has to end before the handles close and the
  // locals go.
  platform::testing::run_until_idle();
  _lclose(a);
  _lclose(b);
}

TEST_F(FileRoutines, CurrentDriveChangesOnlyToDrivesThatExist) {
  EXPECT_EQ(QV_GETDRIVE(), 3);
  EXPECT_FALSE(QV_SETDRIVE(26));  // no Z: on this tree
  // 0 and 99 lie outside the drive numbers 1 to 26.
  EXPECT_FALSE(QV_SETDRIVE(0));
  EXPECT_FALSE(QV_SETDRIVE(99));
  EXPECT_EQ(QV_GETDRIVE(), 3);
  // A drive exists once its host directory does, so making d brings D:, number 4, into being.
  fs::create_directories(root_.host("d"));
  EXPECT_TRUE(QV_SETDRIVE(4));
  EXPECT_EQ(QV_GETDRIVE(), 4);
  EXPECT_TRUE(QV_SETDRIVE(3));
}

// Collects names in a set, since the order of a search is not promised. A pattern that matches
// nothing gives an empty set, because any result but 0 ends the loop. The optional records keep
// each hit in full.
std::set<std::string> search_all(const char* pattern, LONG mask, std::vector<QV_FINDDATA>* records = nullptr) {
  std::set<std::string> names;
  QV_FINDDATA r;
  for (int rc = QV_FINDFIRST(pattern, mask, &r); rc == 0; rc = QV_FINDNEXT(&r)) {
    names.insert(r.name);
    if (records) records->push_back(r);
  }
  return names;
}

TEST_F(FileRoutines, SearchFindsFilesAndWithTheDirectoryBitDirectories) {
  put("c/dir/a.txt", "aaa");
  put("c/dir/b.txt", std::string(5000, 'b'));
  put("c/dir/c.doc", "c");
  std::vector<QV_FINDDATA> records;
  auto files = search_all("C:\\DIR\\*.TXT", 0, &records);
  std::set<std::string> upper_files;
  for (const auto& n : files) upper_files.insert(upper(n));
  EXPECT_EQ(upper_files, (std::set<std::string>{"A.TXT", "B.TXT"}));
  for (const QV_FINDDATA& r : records) {
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_STREQ(r.shortName, r.name);
    EXPECT_EQ(r.attributes & QV_ATTR_DIRECTORY, 0u);
    EXPECT_EQ(r.size, upper(r.name) == "A.TXT" ? 3u : 5000u);
    EXPECT_NE(r.date, 0u);
  }
  auto plain = search_all("C:\\dir\\*.*", 0);
  EXPECT_EQ(plain.count("sub"), 0u);
  // The directory bit adds directories to the files and does not limit the search to them, so
  // a.txt is still found.
  auto with_dirs = search_all("C:\\dir\\*.*", QV_ATTR_DIRECTORY);
  EXPECT_EQ(with_dirs.count("sub"), 1u);
  EXPECT_EQ(with_dirs.count("a.txt"), 1u);

  QV_FINDDATA r;
  EXPECT_EQ(QV_FINDFIRST("C:\\dir\\*.xyz", 0, &r), -1);
  EXPECT_NE(QV_GETLASTERROR(), 0);
  EXPECT_EQ(QV_FINDFIRST(nullptr, 0, &r), -1);
  EXPECT_EQ(QV_FINDFIRST("C:\\dir\\*.*", 0, nullptr), -1);
  QV_FINDDATA never_started;
  EXPECT_EQ(QV_FINDNEXT(&never_started), -1);
}

TEST_F(FileRoutines, EachFindRecordCarriesItsOwnSearch) {
  for (const char* n : {"x1.txt", "x2.txt", "x3.txt"}) put(std::string("c/dir/") + n, "x");
  for (const char* n : {"y1.dat", "y2.dat"}) put(std::string("c/dir/sub/") + n, "y");
  QV_FINDDATA outer, inner;
  std::set<std::string> xs, ys;
  // A search started inside another one (as a caller walking a tree does) ends neither.
  for (int rc = QV_FINDFIRST("C:\\dir\\*.txt", 0, &outer); rc == 0; rc = QV_FINDNEXT(&outer)) {
    xs.insert(outer.name);
    for (int rc2 = QV_FINDFIRST("C:\\dir\\sub\\*.dat", 0, &inner); rc2 == 0; rc2 = QV_FINDNEXT(&inner)) {
      ys.insert(inner.name);
    }
  }
  EXPECT_EQ(xs, (std::set<std::string>{"x1.txt", "x2.txt", "x3.txt"}));
  EXPECT_EQ(ys, (std::set<std::string>{"y1.dat", "y2.dat"}));
  // A second QV_FINDFIRST on a record restarts its search.
  ASSERT_EQ(QV_FINDFIRST("C:\\dir\\*.txt", 0, &outer), 0);
  // Copied into a string because the following calls overwrite the record's name.
  std::string first = outer.name;
  // Moves the search past its first hit; without this step a restart could not be told from a
  // search left where it stood.
  ASSERT_EQ(QV_FINDNEXT(&outer), 0);
  ASSERT_EQ(QV_FINDFIRST("C:\\dir\\*.txt", 0, &outer), 0);
  EXPECT_EQ(first, outer.name);
  int rest = 0;
  while (QV_FINDNEXT(&outer) == 0) ++rest;
  // Three files match and QV_FINDFIRST took one, so two remain. A search that had merely resumed
  // would have fewer.
  EXPECT_EQ(rest, 2);
}

}  // namespace
