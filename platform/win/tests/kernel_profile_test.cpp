// Settings files against fixture INI files in a temporary drive root.
#include <windows.h>
#include <platform/test_support.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::testing::TempDriveRoot;

std::string read_host(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_host(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// NUL-separated list with its double NUL, as a vector.
std::vector<std::string> split_list(const char* buf) {
  std::vector<std::string> out;
  for (const char* p = buf; *p; p += strlen(p) + 1) out.push_back(p);
  return out;
}

class ProfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = root_.host("c/data/fixture.ini");
    write_host(path_,
               "; leading comment\r\n"
               "[Mail]\r\n"
               "Server = mail.example.com \r\n"
               "Port=25\r\n"
               "\r\n"
               "; about quoting\r\n"
               "Quoted=\"  spaced  \"\r\n"
               "Single='x'\r\n"
               "Negative=-42xyz\r\n"
               "NoDigits=abc\r\n"
               "Empty=\r\n"
               "\r\n"
               "[News]\r\n"
               "Host=news.example.com\r\n");
  }
  std::string get(const char* section, const char* key, const char* def = "", int size = 256) {
    std::vector<char> buf(static_cast<size_t>(size) + 8, '\x7f');
    GetPrivateProfileString(section, key, def, buf.data(), size, kFile);
    return buf.data();
  }
  static constexpr const char* kFile = "C:\\DATA\\FIXTURE.INI";
  TempDriveRoot root_;
  std::string path_;
};

