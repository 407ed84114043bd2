// Telnet sessions end to end on 127.0.0.1 against a telnet-like host written here: option
// negotiation, a login prompt with a password the host does not echo, VT output with cursor
// addressing, clearing and colours, keys, screen reads and searches, capture, a line wait, the
// peer closing, and the families that answer 131.
#include "hsqapi.h"
#include "telnet_host.h"
#include "test_files.h"

#include <platform/loopback_listener.h>
#include <platform/test_support.h>
#include <platform/gdi_testing.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using hsqapi_test::file_text;
using hsqapi_test::write_file;

using hsqapi_test::Host;

bool pump_until(const std::function<bool()>& done, DWORD ms = 10000) {
  const DWORD start = GetTickCount();
  MSG m;
  while (!done()) {
    if (GetTickCount() - start > ms) return false;
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessage(&m);
    } else {
      platform::testing::run_until_idle();
      usleep(1000);
    }
  }
  return true;
}

bool screen_has(const char* text) {
  int16_t row = 1, column = 1;
  HSQSTATUS st = 99;
  return SEARCHEM(text, &row, &column, &st) && st == 0;
}

std::string screen_at(int row, int column, int length) {
  char buf[7001] = {};
  HSQSTATUS st = 99;
  if (!READSCREEN(buf, static_cast<int16_t>(length), static_cast<int16_t>(row), static_cast<int16_t>(column), &st)) return "<failed>";
  return buf;
}

class TelnetSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(reinterpret_cast<uintptr_t>(module_ = LoadLibrary("HSQAPI.DLL")), 32u); }
  void TearDown() override {
    DISCONNECTEXITEM("A", nullptr);
    FreeLibrary(module_);
  }
  // Opens session A on host and logs in.
  void open_and_log_in(Host& host) {
    HSQSTATUS st = 99;
    ASSERT_TRUE(EMULATION(202));
    ASSERT_TRUE(SETTELNET("127.0.0.1", static_cast<int16_t>(host.port()), &st));
    ASSERT_TRUE(ACTIVATE("a", &st));
    ASSERT_EQ(st, 0);
    ASSERT_TRUE(pump_until([] { return screen_has("login:"); }));
  }
  platform::testing::TempDriveRoot root_;
  HMODULE module_ = nullptr;
};

