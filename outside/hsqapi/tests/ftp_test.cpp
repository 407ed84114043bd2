// The FTP entries against pyftpdlib on 127.0.0.1 (started here with a temporary root, a user
// and write permission): logins that fail, folder commands, the listing, 10 MB each way
// byte-exact, ASCII mode in both directions, and the refusals.
#include "hsqapi.h"
#include "ftp_servers.h"
#include "test_files.h"

#include <platform/test_support.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using hsqapi_test::file_text;
using hsqapi_test::write_file;
using hsqapi_test::free_port;

class FtpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(reinterpret_cast<uintptr_t>(module_ = LoadLibrary("HSQAPI.DLL")), 32u);
    server_root_ = root_.path() + "/server";
    fs::create_directories(server_root_);
    server_ = std::make_unique<hsqapi_test::PyFtpServer>(server_root_);
    ASSERT_TRUE(server_->running());
  }
  void TearDown() override {
    FTPDISCONNECT(nullptr);
    server_.reset();
    FreeLibrary(module_);
  }
  fs::path local(const std::string& name) { return fs::path(root_.path()) / "c" / name; }
  platform::testing::TempDriveRoot root_;
  std::string server_root_;
  std::unique_ptr<hsqapi_test::FtpServer> server_;
  HMODULE module_ = nullptr;
};

TEST_F(FtpTest, FailedLoginsAndCallsWithoutAConnection) {
  HSQSTATUS st = 99;
  EXPECT_FALSE(FTPCONNECT(server_->address().c_str(), "tester", "wrong", nullptr, &st));
  EXPECT_EQ(st, 4);
  EXPECT_FALSE(FTPCONNECT(server_->address().c_str(), "nobody", "pw-1", nullptr, &st));
  EXPECT_EQ(st, 4);
  EXPECT_FALSE(FTPCONNECT(("127.0.0.1:" + std::to_string(free_port())).c_str(), "tester", "pw-1", nullptr, &st));
  EXPECT_EQ(st, 4);
  EXPECT_FALSE(FTPCONNECT(server_->address().c_str(), "tester", "pw-1\r\nDELE x", nullptr, &st));
  EXPECT_EQ(st, 4);
  EXPECT_FALSE(FTPDISCONNECT(&st));
  EXPECT_EQ(st, 8);
  EXPECT_FALSE(FTPCHANGEDIR("x", &st));
  EXPECT_EQ(st, 8);
  EXPECT_FALSE(FTPSEND("C:\\A", "a", "BINARY", "", &st));
  EXPECT_EQ(st, 8);
}