TEST_F(ProfileTest, ReadsValuesWithoutRegardToCaseTrimmedAndUnquoted) {
  struct Case {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Mail", "Server", "mail.example.com"}, {"MAIL", "server", "mail.example.com"},
      {"mail", "PORT", "25"},                 {"Mail", "Quoted", "  spaced  "},
      {"Mail", "Single", "x"},                {"Mail", "Empty", ""},
      {"news", "host", "news.example.com"},   {"Mail", "Missing", "dflt"},
      {"Nowhere", "Server", "dflt"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.section, c.key, "dflt"), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(ProfileTest, DefaultLosesTrailingBlanksAndNullDefaultIsEmpty) {
  EXPECT_EQ(get("Mail", "Missing", "value   "), "value");
  char buf[16] = "junk";
  EXPECT_EQ(GetPrivateProfileString("Mail", "Missing", nullptr, buf, sizeof buf, kFile), 0);
  EXPECT_STREQ(buf, "");
}

// A section's key list read after each kind of change shows that change: a key added, a value
// changed, a key removed, the section rewritten whole, the section removed, another section
// added after it, and the file changed by another writer.
TEST_F(ProfileTest, KeyListFollowsEveryChangeOfItsSection) {
  auto keys = [&](const char* section) {
    std::vector<char> buf(4096);
    GetPrivateProfileString(section, nullptr, "", buf.data(), static_cast<int>(buf.size()), kFile);
    return split_list(buf.data());
  };
  using List = std::vector<std::string>;
  const List start{"Server", "Port", "Quoted", "Single", "Negative", "NoDigits", "Empty"};
  ASSERT_EQ(keys("Mail"), start);
  struct Step {
    std::function<bool()> change;
    List after;
  } steps[] = {
      {[] { return WritePrivateProfileString("Mail", "Added", "1", kFile) != 0; },
       {"Server", "Port", "Quoted", "Single", "Negative", "NoDigits", "Empty", "Added"}},
      {[] { return WritePrivateProfileString("Mail", "port", "26", kFile) != 0; },
       {"Server", "Port", "Quoted", "Single", "Negative", "NoDigits", "Empty", "Added"}},
      {[] { return WritePrivateProfileString("Mail", "Quoted", nullptr, kFile) != 0; },
       {"Server", "Port", "Single", "Negative", "NoDigits", "Empty", "Added"}},
      {[] { return WritePrivateProfileSection("Mail", "A=1\0B=2\0", kFile) != 0; }, {"A", "B"}},
      {[] { return WritePrivateProfileString("Later", "X", "1", kFile) != 0; }, {"A", "B"}},
      {[] { return WritePrivateProfileString("Mail", nullptr, nullptr, kFile) != 0; }, {}},
      {[] { return WritePrivateProfileString("Mail", "Again", "1", kFile) != 0; }, {"Again"}},
      {[&] {
         write_host(path_, "[Mail]\r\nOther=1\r\nWriter=2\r\n[Tail]\r\nT=1\r\n");
         return true;
       },
       {"Other", "Writer"}},
  };
  for (size_t i = 0; i < std::size(steps); ++i) {
    ASSERT_TRUE(steps[i].change()) << i;
    EXPECT_EQ(keys("Mail"), steps[i].after) << i;
  }
}

TEST_F(ProfileTest, CutsValueToSizeMinusOne) {
  char buf[8];
  memset(buf, 'z', sizeof buf);
  EXPECT_EQ(GetPrivateProfileString("Mail", "Server", "", buf, 5, kFile), 4);
  EXPECT_STREQ(buf, "mail");
  EXPECT_EQ(buf[5], 'z');  // nothing written past the size
  EXPECT_EQ(GetPrivateProfileString("Mail", "Server", "", buf, 0, kFile), 0);
  EXPECT_EQ(buf[0], 'm');
}

TEST_F(ProfileTest, EnumeratesSectionsAndKeysAndCutsTheList) {
  char buf[512];
  int n = GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, kFile);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"Mail", "News"}));
  EXPECT_EQ(n, 10);  // "Mail\0News\0"
  n = GetPrivateProfileString("mail", nullptr, "", buf, sizeof buf, kFile);
  EXPECT_EQ(split_list(buf),
            (std::vector<std::string>{"Server", "Port", "Quoted", "Single", "Negative", "NoDigits", "Empty"}));
  // Cut: the last name is cut, two NULs end the buffer, the result is size - 2.
  char small[9];
  memset(small, 'z', sizeof small);
  n = GetPrivateProfileString("Mail", nullptr, "", small, 8, kFile);
  EXPECT_EQ(n, 6);
  EXPECT_EQ(std::string(small, 8), std::string("Server\0\0", 8));
  EXPECT_EQ(small[8], 'z');
  // A missing section gives an empty list.
  n = GetPrivateProfileString("Nowhere", nullptr, "NOT_FOUND", buf, sizeof buf, kFile);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(buf[0], '\0');
  EXPECT_EQ(buf[1], '\0');
}

TEST_F(ProfileTest, ReadsLeadingDecimalIntegers) {
  EXPECT_EQ(GetPrivateProfileInt("Mail", "Port", 7, kFile), 25u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("Mail", "Negative", 7, kFile)), -42);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("Mail", "Missing", -1, kFile)), -1);
}

// A key that is there never gives the default: its text is read as a number (a sign, then
// digits; whatever else gives 0). Only a missing key, section or file gives the default.
TEST_F(ProfileTest, IntegerOfAnExistingKeyNeverGivesTheDefault) {
  write_host(root_.host("c/data/ints.ini"),
             "[N]\r\nabc=abc\r\nplus=+1\r\nminus=-7\r\nblank=\r\nspaced=  42  \r\nquoted=\"12\"\r\n"
             "tail=12abc\r\nsign=+\r\nhuge=4294967297\r\nneg0=-0\r\n");
  const char* file = "C:\\DATA\\INTS.INI";
  struct Case {
    const char* section;
    const char* key;
    const char* file;
    int expected;
  } cases[] = {
      {"N", "abc", file, 0},       {"N", "plus", file, 1},     {"N", "minus", file, -7},
      {"N", "blank", file, 0},     {"N", "spaced", file, 42},  {"N", "quoted", file, 12},
      {"N", "tail", file, 12},     {"N", "sign", file, 0},     {"N", "huge", file, 1},
      {"N", "neg0", file, 0},      {"N", "missing", file, 99}, {"Nowhere", "abc", file, 99},
      {"N", "abc", "C:\\DATA\\NOFILE.INI", 99},            {"N", "abc", "", 99},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<int>(GetPrivateProfileInt(c.section, c.key, 99, c.file)), c.expected)
        << c.section << "/" << c.key << " in '" << c.file << "'";
}