TEST_F(TelnetSessionTest, NegotiatesLogsInAndReadsTheVtScreen) {
  Host host(true);
  open_and_log_in(host);
  HWND window = GETCONNECTIONWINDOW("A");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(FindWindow("TelnetClass", nullptr), window);
  EXPECT_TRUE(IsWindowVisible(window));
  // The client agreed to echo and SGA from the host, offered VT100 and a 80x24 window.
  const std::string naws("\xff\xfa\x1f\x00\x50\x00\x18\xff\xf0", 9);
  ASSERT_TRUE(pump_until([&] { return host.negotiation().find(naws) != std::string::npos; }));
  const std::string n = host.negotiation();
  EXPECT_NE(n.find("\xff\xfd\x01"), std::string::npos);
  EXPECT_NE(n.find("\xff\xfd\x03"), std::string::npos);
  EXPECT_NE(n.find("\xff\xfb\x18"), std::string::npos);
  EXPECT_NE(n.find(std::string("\xff\xfa\x18\x00VT100\xff\xf0", 10)), std::string::npos);
  EXPECT_EQ(screen_at(1, 1, 24), "Welcome to the test host");

  HSQSTATUS st = 99;
  ASSERT_TRUE(CAPTUREON("C:\\CAPTURE.TXT", 2, &st));
  ASSERT_TRUE(SENDKEYEM("guest@E", &st));
  ASSERT_TRUE(pump_until([] { return screen_has("Password:"); }));
  EXPECT_EQ(screen_at(2, 1, 12), "login: guest");  // the host's echo, shown once
  ASSERT_TRUE(SENDKEYEM("s3cr@@t@E", &st));
  ASSERT_TRUE(pump_until([] { return screen_has("READY"); }));
  EXPECT_FALSE(screen_has("s3cr"));  // neither the host nor this side echoes a password
  EXPECT_EQ(host.lines(), "guest\ns3cr@t\n");
  EXPECT_FALSE(screen_has("Welcome"));  // cleared

  EXPECT_EQ(screen_at(3, 5, 7), " READY ");
  int16_t row = 0, column = 0;
  ASSERT_TRUE(READCURSOR(&row, &column, &st));
  EXPECT_EQ(row, 4);
  EXPECT_EQ(column, 3);
  ASSERT_TRUE(SCREENSIZE(&row, &column, &st));
  EXPECT_EQ(row, 24);
  EXPECT_EQ(column, 80);
  row = 1, column = 1;
  ASSERT_TRUE(SEARCHEM("READY", &row, &column, &st));
  EXPECT_EQ(st, 0);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 6);
  row = 3, column = 7;  // the search starts past the text
  ASSERT_TRUE(SEARCHEM("READY", &row, &column, &st));
  EXPECT_EQ(st, 7);
  EXPECT_EQ(row, 0);
  EXPECT_EQ(column, 0);
  ASSERT_TRUE(WAITX(0, &st));

  // A line wait sees the second of its texts arrive.
  LPCSTR texts[] = {"never", "pong"};
  ASSERT_TRUE(WAITLINEPREPARE(texts, 2, nullptr));
  int16_t index = 5;
  ASSERT_TRUE(WAITFORTEXT(&index));
  EXPECT_EQ(index, -1);
  ASSERT_TRUE(SENDKEYEM("say \x1b[31mpong\x1b[0m@E", &st));
  ASSERT_TRUE(pump_until([&] { return WAITFORTEXT(&index) && index == 1; }));
  EXPECT_TRUE(WAITSTOP());
  EXPECT_FALSE(WAITFORTEXT(&index));

  ASSERT_TRUE(CAPTUREOFF());
  const std::string captured = file_text(root_.path() + "/c/CAPTURE.TXT");
  EXPECT_NE(captured.find("Password: "), std::string::npos);
  EXPECT_NE(captured.find("READY"), std::string::npos);
  EXPECT_EQ(captured.find("s3cr"), std::string::npos);

  fs::create_directories(platform::testing::program_folder() + "/../screenshots");
  const std::string shot = platform::testing::program_folder() + "/../screenshots/hsqapi_telnet_session.png";
  InvalidateRect(window, nullptr, FALSE);
  UpdateWindow(window);
  EXPECT_TRUE(platform::testing::save_window_png(window, shot));

  // The host closes: the window stays with its screen, keys and WAITX give 14.
  ASSERT_TRUE(SENDKEYEM("exit@E", &st));
  ASSERT_TRUE(pump_until([&] { return !WAITX(0, &st); }));
  EXPECT_EQ(st, 14);
  EXPECT_TRUE(screen_has("bye"));
  EXPECT_FALSE(SENDKEYEM("x", &st));
  EXPECT_EQ(st, 14);
  EXPECT_TRUE(IsWindow(window));
  ASSERT_TRUE(DISCONNECTEXITEM("a", &st));
  EXPECT_FALSE(IsWindow(window));
  EXPECT_FALSE(READSCREEN(std::string(8, 0).data(), 1, 1, 1, &st));
  EXPECT_EQ(st, 13);
}

