// End to end on 127.0.0.1: the stand-in emulator (TERMEMU, started by WinExec) connected to a
// host written here, driven through the terminal session API: screen reads and searches, keys,
// capture, a wait seeing its line arrive, a data tap receiving every byte, and ZMODEM transfers
// with lrzsz running on the host's side.
#include "asyncterm.h"
#include "lrzsz_host.h"

#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <spawn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

using termtest::Host;
namespace fs = std::filesystem;

bool pump_until(const std::function<bool()>& done, DWORD ms = 10000) {
  const DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
    platform::testing::run_until_idle();
  }
  return true;
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string random_bytes(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

constexpr UINT kTapMessage = WM_USER + 50;

class EmulatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_GT(reinterpret_cast<uintptr_t>(LoadLibrary("ASYNCTERM.DLL")), 32u);
    platform::testing::capture_debug_output(true);  // the transfers' trace lines
    host_folder_ = root_.host("host");
    fs::create_directories(host_folder_);
    host_ = std::make_unique<Host>(host_folder_);
    std::string cmd = "TERMEMU -rows 24 -cols 80 127.0.0.1 " + std::to_string(host_->port());
    ASSERT_GT(WinExec(cmd.c_str(), SW_SHOW), 32u);
    ASSERT_TRUE(pump_until([&] { return (emu_ = FindWindow("TelnetClass", nullptr)) != nullptr; }));
    char block[ATAPI_SESSION_BLOCK_SIZE] = {};
    std::strcpy(block + 6, "t1");
    ASSERT_EQ(ATAPICONNECT(emu_, block), 0);
    ASSERT_TRUE(pump_until([&] { return screen_has("login:"); }));
  }
  void TearDown() override {
    if (emu_) {
      ATAPIDISCONNECT(emu_, "", FALSE);
      PostMessage(emu_, WM_CLOSE, 0, 0);  // the emulator's task ends with its window
      pump_until([&] { return !IsWindow(emu_); });
    }
    host_.reset();
    platform::testing::capture_debug_output(false);
  }
  bool screen_has(const char* text) {
    int16_t column = 1, row = 1;
    return ATAPISCRIPTSEARCHSCREEN(emu_, &column, &row, text, static_cast<int>(std::strlen(text))) == 0;
  }
  void keys(const std::string& k) { ASSERT_EQ(ATAPISCRIPTSENDKEY(emu_, k.c_str(), static_cast<WORD>(k.size())), 0); }

  platform::testing::TempDriveRoot root_;
  std::string host_folder_;
  std::unique_ptr<Host> host_;
  HWND emu_ = nullptr;
};

TEST_F(EmulatorTest, ScreenKeysSearchAndCapture) {
  char buf[8] = {};
  ASSERT_EQ(ATAPISCRIPTREADSCREEN(emu_, 1, 1, buf, 7), 0);
  EXPECT_STREQ(buf, "Welcome");
  int16_t column = 1, row = 1;
  ASSERT_EQ(ATAPISCRIPTSEARCHSCREEN(emu_, &column, &row, "login:", 6), 0);
  EXPECT_EQ(column, 1);
  EXPECT_EQ(row, 2);
  int16_t cc = 0, cr = 0;
  ASSERT_EQ(ATAPISCRIPTREADCURSOR(emu_, &cc, &cr), 0);
  EXPECT_EQ(cc, 8);  // after "login: "
  EXPECT_EQ(cr, 2);
  int16_t rows = 0, columns = 0;
  ASSERT_EQ(ATAPISCRIPTSCREENSIZE(emu_, &rows, &columns), 0);
  EXPECT_EQ(rows, 24);
  EXPECT_EQ(columns, 80);
  ASSERT_EQ(ATAPISCRIPTCAPTURE(emu_, "C:\\CAP.TXT", 0), 0);
  keys("say captured line\r");
  ASSERT_TRUE(pump_until([&] { return screen_has("captured line"); }));
  ASSERT_EQ(ATAPISCRIPTCAPTURE(emu_, "", 0), 0);
  EXPECT_EQ(file_text(root_.host("c/CAP.TXT")), "captured line\r\n");
  // The session is known by its name.
  EXPECT_EQ(ATAPISNAMEGETWINDOW("T1"), emu_);
}

