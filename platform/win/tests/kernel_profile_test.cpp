// Settings files against fixture INI files in a temporary drive root.
#include <windows.h>
#include <platform/test_support.h>

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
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
  EXPECT_EQ(GetPrivateProfileInt("Mail", "NoDigits", 7, kFile), 7u);
  EXPECT_EQ(GetPrivateProfileInt("Mail", "Empty", 7, kFile), 7u);
  EXPECT_EQ(static_cast<int>(GetPrivateProfileInt("Mail", "Missing", -1, kFile)), -1);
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

TEST_F(ProfileTest, AllNullWriteFlushesAndSucceeds) {
  EXPECT_TRUE(WritePrivateProfileString(nullptr, nullptr, nullptr, kFile));
  EXPECT_EQ(get("Mail", "Port"), "25");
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
