// DOS file handles, OpenFile, sharing, region locks, directory searches and temporary files.
#include <windows.h>
#include <platform/dosfile.h>
#include <platform/paths.h>
#include <platform/test_support.h>
#include <platform/textfile.h>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using platform::testing::TempDriveRoot;

std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(root_.host("c/Data/Sub"));
    std::filesystem::create_directories(root_.host("c/WINDOWS"));
    std::ofstream(root_.host("c/Data/Report.TXT")) << "0123456789";
    std::ofstream(root_.host("c/Data/notes.txt")) << "n";
    std::ofstream(root_.host("c/Data/README")) << "r";
    std::ofstream(root_.host("c/Data/.hidden")) << "h";
    std::ofstream(root_.host("c/WINDOWS/ssce.li")) << "lexicon";
    // TEMP is read from the environment; point it into this root.
    const char* t = getenv("TEMP");
    had_temp_ = t != nullptr;
    if (t) saved_temp_ = t;
    unsetenv("TEMP");
    unsetenv("TMP");
  }
  void TearDown() override {
    if (had_temp_) setenv("TEMP", saved_temp_.c_str(), 1);
  }
  TempDriveRoot root_;
  bool had_temp_ = false;
  std::string saved_temp_;
};

TEST_F(FilesTest, HandlesReadWriteSeekAndTruncate) {
  HFILE f = _lcreat("C:\\DATA\\OUT.BIN", 0);
  ASSERT_NE(f, HFILE_ERROR);
  EXPECT_GE(f, 5);
  EXPECT_EQ(_lwrite(f, "hello world", 11), 11u);
  EXPECT_EQ(_llseek(f, 5, 0), 5);
  EXPECT_EQ(_lwrite(f, "", 0), 0u);  // cuts the file here
  EXPECT_EQ(_llseek(f, 0, 2), 5);
  EXPECT_EQ(_hwrite(f, "!!", 2), 2);
  EXPECT_EQ(_llseek(f, -100, 1), HFILE_ERROR);
  EXPECT_EQ(_llseek(f, 0, 1), 7);  // a refused move leaves the position
  EXPECT_EQ(_lclose(f), 0);
  EXPECT_EQ(read_host(root_.host("c/Data/OUT.BIN")), "hello!!");
  f = _lopen("c:\\data\\out.bin", OF_READ);
  ASSERT_NE(f, HFILE_ERROR);
  char buf[32] = {0};
  EXPECT_EQ(_lread(f, buf, sizeof buf), 7u);
  EXPECT_STREQ(buf, "hello!!");
  EXPECT_EQ(_lread(f, buf, sizeof buf), 0u);
  EXPECT_EQ(_lwrite(f, "x", 1), static_cast<UINT>(HFILE_ERROR));  // opened for reading
  EXPECT_EQ(_lclose(f), 0);
  // A closed or made-up handle fails every call.
  for (HFILE bad : {f, -1, 0, 3, 99999}) {
    EXPECT_EQ(_lread(bad, buf, 10), static_cast<UINT>(HFILE_ERROR)) << bad;
    EXPECT_EQ(_lread(bad, buf, 1000), static_cast<UINT>(HFILE_ERROR)) << bad;
    EXPECT_EQ(_hwrite(bad, buf, 1), HFILE_ERROR) << bad;
    EXPECT_EQ(_llseek(bad, 0, 0), HFILE_ERROR) << bad;
    EXPECT_EQ(_lclose(bad), HFILE_ERROR) << bad;
  }
  EXPECT_EQ(_lopen("C:\\DATA\\MISSING.TXT", OF_READ), HFILE_ERROR);
  EXPECT_EQ(_doserrno, DOSERR_FILE_NOT_FOUND);
}

