// Two modules linked into one program that both export LIBMAIN and WEP: each module's start
// and exit routine is its own, never the other module's of the same name.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

QV_CAPI int KMODSAMEAID();
QV_CAPI int KMODSAMEBID();

TEST(SameEntryNames, EachModuleStartsWithItsOwnRoutine) {
  ASSERT_EQ(KMODSAMEAID(), 'A');  // both are linked
  ASSERT_EQ(KMODSAMEBID(), 'B');
  HINSTANCE a = LoadLibrary("KMODSAMEA.DLL");
  HINSTANCE b = LoadLibrary("KMODSAMEB.DLL");
  ASSERT_GT(reinterpret_cast<uintptr_t>(a), 32u);
  ASSERT_GT(reinterpret_cast<uintptr_t>(b), 32u);
  const char* events = std::getenv("QV_KMOD_EVENTS");
  ASSERT_NE(events, nullptr);
  const std::string e = events;
  EXPECT_NE(e.find("LibMain:KMODSAMEA;"), std::string::npos) << e;
  EXPECT_NE(e.find("LibMain:KMODSAMEB;"), std::string::npos) << e;
  EXPECT_NE(GetProcAddress(a, "LIBMAIN"), GetProcAddress(b, "LIBMAIN"));
}