TEST_F(ProfileTest, WriteKeepsCommentsBlankLinesAndWritesCrLf) {
  ASSERT_TRUE(WritePrivateProfileString("MAIL", "port", "110", kFile));
  ASSERT_TRUE(WritePrivateProfileString("Mail", "NewKey", "new", kFile));
  ASSERT_TRUE(WritePrivateProfileString("Added", "K", "v", kFile));
  std::string disk = read_host(path_);
  EXPECT_NE(disk.find("; leading comment\r\n[Mail]\r\n"), std::string::npos) << disk;
  // The key keeps the spelling it had in the file.
  EXPECT_NE(disk.find("\r\nPort=110\r\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("; about quoting\r\n"), std::string::npos);
  // The new key follows the section's last line, before the blank line that ends it.
  EXPECT_NE(disk.find("Empty=\r\nNewKey=new\r\n\r\n[News]"), std::string::npos) << disk;
  EXPECT_NE(disk.find("Host=news.example.com\r\n\r\n[Added]\r\nK=v\r\n"), std::string::npos) << disk;
  // Every line ends with CR LF.
  for (size_t i = 0; i < disk.size(); ++i) {
    if (disk[i] == '\n') {
      ASSERT_TRUE(i > 0 && disk[i - 1] == '\r') << "bare LF at " << i;
    }
  }
  EXPECT_EQ(get("mail", "PORT"), "110");
}

TEST_F(ProfileTest, WritesInARowLeaveTheFileAFreshParseWouldWrite) {
  // A writer keeps the text it wrote and splices each changed line into it. The same writes
  // made on a twin file whose parsed copy is forgotten before each (so it is read and written
  // whole) must leave the same bytes after every step: values longer and shorter, keys added,
  // removed and added again, sections added, replaced and removed, lines before the first
  // section, a file that used LF alone.
  const char* twin = "C:\\DATA\\TWIN.INI";
  const std::string twin_path = root_.host("c/data/twin.ini");
  const std::string start = "top=1\n; note\n[Mail]\nServer = a\n\n[News]\nHost=n\n";
  write_host(path_, start);
  write_host(twin_path, start);
  struct Step {
    const char* section;
    const char* key;
    const char* value;
  };
  const Step steps[] = {
      {"Mail", "Server", "a much longer server name than before"},
      {"Mail", "Server", "b"},
      {"Mail", "Port", "25"},
      {"News", "Host", ""},
      {"Mail", "Server", nullptr},
      {"Mail", "Server", "again"},
      {"Added", "K", "v"},
      {"Added", "K", "value after the new section"},
      {"News", nullptr, nullptr},
      {"Mail", "Port", "2525"},
      {"Mail", "Port", nullptr},
      {"Mail", "Port", nullptr},
      {"Added", "Second", "2"},
      {"Mail", "P1", "1"},
      {"Mail", "P2", "2"},
      {"Mail", "P3", "3"},
      {"Mail", "P2", "twenty-two"},
      {"Mail", "P1", nullptr},
      {"Mail", "P3", "33"},
  };
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& st = steps[i];
    EXPECT_TRUE(WritePrivateProfileString(st.section, st.key, st.value, kFile)) << "step " << i;
    EXPECT_FALSE(WritePrivateProfileString(nullptr, nullptr, nullptr, twin));  // forget its parsed copy
    EXPECT_TRUE(WritePrivateProfileString(st.section, st.key, st.value, twin)) << "step " << i;
    ASSERT_EQ(read_host(path_), read_host(twin_path)) << "step " << i;
  }
  ASSERT_TRUE(WritePrivateProfileSection("Mail", "A=1\0B=2\0", kFile));
  ASSERT_TRUE(WritePrivateProfileString("Mail", "C", "3", kFile));
  EXPECT_FALSE(WritePrivateProfileString(nullptr, nullptr, nullptr, twin));
  ASSERT_TRUE(WritePrivateProfileSection("Mail", "A=1\0B=2\0", twin));
  EXPECT_FALSE(WritePrivateProfileString(nullptr, nullptr, nullptr, twin));
  ASSERT_TRUE(WritePrivateProfileString("Mail", "C", "3", twin));
  EXPECT_EQ(read_host(path_), read_host(twin_path));
  EXPECT_EQ(read_host(path_), "top=1\r\n; note\r\n[Mail]\r\nA=1\r\nB=2\r\nC=3\r\n\r\n[Added]\r\nK=value after the new section\r\nSecond=2\r\n");
}

TEST_F(ProfileTest, NullValueDeletesKeyAndNullKeyDeletesSection) {
  ASSERT_TRUE(WritePrivateProfileString("Mail", "PORT", nullptr, kFile));
  EXPECT_EQ(get("Mail", "Port", "gone"), "gone");
  EXPECT_EQ(read_host(path_).find("Port="), std::string::npos);
  ASSERT_TRUE(WritePrivateProfileString("news", nullptr, nullptr, kFile));
  char buf[256];
  GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, kFile);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"Mail"}));
  EXPECT_EQ(read_host(path_).find("news.example.com"), std::string::npos);
  // Deleting what is not there succeeds and changes nothing.
  std::string before = read_host(path_);
  EXPECT_TRUE(WritePrivateProfileString("Nowhere", "x", nullptr, kFile));
  EXPECT_TRUE(WritePrivateProfileString("Nowhere", nullptr, nullptr, kFile));
  EXPECT_EQ(read_host(path_), before);
}