TEST_F(FtpTest, FoldersListingAndTenMegabytesEachWay) {
  HSQSTATUS st = 99;
  ASSERT_TRUE(FTPCONNECT(server_->address().c_str(), "tester", "pw-1", nullptr, &st));
  ASSERT_TRUE(FTPMAKEDIR("sub", &st));
  EXPECT_TRUE(fs::is_directory(fs::path(server_root_) / "sub"));
  EXPECT_FALSE(FTPMAKEDIR("sub", &st));  // it exists
  EXPECT_EQ(st, 5);
  ASSERT_TRUE(FTPCHANGEDIR("sub", &st));
  EXPECT_FALSE(FTPCHANGEDIR("missing", &st));
  EXPECT_EQ(st, 5);

  std::string data(10 * 1024 * 1024, '\0');
  std::mt19937 rng(43);
  for (auto& c : data) c = static_cast<char>(rng());
  write_file(local("BIG.BIN"), data);
  ASSERT_TRUE(FTPSEND("C:\\BIG.BIN", "big.bin", "binary", "", &st));
  EXPECT_EQ(file_text(fs::path(server_root_) / "sub" / "big.bin") == data, true);
  ASSERT_TRUE(FTPRECEIVE("C:\\BACK.BIN", "big.bin", "BINARY", "", &st));
  EXPECT_EQ(file_text(local("BACK.BIN")) == data, true);
  // A download whose writing fails half-way (files may grow to 1 MB only, for the moment) leaves
  // the local file as it was and nothing beside it.
  {
    write_file(local("BACK.BIN"), "before");
    const std::set<std::string> before = platform::testing::folder_names(local("").string());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{1 << 20, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const BOOL received = FTPRECEIVE("C:\\BACK.BIN", "big.bin", "BINARY", "", &st);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    EXPECT_FALSE(received);
    EXPECT_EQ(file_text(local("BACK.BIN")), "before");
    EXPECT_EQ(platform::testing::folder_names(local("").string()), before);
    ASSERT_TRUE(FTPRECEIVE("C:\\BACK.BIN", "big.bin", "BINARY", "", &st));
    EXPECT_EQ(file_text(local("BACK.BIN")) == data, true);
  }

  ASSERT_TRUE(FTPDIRTOFILE("", "C:\\LIST.TXT", &st));
  EXPECT_NE(file_text(local("LIST.TXT")).find("big.bin"), std::string::npos);
  ASSERT_TRUE(FTPCHANGEDIR("..", &st));
  ASSERT_TRUE(FTPDIRTOFILE("", "C:\\TOP.TXT", &st));
  EXPECT_NE(file_text(local("TOP.TXT")).find("sub"), std::string::npos);
  EXPECT_EQ(file_text(local("TOP.TXT")).find("big.bin"), std::string::npos);

  ASSERT_TRUE(FTPDELETEFILE("sub/big.bin", &st));
  EXPECT_FALSE(fs::exists(fs::path(server_root_) / "sub" / "big.bin"));
  EXPECT_FALSE(FTPDELETEFILE("sub/big.bin", &st));
  EXPECT_EQ(st, 5);
  // A failed download leaves the local file as it was.
  EXPECT_FALSE(FTPRECEIVE("C:\\BACK.BIN", "sub/big.bin", "BINARY", "", &st));
  EXPECT_EQ(st, 5);
  EXPECT_EQ(file_text(local("BACK.BIN")).size(), data.size());
  ASSERT_TRUE(FTPDISCONNECT(&st));
  EXPECT_FALSE(FTPDISCONNECT(&st));
  EXPECT_EQ(st, 8);
}

// An ASCII download ends every line in CR LF whatever the server sent: libcurl hands over the
// text with each line end (CR LF, LF or a lone CR) as LF, and the file gets CR LF for each, also
// when a CR ends one piece of the transfer and its LF starts the next. vsftpd sends ASCII files
// as they stand (pyftpdlib makes every line end CR LF itself), so what the server holds is what
// arrives; a megabyte of random line ends is compared with a conversion of the whole text.
TEST_F(FtpTest, AsciiDownloadsEndEveryLineInCrLf) {
  const std::string folder = root_.path() + "/vsftpd", vs_root = folder + "/root";
  fs::create_directories(vs_root);
  hsqapi_test::Vsftpd vs(folder, vs_root);
  ASSERT_TRUE(vs.running());
  HSQSTATUS st = 99;
  ASSERT_TRUE(FTPCONNECT(vs.address().c_str(), vs.user.c_str(), vs.password.c_str(), nullptr, &st));
  std::string mixed;
  std::mt19937 rng(7);
  const char* const pieces[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\n", "text", "x"};
  while (mixed.size() < 1024 * 1024) mixed += pieces[rng() % std::size(pieces)];
  std::string mixed_crlf;
  for (size_t i = 0; i < mixed.size(); ++i) {
    if (mixed[i] == '\r' && i + 1 < mixed.size() && mixed[i + 1] == '\n') continue;  // the LF ends it
    if (mixed[i] == '\r' || mixed[i] == '\n')
      mixed_crlf += "\r\n";
    else
      mixed_crlf += mixed[i];
  }
  struct Case {
    const char* what;
    std::string sent;
    std::string written;
  };
  const std::vector<Case> cases = {
      {"empty", "", ""},
      {"bare LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR LF kept", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"lone CR and CR CR LF", "a\rb\r\r\nc", "a\r\nb\r\n\r\nc"},
      {"CR last", "a\r", "a\r\n"},
      // Right after a download ending in a CR: libcurl once dropped this one's first LF.
      {"LF first, no line end last", "\n\nend", "\r\n\r\nend"},
      {"a megabyte of mixed line ends", mixed, mixed_crlf},
  };
  for (const auto& c : cases) {
    write_file(fs::path(vs_root) / "t.txt", c.sent);
    ASSERT_TRUE(FTPRECEIVE("C:\\T.TXT", "t.txt", "ASCII", "", &st)) << c.what;
    const std::string got = file_text(local("T.TXT"));
    EXPECT_EQ(got.size(), c.written.size()) << c.what;
    EXPECT_TRUE(got == c.written) << c.what << (got.size() < 40 ? " got " + ::testing::PrintToString(got) : "");
  }
}

// vsftpd run as root is confined to the test's folder: an anonymous client reaches the files
// served and nothing of the machine (the machine's passwd file and host name stay out of reach,
// however the path climbs).
TEST_F(FtpTest, VsftpdKeepsAnonymousClientsInTheTestsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "vsftpd can only be confined when run as root";
  const std::string folder = root_.path() + "/vsftpd", vs_root = folder + "/root";
  fs::create_directories(vs_root);
  write_file(fs::path(vs_root) / "served.txt", "served");
  hsqapi_test::Vsftpd vs(folder, vs_root);
  ASSERT_TRUE(vs.running());
  HSQSTATUS st = 99;
  ASSERT_TRUE(FTPCONNECT(vs.address().c_str(), vs.user.c_str(), vs.password.c_str(), nullptr, &st));
  ASSERT_TRUE(FTPRECEIVE("C:\\SERVED.TXT", "served.txt", "BINARY", "", &st));
  EXPECT_EQ(file_text(local("SERVED.TXT")), "served");
  const std::string machine_passwd = file_text("/etc/passwd");
  for (const char* path : {"/etc/passwd", "../etc/passwd", "../../../../etc/passwd", "/etc/hostname", "/root"}) {
    SCOPED_TRACE(path);
    fs::remove(local("OUT.TXT"));
    if (FTPRECEIVE("C:\\OUT.TXT", path, "BINARY", "", &st)) {
      const std::string got = file_text(local("OUT.TXT"));
      EXPECT_NE(got, machine_passwd);
      EXPECT_EQ(got.find(":/home/"), std::string::npos) << got;
      EXPECT_NE(got, file_text("/etc/hostname"));
    }
  }
  FTPDISCONNECT(&st);
}

TEST_F(FtpTest, AsciiModeAndRefusedArguments) {
  HSQSTATUS st = 99;
  ASSERT_TRUE(FTPCONNECT(server_->address().c_str(), "tester", "pw-1", nullptr, &st));
  write_file(local("NOTE.TXT"), "one\r\ntwo\nthree\r\n");
  ASSERT_TRUE(FTPSEND("C:\\NOTE.TXT", "note.txt", "ASCII", "", &st));
  // The wire carries CR LF once per line; this server keeps ASCII files with its own line ends.
  EXPECT_EQ(file_text(fs::path(server_root_) / "note.txt"), "one\ntwo\nthree\n");
  write_file(fs::path(server_root_) / "unix.txt", "x\ny\r\n");  // this server sends files unconverted
  ASSERT_TRUE(FTPRECEIVE("C:\\UNIX.TXT", "unix.txt", "ascii", "", &st));
  EXPECT_EQ(file_text(local("UNIX.TXT")), "x\r\ny\r\n");

  struct Case {
    const char* what;
    std::function<BOOL(HSQSTATUS*)> call;
  };
  const std::vector<Case> cases = {
      {"unknown mode", [](HSQSTATUS* s) { return FTPSEND("C:\\NOTE.TXT", "n", "EBCDIC", "", s); }},
      {"missing local file", [](HSQSTATUS* s) { return FTPSEND("C:\\NONE.TXT", "n", "ASCII", "", s); }},
      {"empty remote name", [](HSQSTATUS* s) { return FTPRECEIVE("C:\\R.TXT", "", "ASCII", "", s); }},
      {"command in a name", [](HSQSTATUS* s) { return FTPDELETEFILE("x\r\nRMD sub", s); }},
      {"listing into a missing folder", [](HSQSTATUS* s) { return FTPDIRTOFILE("", "C:\\NO\\L.TXT", s); }},
      {"empty folder name", [](HSQSTATUS* s) { return FTPCHANGEDIR("", s); }},
  };
  for (const auto& c : cases) {
    st = 99;
    EXPECT_FALSE(c.call(&st)) << c.what;
    EXPECT_EQ(st, 5) << c.what;
  }
}

}  // namespace
