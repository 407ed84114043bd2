// The desktop's time of day follows the desktop clock; starts_as_task tells suite programs
// and stand-ins from outside executables.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/programs.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>

namespace {

int WINAPI idle_main(HINSTANCE, HINSTANCE, LPSTR, int) { return 0; }

TEST(DesktopTimeTest, StartsAtTheHostTimeAndMovesWithTheManualClock) {
  platform::current_task();
  int64_t host = static_cast<int64_t>(std::time(nullptr));
  int64_t t0 = platform::desktop_time();
  EXPECT_LE(std::llabs(t0 - host), 2);
  platform::testing::set_manual_clock(true);
  int64_t a = platform::desktop_time();
  platform::testing::advance_clock(604800ull * 1000 + 1500);
  int64_t b = platform::desktop_time();
  EXPECT_GE(b - a, 604801);
  EXPECT_LE(b - a, 604802);
  EXPECT_EQ(platform::desktop_time(), b);  // stands still between advances
  platform::testing::set_manual_clock(false);
}

TEST(DesktopTimeTest, SetTimeOfDayMovesOnWithTheClock) {
  platform::current_task();
  platform::testing::set_manual_clock(true);
  platform::testing::set_desktop_time(1798794303);  // 2027-01-01 09:05:03 UTC
  EXPECT_EQ(platform::desktop_time(), 1798794303);
  platform::testing::advance_clock(61000);
  EXPECT_EQ(platform::desktop_time(), 1798794364);
  platform::testing::set_desktop_time(0);
  EXPECT_EQ(platform::desktop_time(), 0);
  platform::testing::set_manual_clock(false);
}

TEST(ShellCommandTest, RunsTheTextAsOneShellCommandLine) {
  platform::current_task();
  platform::testing::TempDriveRoot root;
  std::string out = root.host("shell_out.txt");
  // Quotes, a pipe and a redirection reach the shell as they stand.
  std::string command = "printf '%s|' \"a b\" c | tr a-z A-Z > '" + out + "'";
  EXPECT_GT(platform::start_shell_command(command.c_str()), 32u);
  std::string text;
  for (int i = 0; i < 500 && text.size() < 6; ++i) {
    std::ifstream in(out);
    text.assign(std::istreambuf_iterator<char>(in), {});
    if (text.size() < 6) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(text, "A B|C|");
}

TEST(StartsAsTaskTest, StandInsAndSuiteProgramsOnlyNeverOutsideExecutables) {
  platform::current_task();
  platform::testing::register_program("OWNERPROG", idle_main);
  std::string stem;
  EXPECT_TRUE(platform::starts_as_task("C:\\QVSUITE\\OwnerProg.exe -x", &stem));
  EXPECT_EQ(stem, "OWNERPROG");
  EXPECT_TRUE(platform::starts_as_task("\"C:\\Program Dir\\ownerprog\" /a", &stem));
  EXPECT_EQ(stem, "OWNERPROG");
  EXPECT_FALSE(platform::starts_as_task("touch /tmp/x", &stem));
  EXPECT_EQ(stem, "TOUCH");
  EXPECT_FALSE(platform::starts_as_task("/bin/sh -c true", nullptr));
  EXPECT_FALSE(platform::starts_as_task("", &stem));
  EXPECT_FALSE(platform::starts_as_task(nullptr, &stem));
  platform::testing::unregister_program("OWNERPROG");
  EXPECT_FALSE(platform::starts_as_task("OwnerProg.exe", nullptr));
}

}  // namespace
