// The desktop's time of day follows the desktop clock; starts_as_task tells suite programs
// and stand-ins from outside executables.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/programs.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <windows.h>

#include <ctime>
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