// Without a section nothing is written and the call fails, the flush (all three null) too;
// an empty file name is no file: the write fails and WIN.INI is never touched.
TEST_F(ProfileTest, WriteWithoutSectionOrFileNameFailsAndWritesNothing) {
  std::string before = read_host(path_);
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    const char* file;
  } cases[] = {
      {nullptr, nullptr, nullptr, kFile}, {nullptr, "Port", "1", kFile}, {nullptr, "Port", nullptr, kFile},
      {nullptr, nullptr, "1", kFile},     {"Mail", "Port", "1", ""},     {"Mail", nullptr, nullptr, ""},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(WritePrivateProfileString(c.section, c.key, c.value, c.file))
        << (c.section ? c.section : "(null)") << "/" << (c.key ? c.key : "(null)") << " in '" << c.file << "'";
  }
  EXPECT_EQ(read_host(path_), before);
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/WINDOWS/win.ini")));
  EXPECT_FALSE(std::filesystem::exists(root_.host("c/WINDOWS/WIN.INI")));
  EXPECT_EQ(get("Mail", "Port"), "25");
  // Reading an empty file name reads nothing (the default), not WIN.INI.
  ASSERT_TRUE(WriteProfileString("Mail", "Port", "77"));
  char buf[16];
  EXPECT_EQ(GetPrivateProfileString("Mail", "Port", "d", buf, sizeof buf, ""), 1);
  EXPECT_STREQ(buf, "d");
}

TEST_F(ProfileTest, RefusesLineBreaksAndKeysThatChangeTheLine) {
  std::string before = read_host(path_);
  EXPECT_FALSE(WritePrivateProfileString("Mail", "Port", "1\r\n[Evil]\r\nx=1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Mail", "A\nB", "1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Ma\ril", "A", "1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Mail", "a=b", "1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Mail", "[Evil]", "1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Mail", ";c", "1", kFile));
  EXPECT_FALSE(WritePrivateProfileString("Mail]", "k", "1", kFile));
  EXPECT_EQ(read_host(path_), before);
}