TEST_F(EmulatorTest, WaitSeesItsLineAndTapReceivesEveryByte) {
  // A listener window that reads the pending data in pieces of 1000 at each announcement.
  static std::string tapped;
  tapped.clear();
  WNDCLASS wc = {};
  wc.lpfnWndProc = [](HWND h, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == kTapMessage) {
      char buf[1000];
      WORD got = 0;
      for (;;) {
        if (ATAPITELNETDATAGETINTERNAL(h, buf, sizeof buf, &got, TRUE) != 0) break;
        tapped.append(buf, got);
        if (got < sizeof buf) break;
      }
      return 0;
    }
    return DefWindowProc(h, msg, w, l);
  };
  wc.hInstance = GetModuleHandle(nullptr);
  wc.lpszClassName = "EmulatorTapListener";
  RegisterClass(&wc);
  HWND listener = CreateWindow("EmulatorTapListener", "", WS_OVERLAPPEDWINDOW, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandle(nullptr), nullptr);
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_, listener, kTapMessage, 0, 0, -1), 0);
  keys("bytes 20000\r");
  std::string want;
  for (int i = 0; i < 20000; ++i) want += static_cast<char>('A' + i % 26);
  ASSERT_TRUE(pump_until([&] { return tapped.size() >= want.size(); }));
  EXPECT_EQ(tapped, want);

  const LONG id = ATAPIWAITCREATE(emu_);
  ASSERT_GT(id, 0);
  ASSERT_EQ(ATAPITELNETDATAREGISTER(emu_, listener, 0, 0, 0, id), 0);
  ASSERT_EQ(ATAPIWAITADDLINE(id, "ready>", 0), 0);
  ASSERT_EQ(ATAPIWAITADDLINE(id, "done>", 0), 0);
  keys("say all done>\r");
  EXPECT_EQ(ATAPIWAITFORTEXT(id), 2);
  EXPECT_EQ(ATAPIWAITEND(id), 0);
  ATAPITELNETDATAUNREGISTER(listener, id);
  ATAPITELNETDATAUNREGISTER(listener, -1);
  DestroyWindow(listener);
}

TEST_F(EmulatorTest, ZmodemReceiveAndSendWithLrzsz) {
  const std::string down = random_bytes(300000, 1);
  std::ofstream(host_folder_ + "/remote.bin", std::ios::binary) << down;
  keys("sz remote.bin\r");
  ASSERT_EQ(ATAPIRECEIVEFILE(emu_, "remote.bin", "C:\\DOWN.BIN", "/zmodem overwrite"), 0);
  EXPECT_TRUE(pump_until([&] { return host_->transfers_done == 1; }));
  EXPECT_EQ(file_text(root_.host("c/DOWN.BIN")), down);

  const std::string up = random_bytes(200000, 2);
  std::ofstream(root_.host("c/UP.BIN"), std::ios::binary) << up;
  keys("rz\r");
  ASSERT_EQ(ATAPISENDFILE(emu_, "UP.BIN", "C:\\UP.BIN", "/zmodem"), 0);
  ASSERT_TRUE(pump_until([&] { return host_->transfers_done == 2; }, 30000));
  EXPECT_EQ(host_->transfer_status, 0);
  EXPECT_EQ(file_text(host_folder_ + "/UP.BIN"), up);
}