TEST_F(TelnetSessionTest, AsciiTransfersOverTheSession) {
  Host host(true);
  open_and_log_in(host);
  HSQSTATUS st = 99;
  ASSERT_TRUE(SENDKEYEM("u@E", &st));
  ASSERT_TRUE(SENDKEYEM("p@E", &st));
  ASSERT_TRUE(pump_until([] { return screen_has("READY"); }));
  write_file(root_.path() + "/c/UP.TXT", "alpha @E\r\nbeta\nlast\x1a junk");
  ASSERT_TRUE(FTASCIISEND("C:\\UP.TXT", "store", &st));
  ASSERT_TRUE(pump_until([&] { return host.lines().find("last\n") != std::string::npos; }));
  EXPECT_EQ(host.lines(), "u\np\nstore\nalpha @E\nbeta\nlast\n");  // file text is not key syntax
  ASSERT_TRUE(FTASCIIRECEIVE("C:\\DOWN.TXT", "show", &st));
  EXPECT_EQ(file_text(root_.path() + "/c/DOWN.TXT"), "first line\r\n\x1b[1msecond\x1b[0m line\r\n");
  struct Case {
    const char* what;
    std::function<BOOL(HSQSTATUS*)> call;
  };
  const std::vector<Case> cases = {
      {"missing file to send", [](HSQSTATUS* s) { return FTASCIISEND("C:\\NONE.TXT", "", s); }},
      {"file in a missing folder", [](HSQSTATUS* s) { return FTASCIIRECEIVE("C:\\NO\\D.TXT", "show", s); }},
  };
  for (const auto& c : cases) {
    st = 99;
    EXPECT_FALSE(c.call(&st)) << c.what;
    EXPECT_EQ(st, 18) << c.what;
  }
  ASSERT_TRUE(RELEASEHSQ(nullptr));
  EXPECT_FALSE(FTASCIISEND("C:\\UP.TXT", "", &st));
  EXPECT_EQ(st, 13);
}

TEST_F(TelnetSessionTest, EchoesLocallyWhenTheHostDoesNot) {
  Host host(false);
  open_and_log_in(host);
  HSQSTATUS st = 99;
  ASSERT_TRUE(SENDKEYEM("guest@E", &st));
  ASSERT_TRUE(pump_until([] { return screen_has("Password:"); }));
  EXPECT_EQ(screen_at(2, 1, 12), "login: guest");
  EXPECT_EQ(host.negotiation(), "");
}

TEST_F(TelnetSessionTest, BadArgumentsGiveTheirStatuses) {
  Host host(true);
  open_and_log_in(host);
  char buf[16] = "x";
  int16_t row = 0, column = 0;
  struct Case {
    const char* what;
    std::function<BOOL(HSQSTATUS*)> call;
    HSQSTATUS status;
  };
  const std::vector<Case> cases = {
      {"length over 7000", [&](HSQSTATUS* s) { return READSCREEN(buf, 7001, 1, 1, s); }, 17},
      {"negative length", [&](HSQSTATUS* s) { return READSCREEN(buf, -1, 1, 1, s); }, 17},
      {"row past the screen", [&](HSQSTATUS* s) { return READSCREEN(buf, 1, 25, 1, s); }, 2},
      {"column 0", [&](HSQSTATUS* s) { return READSCREEN(buf, 1, 1, 0, s); }, 2},
      {"search from column 81", [&](HSQSTATUS* s) { row = 1, column = 81; return SEARCHEM("x", &row, &column, s); }, 2},
      {"unknown key mnemonic", [](HSQSTATUS* s) { return SENDKEYEM("ab@X", s); }, 15},
      {"key text ending in @", [](HSQSTATUS* s) { return SENDKEYEM("ab@", s); }, 15},
      {"no session B", [](HSQSTATUS* s) { return CONNECTEM("B", s); }, 13},
      {"not a session letter", [](HSQSTATUS* s) { return CONNECTEM("1", s); }, 13},
      {"disconnect unknown", [](HSQSTATUS* s) { return DISCONNECTEM("Q", s); }, 13},
      {"capture mode 3", [](HSQSTATUS* s) { return CAPTUREON("C:\\CAP.TXT", 3, s); }, 19},
      {"capture in a missing folder", [](HSQSTATUS* s) { return CAPTUREON("C:\\NO\\CAP.TXT", 2, s); }, 19},
      {"3270 settings", [](HSQSTATUS* s) { return SETTN3270("h", 23, 2, 1, s); }, 131},
      {"5250 settings", [](HSQSTATUS* s) { return SETTN5250("h", 23, 2, 1, s); }, 131},
      {"write screen", [](HSQSTATUS* s) { return WRITESCREEN("x", 1, 1, s); }, 131},
      {"read attribute", [&](HSQSTATUS* s) { return READATTRIBUTE(1, 1, &row, &column, s); }, 131},
      {"set cursor", [](HSQSTATUS* s) { return SETCURSOREM(1, 1, s); }, 131},
      {"dial", [](HSQSTATUS* s) { return DIAL("123", 1, s); }, 131},
      {"3270 transfer", [](HSQSTATUS* s) { return FT3270SEND("a", "b", "c", s); }, 131},
  };
  for (const auto& c : cases) {
    HSQSTATUS st = 99;
    EXPECT_FALSE(c.call(&st)) << c.what;
    EXPECT_EQ(st, c.status) << c.what;
  }
  // READSCREEN of length 0 gives an empty text; a read past the end stops at the end.
  HSQSTATUS st = 99;
  ASSERT_TRUE(READSCREEN(buf, 0, 1, 1, &st));
  EXPECT_STREQ(buf, "");
  ASSERT_TRUE(READSCREEN(buf, 10, 24, 78, &st));
  EXPECT_EQ(std::strlen(buf), 3u);
  // The session is still attached after the refusals; "*" attaches the first active one.
  ASSERT_TRUE(RELEASEHSQ(nullptr));
  EXPECT_FALSE(WAITX(0, &st));
  EXPECT_EQ(st, 13);
  ASSERT_TRUE(CONNECTEM("*", &st));
  EXPECT_TRUE(WAITX(0, &st));
  ASSERT_TRUE(DISCONNECTEM("a", &st));
  EXPECT_FALSE(SENDKEYEM("x", &st));
  EXPECT_EQ(st, 13);
  ASSERT_TRUE(CONNECTEM("a", &st));
  // Emulation types: 200 and 201 are accepted but have no emulator; others are refused.
  EXPECT_FALSE(EMULATION(7));
  ASSERT_TRUE(EMULATION(200));
  EXPECT_FALSE(ACTIVATE("C", &st));
  EXPECT_EQ(st, 131);
  EXPECT_FALSE(CONNECTEM("D", &st));
  EXPECT_EQ(st, 131);
  ASSERT_TRUE(EMULATION(202));
}