TEST_F(ProfileTest, ReadsLfOnlyFileTheSame) {
  std::string lf = read_host(path_);
  std::string plain;
  for (char c : lf)
    if (c != '\r') plain += c;
  write_host(root_.host("c/data/lf.ini"), plain);
  const char* lf_file = "C:\\DATA\\LF.INI";
  char a[512], b[512];
  int na = GetPrivateProfileString("Mail", nullptr, "", a, sizeof a, kFile);
  int nb = GetPrivateProfileString("Mail", nullptr, "", b, sizeof b, lf_file);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(memcmp(a, b, static_cast<size_t>(na) + 1), 0);
  GetPrivateProfileString("Mail", "Quoted", "", b, sizeof b, lf_file);
  EXPECT_STREQ(b, "  spaced  ");
  // Rewriting the LF file gives it CR LF ends.
  ASSERT_TRUE(WritePrivateProfileString("News", "Host", "other", lf_file));
  std::string disk = read_host(root_.host("c/data/lf.ini"));
  EXPECT_NE(disk.find("[News]\r\nHost=other\r\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("; about quoting\r\n"), std::string::npos);
}

TEST_F(ProfileTest, SeesChangesMadeBehindItsBack) {
  EXPECT_EQ(get("Mail", "Port"), "25");
  // Another writer replaces the file (a different inode and size).
  std::string replacement = "[Mail]\r\nPort=2525\r\n";
  write_host(path_ + ".new", replacement);
  std::filesystem::rename(path_ + ".new", path_);
  EXPECT_EQ(get("Mail", "Port"), "2525");
}

TEST_F(ProfileTest, RewriteIsAtomicAndLeavesNoTemporary) {
  // A reader that runs while writers rewrite the file never sees a half file.
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop) {
      std::string text = read_host(path_);
      if (text.find("[News]\r\nHost=news.example.com\r\n") == std::string::npos) ++bad;
    }
  });
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(WritePrivateProfileString("Mail", "Counter", std::to_string(i).c_str(), kFile));
  stop = true;
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_EQ(get("Mail", "Counter"), "59");
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(root_.host("c/data"))) names.push_back(e.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"fixture.ini"});
}

// The temporaries beside the fixture file.
std::vector<std::string> temporaries_in(const std::string& dir) {
  std::vector<std::string> found;
  for (auto& e : std::filesystem::directory_iterator(dir))
    if (e.path().filename().string().find(".~tmp") != std::string::npos) found.push_back(e.path().filename());
  return found;
}

TEST_F(ProfileTest, WriterKilledAtAnyMomentLeavesAWholeFileAndNoTemporary) {
  // A writer process rewrites a 2,000-key file in a loop and is killed at random moments (200
  // times): the file is always the old or the new one, whole, and the count it holds only
  // grows. A writer killed while it writes leaves its temporary (named for its process), and
  // the next writer removes it (its writer is gone) before it writes.
  std::string big;
  for (int k = 0; k < 2000; ++k) big += "Key" + std::to_string(k) + "=Value of key " + std::to_string(k) + "\r\n";
  write_host(path_, "[Big]\r\n" + big + "[Tail]\r\nEnd=yes\r\n");
  const std::string dir = root_.host("c/data");
  unsigned seed = 12345;
  long last = -1;
  int left_named = 0;
  for (int round = 0; round < 200; ++round) {
    int started[2];
    ASSERT_EQ(pipe(started), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(started[0]);
      // The first write sweeps what an earlier kill left; then the writer tells it has begun.
      if (!WritePrivateProfileString("Tail", "Count", std::to_string(last + 1).c_str(), kFile)) _exit(3);
      if (write(started[1], "s", 1) != 1) _exit(4);
      for (long i = last + 2;; ++i)
        if (!WritePrivateProfileString("Tail", "Count", std::to_string(i).c_str(), kFile)) _exit(3);
    }
    close(started[1]);
    char c;
    ASSERT_EQ(read(started[0], &c, 1), 1) << "round " << round;  // the writer is writing now
    close(started[0]);
    // Only the live writer's own temporary may be there (named for its rename this instant).
    for (const std::string& t : temporaries_in(dir))
      EXPECT_NE(t.find(".~tmp" + std::to_string(child) + "-"), std::string::npos)
          << "round " << round << ": a stale temporary outlived a write: " << t;
    seed = seed * 1103515245u + 12345u;
    usleep((seed >> 8) % 2000);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself: " << status;
    std::string text = read_host(path_);
    ASSERT_EQ(text.find("[Big]\r\n" + big + "[Tail]\r\n"), 0u) << "round " << round;
    ASSERT_NE(text.find("End=yes\r\n"), std::string::npos) << "round " << round;
    long count = static_cast<int>(GetPrivateProfileInt("Tail", "Count", -1, kFile));
    EXPECT_GE(count, last) << "round " << round;
    last = count;
    left_named += static_cast<int>(temporaries_in(dir).size());
  }
  EXPECT_GT(last, 0);
  // This process's first write sweeps a temporary the last kill may have left.
  ASSERT_TRUE(WritePrivateProfileString("Tail", "Count", "done", kFile));
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  RecordProperty("kills_that_left_a_named_temporary", left_named);
  std::printf("kills that left a named temporary before the next write: %d of 200\n", left_named);
}

