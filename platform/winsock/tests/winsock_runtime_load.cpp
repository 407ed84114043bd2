// WinSock loaded by name at run time, started, cleaned up and freed by a program that does not
// link it: the tasks that end afterwards (and the process's own at exit) run the kernel's
// task-exit callbacks, which must not reach into an unloaded module.
#include <gtest/gtest.h>
#include <win/kernel.h>
#include <win/module.h>

#include <platform/sched.h>
#include <platform/testing.h>

namespace {

TEST(WinSockAtRunTime, FreedAfterAStartTasksStillEndSafely) {
  for (int round = 0; round < 2; ++round) {
    HINSTANCE h = LoadLibrary("WINSOCK.DLL");
    ASSERT_GT(reinterpret_cast<uintptr_t>(h), 32u);
    using Startup = int(PASCAL*)(WORD, void*);
    using Cleanup = int(PASCAL*)();
    auto startup = reinterpret_cast<Startup>(reinterpret_cast<void*>(GetProcAddress(h, "WSAStartup")));
    auto cleanup = reinterpret_cast<Cleanup>(reinterpret_cast<void*>(GetProcAddress(h, "WSACleanup")));
    ASSERT_NE(startup, nullptr);
    ASSERT_NE(cleanup, nullptr);
    alignas(8) unsigned char data[1024] = {};
    EXPECT_EQ(startup(0x0101, data), 0);
    EXPECT_EQ(cleanup(), 0);
    FreeLibrary(h);
  }
  bool ended = false;
  platform::start_task([&] { ended = true; }, nullptr, "ends");
  platform::testing::run_until_idle();
  EXPECT_TRUE(ended);
}

}  // namespace