TEST_F(FilesTest, OpenFileFlags) {
  struct Case {
    const char* name;
    UINT style;
    bool ok;
    UINT error;
    const char* full;  // expected szPathName, nullptr: not checked
  } cases[] = {
      {"C:\\DATA\\REPORT.TXT", OF_EXIST, true, 0, "C:\\Data\\Report.TXT"},
      {"c:/data/missing.txt", OF_EXIST, false, DOSERR_FILE_NOT_FOUND, nullptr},
      {"C:\\NODIR\\X.TXT", OF_READ, false, DOSERR_PATH_NOT_FOUND, nullptr},
      {"C:\\DATA\\SUB", OF_READ, false, DOSERR_ACCESS_DENIED, nullptr},
      {"C:\\DATA\\..\\DATA\\NEW.TXT", OF_PARSE, true, 0, "C:\\DATA\\NEW.TXT"},
      {"ssce.li", OF_EXIST | OF_VERIFY, true, 0, "C:\\WINDOWS\\ssce.li"},  // found on the search path
      {"nowhere.li", OF_EXIST, false, DOSERR_FILE_NOT_FOUND, nullptr},
      {"C:\\DATA\\README", OF_READWRITE | OF_SHARE_DENY_NONE, true, 0, "C:\\Data\\README"},
  };
  for (const auto& c : cases) {
    OFSTRUCT ofs;
    memset(&ofs, 0xCC, sizeof ofs);
    HFILE h = OpenFile(c.name, &ofs, c.style);
    EXPECT_EQ(h != HFILE_ERROR, c.ok) << c.name;
    EXPECT_EQ(ofs.nErrCode, c.error) << c.name;
    EXPECT_EQ(ofs.cBytes, sizeof(OFSTRUCT)) << c.name;
    if (c.full) {
      EXPECT_STREQ(ofs.szPathName, c.full) << c.name;
    }
    if (h != HFILE_ERROR && !(c.style & (OF_EXIST | OF_PARSE))) {
      EXPECT_EQ(_lclose(h), 0);
    }
  }
}

TEST_F(FilesTest, OpenFileCreatesTruncatesDeletesAndReopens) {
  OFSTRUCT ofs;
  HFILE h = OpenFile("C:\\DATA\\REPORT.TXT", &ofs, OF_CREATE | OF_WRITE);
  ASSERT_NE(h, HFILE_ERROR);
  EXPECT_EQ(_lwrite(h, "new", 3), 3u);
  _lclose(h);
  EXPECT_EQ(read_host(root_.host("c/Data/Report.TXT")), "new");
  h = OpenFile(nullptr, &ofs, OF_REOPEN | OF_READ | OF_VERIFY);
  ASSERT_NE(h, HFILE_ERROR);
  _lclose(h);
  ASSERT_NE(OpenFile("C:\\DATA\\REPORT.TXT", &ofs, OF_DELETE), HFILE_ERROR);
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/Data/Report.TXT")));
  EXPECT_EQ(OpenFile("C:\\DATA\\REPORT.TXT", &ofs, OF_DELETE), HFILE_ERROR);
  EXPECT_EQ(ofs.nErrCode, static_cast<UINT>(DOSERR_FILE_NOT_FOUND));
  EXPECT_EQ(OpenFile("x", nullptr, OF_EXIST), HFILE_ERROR);
}

TEST_F(FilesTest, SharingModesAreEnforcedBetweenOpens) {
  OFSTRUCT a, b;
  HFILE excl = OpenFile("C:\\DATA\\NOTES.TXT", &a, OF_READ | OF_SHARE_EXCLUSIVE);
  ASSERT_NE(excl, HFILE_ERROR);
  EXPECT_EQ(OpenFile("C:\\DATA\\NOTES.TXT", &b, OF_READ), HFILE_ERROR);
  EXPECT_EQ(b.nErrCode, static_cast<UINT>(DOSERR_SHARING_VIOLATION));
  EXPECT_EQ(OpenFile("C:\\DATA\\NOTES.TXT", &b, OF_EXIST), HFILE_ERROR);  // exists, but held
  EXPECT_EQ(b.nErrCode, static_cast<UINT>(DOSERR_SHARING_VIOLATION));
  _lclose(excl);
  HFILE deny_write = _lopen("C:\\DATA\\NOTES.TXT", OF_READ | OF_SHARE_DENY_WRITE);
  ASSERT_NE(deny_write, HFILE_ERROR);
  HFILE reader = _lopen("C:\\DATA\\NOTES.TXT", OF_READ | OF_SHARE_DENY_NONE);
  EXPECT_NE(reader, HFILE_ERROR);
  EXPECT_EQ(_lopen("C:\\DATA\\NOTES.TXT", OF_WRITE | OF_SHARE_DENY_NONE), HFILE_ERROR);
  _lclose(reader);
  _lclose(deny_write);
  HFILE writer = _lopen("C:\\DATA\\NOTES.TXT", OF_WRITE);
  EXPECT_NE(writer, HFILE_ERROR);
  _lclose(writer);
}