TEST_F(ProfileTest, TemporaryOfAWriterKilledMeanwhileGoesAtTheNextWriteASecondLater) {
  // A writer process that is gone left its temporary while this process goes on writing the
  // same file: a write within the second after this process last looked leaves it (a look per
  // write would cost a directory read each time), the next write after that removes it.
  platform::testing::set_manual_clock(true);
  const std::string dir = root_.host("c/data");
  pid_t gone = fork();
  ASSERT_GE(gone, 0);
  if (gone == 0) _exit(0);
  ASSERT_EQ(waitpid(gone, nullptr, 0), gone);
  const std::string stale = dir + "/.fixture.ini.~tmp" + std::to_string(gone) + "-" + std::to_string(gone);
  write_host(stale, "half a file");
  ASSERT_TRUE(WritePrivateProfileString("Mail", "Counter", "1", kFile));  // this process's first
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  write_host(stale, "half a file");
  ASSERT_TRUE(WritePrivateProfileString("Mail", "Counter", "2", kFile));
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{stale.substr(dir.size() + 1)});
  platform::testing::advance_clock(1000);
  ASSERT_TRUE(WritePrivateProfileString("Mail", "Counter", "3", kFile));
  EXPECT_EQ(temporaries_in(dir), std::vector<std::string>{});
  EXPECT_EQ(get("Mail", "Counter"), "3");
  platform::testing::set_manual_clock(false);
}

TEST_F(ProfileTest, MissingFileReadsAsEmptyAndFirstWriteCreatesIt) {
  const char* file = "C:\\DATA\\NEW.INI";
  char buf[64];
  EXPECT_EQ(GetPrivateProfileString("S", "K", "d", buf, sizeof buf, file), 1);
  EXPECT_STREQ(buf, "d");
  EXPECT_EQ(GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file), 0);
  ASSERT_TRUE(WritePrivateProfileString("S", "K", "v", file));
  EXPECT_EQ(read_host(root_.host("c/data/NEW.INI")), "[S]\r\nK=v\r\n");
  // A folder that does not exist cannot take a file.
  EXPECT_FALSE(WritePrivateProfileString("S", "K", "v", "C:\\NOSUCH\\X.INI"));
}