// Kermit against gkermit on the host's side: receives and sends in binary, text (CR LF here, LF
// on the Unix side) and 7-bit form, a folder with its subfolders, and a file sent by its path.
TEST_F(EmulatorTest, KermitReceivesAndSendsWithGkermit) {
  int done = 0;
  auto host_runs = [&](const std::string& command) { keys(command + "\r"); };
  auto finished = [&] {
    ++done;
    EXPECT_TRUE(pump_until([&] { return host_->transfers_done == done; }, 30000));
    EXPECT_EQ(host_->transfer_status, 0);
  };
  auto write = [](const std::string& path, const std::string& bytes) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
  };
  const std::string binary = random_bytes(70000, 9);
  struct Receive {
    const char* options;
    const char* host_mode;
    std::string sent, want;
  };
  const Receive receives[] = {
      {"/kermit binary", "-i", binary, binary},
      {"/kermit text", "-T", "one\ntwo\n\nlast", "one\r\ntwo\r\n\r\nlast"},
      {"/kermit 7bit binary rle", "-i -p s", binary, binary},
  };
  for (const Receive& r : receives) {
    SCOPED_TRACE(r.options);
    write(host_folder_ + "/k.dat", r.sent);
    host_runs(std::string("gkermit -q -X ") + r.host_mode + " -s k.dat");
    ASSERT_EQ(ATAPIRECEIVEFILE(emu_, "k.dat", "C:\\KDOWN.DAT", r.options), 0);
    finished();
    EXPECT_EQ(file_text(root_.host("c/KDOWN.DAT")), r.want);
  }
  // A text receive whose writing fails half-way (files may grow to 35,000 bytes for the moment:
  // gkermit writes the 30,000 bytes of LF text, their CR LF form is 40,000) leaves the local file
  // as it was and nothing beside it.
  {
    std::string lines;
    for (int i = 0; i < 10000; ++i) lines += "ab\n";
    write(host_folder_ + "/k.dat", lines);
    write(root_.host("c/KDOWN.DAT"), "before");
    const std::set<std::string> before = platform::testing::folder_names(root_.host("c"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    signal(SIGXFSZ, SIG_IGN);
    rlimit small{35000, saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    host_runs("gkermit -q -X -T -s k.dat");
    const int result = ATAPIRECEIVEFILE(emu_, "k.dat", "C:\\KDOWN.DAT", "/kermit text");
    ++done;
    const bool ended = pump_until([&] { return host_->transfers_done == done; }, 30000);
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, SIG_DFL);
    ASSERT_TRUE(ended);
    EXPECT_NE(result, 0);  // the failed receive is reported
    const std::string kept = file_text(root_.host("c/KDOWN.DAT"));
    EXPECT_TRUE(kept == "before") << kept.size() << " bytes";
    EXPECT_EQ(platform::testing::folder_names(root_.host("c")), before);
  }

  struct Send {
    const char* options;
    const char* host_mode;
    std::string local, want;
  };
  const Send sends[] = {
      {"/kermit binary", "-i", binary, binary},
      {"/kermit text", "-T", "one\r\ntwo\r\n", "one\ntwo\n"},
      {"/kermit 7bit", "-i -p s", binary, binary},
  };
  for (const Send& c : sends) {
    SCOPED_TRACE(c.options);
    fs::remove(host_folder_ + "/kup.dat");
    write(root_.host("c/KUP.DAT"), c.local);
    host_runs(std::string("gkermit -q -X -w ") + c.host_mode + " -r");
    ASSERT_EQ(ATAPISENDFILE(emu_, "KUP.DAT", "C:\\KUP.DAT", c.options), 0);
    finished();
    EXPECT_EQ(file_text(host_folder_ + "/kup.dat"), c.want);  // gkermit's receive lowers the case
  }

  // A folder with its subfolders: every file goes (the receiver keeps the bare names, in lower
  // case).
  write(root_.host("c/TREE/A/X.BIN"), binary.substr(0, 5000));
  write(root_.host("c/TREE/B/C/Y.BIN"), binary.substr(5000, 3000));
  host_runs("gkermit -q -X -w -i -r");
  ASSERT_EQ(ATAPISENDFILE(emu_, "TREE", "C:\\TREE", "/kermit binary includesubdir"), 0);
  finished();
  EXPECT_EQ(file_text(host_folder_ + "/x.bin"), binary.substr(0, 5000));
  EXPECT_EQ(file_text(host_folder_ + "/y.bin"), binary.substr(5000, 3000));
  // Without includesubdir a folder is refused.
  EXPECT_NE(ATAPISENDFILE(emu_, "TREE", "C:\\TREE", "/kermit binary"), 0);

  // By its path on the drive: a receiver that keeps paths puts it under DATA.
  write(root_.host("c/DATA/KP.BIN"), binary.substr(0, 1000));
  fs::create_directories(host_folder_ + "/DATA");
  host_runs("gkermit -q -X -w -i -P -r");
  ASSERT_EQ(ATAPISENDFILE(emu_, "KP.BIN", "C:\\DATA\\KP.BIN", "/kermit binary usepath"), 0);
  finished();
  EXPECT_EQ(file_text(host_folder_ + "/DATA/KP.BIN"), binary.substr(0, 1000));
}

// XMODEM and XMODEM-1K receives from lrzsz's sx and sx -k, byte for byte, with sizes that are
// not a multiple of the block. XMODEM carries no length, so the file keeps the sender's fill of
// its last block: lrzsz pads with ^Z (0x1A) to a multiple of 128 bytes (sx -k sends the tail in
// 128-byte blocks once less than 1 KB is left).
TEST_F(EmulatorTest, XmodemReceivesFromSxByteForByte) {
  struct Case {
    const char* options;
    const char* sender;
    size_t size;
  };
  const Case cases[] = {
      {"/xmodem", "sx", 1000},         {"/xmodem", "sx", 130},           {"/xmodem", "sx", 1},
      {"/xmodem1k", "sx -k", 5000},    {"/xmodem1k", "sx -k", 1030},     {"/xmodem1k", "sx -k", 2048},
  };
  int done = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.options) + " " + std::to_string(c.size));
    const std::string sent = random_bytes(c.size, static_cast<unsigned>(c.size));
    std::ofstream(host_folder_ + "/x.bin", std::ios::binary) << sent;
    keys(std::string(c.sender) + " x.bin\r");
    ASSERT_EQ(ATAPIRECEIVEFILE(emu_, "x.bin", "C:\\XDOWN.BIN", c.options), 0);
    ++done;
    ASSERT_TRUE(pump_until([&] { return host_->transfers_done == done; }));
    EXPECT_EQ(host_->transfer_status, 0);
    const size_t padded = (c.size + 127) / 128 * 128;
    EXPECT_EQ(file_text(root_.host("c/XDOWN.BIN")), sent + std::string(padded - c.size, '\x1a'));
  }
}

}  // namespace