TEST_F(FilesTest, RegionLocksConflictBetweenHandles) {
  HFILE a = _lopen("C:\\DATA\\REPORT.TXT", OF_READWRITE | OF_SHARE_DENY_NONE);
  HFILE b = _lopen("C:\\DATA\\REPORT.TXT", OF_READWRITE | OF_SHARE_DENY_NONE);
  ASSERT_NE(a, HFILE_ERROR);
  ASSERT_NE(b, HFILE_ERROR);
  ASSERT_EQ(_llseek(a, 2, 0), 2);
  ASSERT_EQ(_locking(a, LK_NBLCK, 4), 0);  // bytes 2..5
  ASSERT_EQ(_llseek(b, 4, 0), 4);
  EXPECT_EQ(_locking(b, LK_NBLCK, 2), -1);
  EXPECT_EQ(_doserrno, DOSERR_LOCK_VIOLATION);
  ASSERT_EQ(_llseek(b, 6, 0), 6);
  EXPECT_EQ(_locking(b, LK_NBRLCK, 2), 0);  // 6..7 is free
  ASSERT_EQ(_llseek(a, 3, 0), 3);
  EXPECT_EQ(_locking(a, LK_UNLCK, 4), -1);  // not the region that was locked
  ASSERT_EQ(_llseek(a, 2, 0), 2);
  EXPECT_EQ(_locking(a, LK_UNLCK, 4), 0);
  ASSERT_EQ(_llseek(b, 4, 0), 4);
  EXPECT_EQ(_locking(b, LK_NBLCK, 2), 0);
  _lclose(b);  // closing drops its locks
  ASSERT_EQ(_llseek(a, 0, 0), 0);
  EXPECT_EQ(_locking(a, LK_NBLCK, 10), 0);
  EXPECT_EQ(_locking(99999, LK_NBLCK, 1), -1);
  _lclose(a);
}

TEST_F(FilesTest, FindFirstAndNextWithWildcardsAndAttributes) {
  auto find_all = [](const char* pattern, unsigned attr) {
    std::vector<std::string> names;
    find_t rec;
    for (unsigned r = _dos_findfirst(pattern, attr, &rec); r == 0; r = _dos_findnext(&rec)) {
      std::string n = rec.name;
      if (rec.attrib & _A_SUBDIR) n += "/";
      names.push_back(n);
    }
    return names;
  };
  EXPECT_EQ(find_all("C:\\DATA\\*.*", _A_NORMAL), (std::vector<std::string>{"notes.txt", "README", "Report.TXT"}));
  EXPECT_EQ(find_all("c:/data/*.*", _A_SUBDIR),
            (std::vector<std::string>{"./", "../", "notes.txt", "README", "Report.TXT", "Sub/"}));
  EXPECT_EQ(find_all("C:\\DATA\\*.*", _A_HIDDEN),
            (std::vector<std::string>{".hidden", "notes.txt", "README", "Report.TXT"}));
  EXPECT_EQ(find_all("C:\\DATA\\*.TXT", 0), (std::vector<std::string>{"notes.txt", "Report.TXT"}));
  EXPECT_EQ(find_all("C:\\DATA\\*.", 0), (std::vector<std::string>{"README"}));
  EXPECT_EQ(find_all("C:\\*.*", _A_SUBDIR), (std::vector<std::string>{"Data/", "WINDOWS/"}));  // no . at a root
  find_t rec;
  EXPECT_EQ(_dos_findfirst("C:\\DATA\\*.XYZ", 0, &rec), static_cast<unsigned>(DOSERR_FILE_NOT_FOUND));
  EXPECT_EQ(_dos_findfirst("C:\\NODIR\\*.*", 0, &rec), static_cast<unsigned>(DOSERR_PATH_NOT_FOUND));
  // Record fields and independent searches.
  ASSERT_EQ(_dos_findfirst("C:\\DATA\\REPORT.TXT", 0, &rec), 0u);
  EXPECT_EQ(rec.size, 10);
  EXPECT_TRUE(rec.attrib & _A_ARCH);
  EXPECT_NE(rec.wr_date, 0u);
  find_t one, two;
  ASSERT_EQ(_dos_findfirst("C:\\DATA\\*.*", 0, &one), 0u);
  ASSERT_EQ(_dos_findfirst("C:\\DATA\\*.TXT", 0, &two), 0u);
  ASSERT_EQ(_dos_findnext(&one), 0u);
  EXPECT_STREQ(one.name, "README");
  // Deleting what was found does not make the search skip entries.
  ASSERT_EQ(_unlink("C:\\DATA\\NOTES.TXT"), 0);
  ASSERT_EQ(_dos_findnext(&two), 0u);
  EXPECT_STREQ(two.name, "Report.TXT");
  EXPECT_EQ(_dos_findnext(&two), static_cast<unsigned>(DOSERR_NO_MORE_FILES));
}