TEST_F(ProfileTest, BareFileNameLivesInWindowsDirectoryAndWinIniServesProfileCalls) {
  ASSERT_TRUE(WritePrivateProfileString("Sec", "Key", "Val", "MYAPP.INI"));
  EXPECT_EQ(read_host(root_.host("c/WINDOWS/MYAPP.INI")), "[Sec]\r\nKey=Val\r\n");
  ASSERT_TRUE(WriteProfileString("intl", "sLanguage", "enu"));
  char buf[32];
  EXPECT_EQ(GetProfileString("INTL", "slanguage", "", buf, sizeof buf), 3);
  EXPECT_STREQ(buf, "enu");
  EXPECT_EQ(GetPrivateProfileString("intl", "sLanguage", "", buf, sizeof buf, "win.ini"), 3);
  ASSERT_TRUE(WriteProfileString("intl", "iCountry", "-1"));
  EXPECT_EQ(static_cast<int>(GetProfileInt("intl", "iCountry", 5)), -1);
}

// A section's text is every line as it stands (key and value trimmed), lines without '=' and
// lines with an empty key included, blank lines and comments left out; quotes are kept. The
// key list names the keys only. The byte count counts every line given.
TEST_F(ProfileTest, SectionGivesEveryLineAsItStands) {
  write_host(root_.host("c/data/lines.ini"),
             "[S]\r\nname1=val1\r\n  name2 = val2  \r\nname3\r\n=val5\r\n; comment\r\n\r\n"
             "q=\"quoted\"\r\nempty=\r\n  spaced words  \r\n[T]\r\nx=1\r\n");
  const char* file = "C:\\DATA\\LINES.INI";
  char buf[256];
  int n = GetPrivateProfileSection("s", buf, sizeof buf, file);
  std::vector<std::string> want{"name1=val1", "name2=val2", "name3", "=val5", "q=\"quoted\"", "empty=", "spaced words"};
  EXPECT_EQ(split_list(buf), want);
  int count = 0;
  for (const auto& w : want) count += static_cast<int>(w.size()) + 1;
  EXPECT_EQ(n, count);
  n = GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, file);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"name1", "name2", "q", "empty"}));
  // Each line reads back by its key; the line without '=' is no key.
  struct Case {
    const char* key;
    const char* expected;
  } cases[] = {{"name2", "val2"}, {"q", "quoted"}, {"empty", ""}, {"name3", "dflt"}, {"spaced words", "dflt"}};
  for (const auto& c : cases) {
    GetPrivateProfileString("S", c.key, "dflt", buf, sizeof buf, file);
    EXPECT_STREQ(buf, c.expected) << c.key;
  }
}

// CR LF, LF-only and CR-only files read alike.
TEST_F(ProfileTest, ReadsCrLfLfAndCrOnlyFilesAlike) {
  const char* text = "[S];x\nA = 1\n;B=2\n\nC=\"3\"\n[T]\nD=4\n";
  struct Case {
    const char* name;
    const char* eol;
  } cases[] = {{"crlf.ini", "\r\n"}, {"lf.ini", "\n"}, {"cr.ini", "\r"}};
  for (const auto& c : cases) {
    std::string body;
    for (const char* p = text; *p; ++p) {
      if (*p == '\n') body += c.eol;
      else body += *p;
    }
    write_host(root_.host(std::string("c/data/") + c.name), body);
    std::string file = std::string("C:\\DATA\\") + c.name;
    char buf[128];
    int n = GetPrivateProfileSection("S", buf, sizeof buf, file.c_str());
    EXPECT_EQ(split_list(buf), (std::vector<std::string>{"A=1", "C=\"3\""})) << c.name;
    EXPECT_EQ(n, 10) << c.name;
    GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file.c_str());
    EXPECT_EQ(split_list(buf), (std::vector<std::string>{"S", "T"})) << c.name;
    EXPECT_EQ(GetPrivateProfileInt("T", "D", 0, file.c_str()), 4u) << c.name;
    GetPrivateProfileString("S", "C", "", buf, sizeof buf, file.c_str());
    EXPECT_STREQ(buf, "3") << c.name;
  }
}