TEST_F(TelnetSessionTest, HostThatDoesNotAnswerAndHiddenWindow) {
  HSQSTATUS st = 99;
  ASSERT_TRUE(EMULATION(202));
  platform::testing::RefusingPort refusing;
  ASSERT_GT(refusing.port(), 0);
  ASSERT_TRUE(SETTELNET("127.0.0.1", static_cast<int16_t>(refusing.port()), &st));
  EXPECT_FALSE(ACTIVATE("A", &st));
  EXPECT_EQ(st, 138);
  EXPECT_EQ(GETCONNECTIONWINDOW("A"), nullptr);
  Host host(true);
  ASSERT_TRUE(SETTELNET("127.0.0.1", static_cast<int16_t>(host.port()), &st));
  ASSERT_TRUE(ACTIVATEANDHIDE("A", &st));
  EXPECT_TRUE(IsIconic(GETCONNECTIONWINDOW("A")));
  ASSERT_TRUE(pump_until([] { return screen_has("login:"); }));
  // A second session placed where the script asks.
  Host second(true);
  ASSERT_TRUE(SETTELNET("127.0.0.1", static_cast<int16_t>(second.port()), &st));
  EXPECT_FALSE(ACTIVATEATPOS("B", 10, 20, 0, 300, &st));
  EXPECT_EQ(st, 2);
  ASSERT_TRUE(ACTIVATEATPOS("B", 10, 20, 500, 300, &st));
  RECT r = {};
  GetWindowRect(GETCONNECTIONWINDOW("b"), &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.right - r.left, 500);
  EXPECT_EQ(r.bottom - r.top, 300);
  ASSERT_TRUE(pump_until([] { return screen_has("login:"); }));  // B is attached now
  ASSERT_TRUE(DISCONNECTEXITEM("B", &st));
}

}  // namespace