// A name mapped after the thread's own copies are destroyed (the main thread's go before the
// program's static objects, whose destructors may still close files) maps into the drive root,
// never onto freed bytes: a static record list flushed at exit once made a file of such a name
// in the current folder.
int g_late_pipe = -1;
void map_late() {
  const std::string host = platform::dos_to_host("C:\\DATA\\LATE.TXT");
  if (write(g_late_pipe, host.data(), host.size()) < 0) {}
  close(g_late_pipe);
}

TEST_F(FilesTest, NamesMappedWhileTheProgramEndsStayInTheRoot) {
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  platform::dos_to_host("C:\\DATA");  // the thread keeps the root
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(pipe_fds[0]);
    g_late_pipe = pipe_fds[1];
    atexit(map_late);  // runs after the thread's own copies are gone
    exit(0);
  }
  close(pipe_fds[1]);
  std::string got;
  char buf[512];
  for (ssize_t n; (n = read(pipe_fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
  close(pipe_fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(got, root_.host("c/Data/LATE.TXT"));
}

// A replacement file has no name while it is written: abandoned (or never committed) it leaves
// the folder as it was; committed, durable or not, it replaces the file whole, keeping its
// permissions; a writer may read back what it wrote.
TEST_F(FilesTest, ReplacementFilesLeaveNothingUntilCommitted) {
  const std::string folder = root_.host("c/Data");
  const std::string target = folder + "/Report.TXT";
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  auto names = [&] {
    std::set<std::string> found;
    for (auto& e : std::filesystem::directory_iterator(folder)) found.insert(e.path().filename());
    return found;
  };
  const std::set<std::string> before = names();
  {
    platform::ReplacementFile file(target);
    ASSERT_GE(file.fd(), 0);
    ASSERT_EQ(write(file.fd(), "half", 4), 4);
    EXPECT_EQ(names(), before);  // nothing named while it is written
  }
  EXPECT_EQ(names(), before);
  EXPECT_EQ(read_host(target), "0123456789");
  for (bool durable : {false, true}) {
    platform::ReplacementFile file(target, true);
    ASSERT_GE(file.fd(), 0);
    const std::string text = durable ? "durable" : "quick";
    ASSERT_EQ(write(file.fd(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    char back[16] = {};
    ASSERT_EQ(pread(file.fd(), back, text.size(), 0), static_cast<ssize_t>(text.size()));
    EXPECT_EQ(std::string(back), text);
    ASSERT_TRUE(file.commit(durable));
    EXPECT_EQ(read_host(target), text);
    EXPECT_EQ(names(), before);
    EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
  }
  // A target in a folder that does not exist cannot be made.
  platform::ReplacementFile nowhere(folder + "/missing/x.txt");
  EXPECT_LT(nowhere.fd(), 0);
  EXPECT_FALSE(nowhere.commit(false));
}

// Asked for a named temporary, the replacement is named for the writer's process and thread
// while it is written and that name goes when it is abandoned or committed; the permissions
// asked for are the new file's, and the status handed back is that of the file now in place.
TEST_F(FilesTest, NamedReplacementsAndTheStatusOfTheWrittenFile) {
  const std::string folder = root_.host("c/Data");
  const std::string target = folder + "/Report.TXT";
  auto temporaries = [&] {
    std::vector<std::string> found;
    for (auto& e : std::filesystem::directory_iterator(folder))
      if (e.path().filename().string().rfind(".Report.TXT.~tmp" + std::to_string(getpid()) + "-", 0) == 0)
        found.push_back(e.path().filename());
    return found;
  };
  platform::ReplaceOptions options;
  options.durable = false;
  options.named_temporary = true;
  options.mode = 0600;
  {
    platform::ReplacementFile file(target, options);
    ASSERT_GE(file.fd(), 0);
    ASSERT_EQ(write(file.fd(), "half", 4), 4);
    EXPECT_EQ(temporaries().size(), 1u);
  }
  EXPECT_TRUE(temporaries().empty());
  EXPECT_EQ(read_host(target), "0123456789");
  struct stat written {};
  ASSERT_TRUE(platform::write_file_atomically(target, "replaced", options, &written));
  EXPECT_TRUE(temporaries().empty());
  EXPECT_EQ(read_host(target), "replaced");
  struct stat now {};
  ASSERT_EQ(stat(target.c_str(), &now), 0);
  EXPECT_EQ(written.st_ino, now.st_ino);
  EXPECT_EQ(written.st_size, now.st_size);
  EXPECT_EQ(written.st_mtim.tv_sec, now.st_mtim.tv_sec);
  EXPECT_EQ(written.st_mtim.tv_nsec, now.st_mtim.tv_nsec);
  EXPECT_EQ(now.st_mode & 07777, 0600u);
}

TEST_F(FilesTest, TempFileNamesAreUniqueAndCreated) {
  std::set<std::string> names;
  for (int i = 0; i < 40; ++i) {
    char name[144];
    int n = GetTempFileName(0, "QVUrlCache", 0, name);
    ASSERT_NE(n, 0);
    char expected_tail[16];
    snprintf(expected_tail, sizeof expected_tail, "~QVU%04X.TMP", n);
    EXPECT_EQ(std::string(name), std::string("C:\\") + expected_tail);
    EXPECT_TRUE(std::filesystem::exists(platform::dos_to_host(name))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 40u);
  char name[144];
  EXPECT_EQ(GetTempFileName('C', "~tmp", 0x1A2B, name), 0x1A2B);
  EXPECT_STREQ(name, "C:\\~~tm1A2B.TMP");
  EXPECT_FALSE(std::filesystem::exists(platform::dos_to_host(name)));  // only named
  // With TEMP set the file goes there.
  std::filesystem::create_directories(root_.host("c/TEMP"));
  setenv("TEMP", "C:\\TEMP", 1);
  ASSERT_NE(GetTempFileName(0, "abc", 0, name), 0);
  EXPECT_EQ(std::string(name).rfind("C:\\TEMP\\~abc", 0), 0u) << name;
  EXPECT_EQ(GetTempDrive(0), 'C');
  // A TEMP whose names would not fit the caller's 144 bytes fails and leaves no file behind.
  std::string deep = "C:";
  for (int i = 0; i < 16; ++i) deep += "\\LONGFOLDER" + std::to_string(i);
  std::filesystem::create_directories(platform::dos_to_host(deep.c_str()));
  setenv("TEMP", deep.c_str(), 1);
  std::memset(name, 'x', sizeof name);
  EXPECT_EQ(GetTempFileName(0, "abc", 0, name), 0);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(GetTempFileName(0, "abc", 0x77, name), 0);
  EXPECT_TRUE(std::filesystem::is_empty(platform::dos_to_host(deep.c_str())));
  unsetenv("TEMP");
}

TEST_F(FilesTest, WindowsAndSystemDirectories) {
  char buf[64];
  EXPECT_EQ(GetWindowsDirectory(buf, sizeof buf), 10u);
  EXPECT_STREQ(buf, "C:\\WINDOWS");
  EXPECT_EQ(GetSystemDirectory(buf, sizeof buf), 17u);
  EXPECT_STREQ(buf, "C:\\WINDOWS\\SYSTEM");
  EXPECT_TRUE(std::filesystem::is_directory(root_.host("c/WINDOWS/SYSTEM")));
  EXPECT_EQ(GetWindowsDirectory(buf, 5), 11u);  // the size needed
  EXPECT_EQ(GetDriveType(2), static_cast<UINT>(DRIVE_FIXED));
  EXPECT_EQ(GetDriveType(5), 0u);
}

TEST_F(FilesTest, RunTimeDirectoryCallsAndRename) {
  EXPECT_EQ(_mkdir("C:\\DATA\\NEWDIR"), 0);
  EXPECT_EQ(_mkdir("C:\\DATA\\NEWDIR"), -1);
  EXPECT_EQ(_chdir("C:\\DATA\\NEWDIR"), 0);
  EXPECT_EQ(_chdir("C:\\NOPE"), -1);
  char buf[64];
  EXPECT_STREQ(_getcwd(buf, sizeof buf), "C:\\Data\\NEWDIR");
  EXPECT_EQ(_chdir("\\"), 0);
  EXPECT_EQ(_rmdir("C:\\DATA\\NEWDIR"), 0);
  EXPECT_EQ(_access("C:\\DATA\\README", 0), 0);
  EXPECT_EQ(_access("C:\\DATA\\NOPE", 0), -1);
  EXPECT_EQ(platform::dos_rename("C:\\DATA\\README", "C:\\DATA\\NOTES.TXT"), -1);  // never replaces
  EXPECT_EQ(platform::dos_rename("C:\\DATA\\README", "C:\\DATA\\README.OLD"), 0);
  char full[_MAX_PATH];
  EXPECT_STREQ(_fullpath(full, "Data\\..\\x.y", sizeof full), "C:\\x.y");
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath("C:\\MAIL\\USERS\\JOHN.CFG", drive, dir, fname, ext);
  EXPECT_STREQ(drive, "C:");
  EXPECT_STREQ(dir, "\\MAIL\\USERS\\");
  EXPECT_STREQ(fname, "JOHN");
  EXPECT_STREQ(ext, ".CFG");
  char path[_MAX_PATH];
  _makepath(path, "D", "\\A", "B", "TXT");
  EXPECT_STREQ(path, "D:\\A\\B.TXT");
}

TEST_F(FilesTest, TextFilesUseCrLfOnDiskAndLfInMemory) {
  ASSERT_TRUE(platform::write_text_file("C:\\DATA\\T.TXT", "one\ntwo\r\nthree"));
  EXPECT_EQ(read_host(root_.host("c/Data/T.TXT")), "one\r\ntwo\r\nthree");
  std::ofstream(root_.host("c/Data/lf.txt"), std::ios::binary) << "a\nb\r\nc\r";
  platform::TextFile f;
  ASSERT_TRUE(f.open("C:\\DATA\\LF.TXT", platform::TextFile::kRead));
  std::vector<std::string> lines;
  std::string line;
  while (f.read_line(line)) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c"}));
  platform::TextFile w;
  ASSERT_TRUE(w.open("C:\\DATA\\W.TXT", platform::TextFile::kWrite));
  ASSERT_TRUE(w.write_line("x"));
  ASSERT_TRUE(w.write("y\r"));
  ASSERT_TRUE(w.write("\nz\n"));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(read_host(root_.host("c/Data/W.TXT")), "x\r\ny\r\nz\r\n");
  std::string all;
  ASSERT_TRUE(platform::read_text_file("C:\\DATA\\W.TXT", all));
  EXPECT_EQ(all, "x\ny\nz\n");
  // A host path is taken as it stands; appending starts a fresh line-end state.
  ASSERT_TRUE(w.open_host(root_.host("c/Data/W.TXT"), platform::TextFile::kAppend));
  ASSERT_TRUE(w.write("\nw"));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(read_host(root_.host("c/Data/W.TXT")), "x\r\ny\r\nz\r\n\r\nw");
  EXPECT_FALSE(w.open_host("", platform::TextFile::kWrite));
}

}  // namespace
