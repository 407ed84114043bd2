// The debugger output, fatal exits, version and error modes.
#include <windows.h>
#include <platform/sched.h>
#include <platform/testing.h>

#include <gtest/gtest.h>

#include <string>

namespace {

class DiagTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::testing::capture_debug_output(true);
    platform::testing::clear_debug_output();
  }
  void TearDown() override { platform::testing::capture_debug_output(false); }
};

TEST_F(DiagTest, DebugOutputIsCapturedForTests) {
  OutputDebugString("first ");
  OutputDebugString(nullptr);
  OutputDebugString("second\n");
  DebugBreak();
  EXPECT_EQ(platform::testing::debug_output(), "first second\nDebugBreak\n");
  platform::testing::clear_debug_output();
  EXPECT_EQ(platform::testing::debug_output(), "");
}

TEST_F(DiagTest, FatalAppExitEndsOnlyTheCallingTask) {
  bool after = false;
  bool started = false;
  platform::Task* t = platform::start_task(
      [&] {
        started = true;
        FatalAppExit(0, "disk on fire");
        after = true;
      },
      nullptr, "doomed");
  HTASK h = platform::task_handle(t);
  for (int i = 0; i < 100 && IsTask(h); ++i) platform::task_yield();
  EXPECT_TRUE(started);
  EXPECT_FALSE(after);
  EXPECT_FALSE(IsTask(h));
  EXPECT_NE(platform::testing::debug_output().find("FatalAppExit: disk on fire"), std::string::npos);
}

TEST_F(DiagTest, VersionAndFlags) {
  DWORD v = GetVersion();
  EXPECT_EQ(LOBYTE(LOWORD(v)), 3);
  EXPECT_EQ(HIBYTE(LOWORD(v)), 10);
  EXPECT_EQ(HIWORD(v), 0x0600);
  EXPECT_EQ(GetWinFlags(), static_cast<DWORD>(WF_PMODE | WF_ENHANCED | WF_CPU486 | WF_80x87));
  EXPECT_NE(GetCurrentPDB(), 0u);
  EXPECT_GT(GetFreeSpace(0), 1u << 20);
}

TEST_F(DiagTest, ErrorModeReturnsThePreviousMode) {
  UINT old = SetErrorMode(SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(old), static_cast<UINT>(SEM_NOOPENFILEERRORBOX));
}

TEST_F(DiagTest, EnvironmentBlockListsVariables) {
  setenv("QV_DIAG_TEST_VAR", "value", 1);
  std::string found;
  for (const char* p = GetDOSEnvironment(); *p; p += strlen(p) + 1)
    if (std::string(p).rfind("QV_DIAG_TEST_VAR=", 0) == 0) found = p;
  EXPECT_EQ(found, "QV_DIAG_TEST_VAR=value");
  unsetenv("QV_DIAG_TEST_VAR");
}

}  // namespace