// Results that fill the buffer exactly fit whole; one byte less cuts them.
TEST_F(ProfileTest, ResultsThatFillTheBufferExactly) {
  struct Case {
    const char* what;
    const char* section;
    const char* key;
    int size;
    int expected;
    std::string bytes;
  } cases[] = {
      {"value, exact", "News", "Host", 17, 16, std::string("news.example.com\0", 17)},
      {"value, one short", "News", "Host", 16, 15, std::string("news.example.co\0", 16)},
      {"sections, exact", nullptr, nullptr, 11, 10, std::string("Mail\0News\0\0", 11)},
      {"sections, one short", nullptr, nullptr, 10, 8, std::string("Mail\0New\0\0", 10)},
      {"keys, exact", "News", nullptr, 6, 5, std::string("Host\0\0", 6)},
      {"keys, one short", "News", nullptr, 5, 3, std::string("Hos\0\0", 5)},
      {"value, size 1", "News", "Host", 1, 0, std::string("\0", 1)},
  };
  for (const auto& c : cases) {
    std::vector<char> buf(static_cast<size_t>(c.size) + 4, '\x7f');
    int n = GetPrivateProfileString(c.section, c.key, "", buf.data(), c.size, kFile);
    EXPECT_EQ(n, c.expected) << c.what;
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.size)), c.bytes) << c.what;
    EXPECT_EQ(buf[static_cast<size_t>(c.size)], '\x7f') << c.what << ": written past the size";
  }
  struct SectionCase {
    int size;
    int expected;
    std::string bytes;
  } sections[] = {{23, 22, std::string("Host=news.example.com\0\0", 23)},
                  {22, 20, std::string("Host=news.example.co\0\0", 22)}};
  for (const auto& c : sections) {
    std::vector<char> buf(static_cast<size_t>(c.size) + 4, '\x7f');
    EXPECT_EQ(GetPrivateProfileSection("News", buf.data(), c.size, kFile), c.expected);
    EXPECT_EQ(std::string(buf.data(), static_cast<size_t>(c.size)), c.bytes);
  }
}

// A NUL byte inside a line ends what the line says (the settings-file fuzzer's find: a key
// listed with its name cut at the NUL was then not found). Every listed key reads back.
TEST_F(ProfileTest, NulInsideALineEndsWhatItSays) {
  write_host(root_.host("c/data/nul.ini"), std::string("[S]\r\nKey=V\r\nO\xc0\x01\0junk=x\r\nA\0B=1\r\n[T\0U]\r\nk=2\r\n", 43));
  const char* file = "C:\\DATA\\NUL.INI";
  char buf[256];
  GetPrivateProfileString(nullptr, nullptr, "", buf, sizeof buf, file);
  std::vector<std::string> sections = split_list(buf);
  EXPECT_EQ(sections, (std::vector<std::string>{"S", "T"}));
  GetPrivateProfileString("S", nullptr, "", buf, sizeof buf, file);
  EXPECT_EQ(split_list(buf), std::vector<std::string>{"Key"});
  GetPrivateProfileSection("S", buf, sizeof buf, file);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"Key=V", "O\xc0\x01", "A"}));
  EXPECT_EQ(GetPrivateProfileInt("T", "k", 0, file), 2u);
  // A write keeps the damaged lines as they were.
  ASSERT_TRUE(WritePrivateProfileString("S", "Key", "W", file));
  std::string disk = read_host(root_.host("c/data/nul.ini"));
  EXPECT_NE(disk.find(std::string("A\0B=1", 5)), std::string::npos);
}

TEST_F(ProfileTest, SectionsReadAndReplacedWhole) {
  char buf[256];
  int n = GetPrivateProfileSection("News", buf, sizeof buf, kFile);
  EXPECT_EQ(split_list(buf), std::vector<std::string>{"Host=news.example.com"});
  EXPECT_EQ(n, 22);
  ASSERT_TRUE(WritePrivateProfileSection("news", "A=1\0B=2\0", kFile));
  n = GetPrivateProfileSection("News", buf, sizeof buf, kFile);
  EXPECT_EQ(split_list(buf), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_FALSE(WritePrivateProfileSection("News", "[X]=1\0", kFile));
}

}  // namespace
