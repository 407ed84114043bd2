// The scheduler: one task runs at a time, control passes at yield points, foreign threads and
// file descriptors wake an idle desktop, task slots and exit callbacks, the manual clock.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT WM_WAKE = WM_USER + 11;

LRESULT CALLBACK plain_proc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }

HWND plain_window() {
  WNDCLASS wc{};
  if (!GetClassInfo(nullptr, "QvSchedPlain", &wc)) {
    wc.lpfnWndProc = plain_proc;
    wc.lpszClassName = "QvSchedPlain";
    RegisterClass(&wc);
  }
  return CreateWindow("QvSchedPlain", "", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

bool pump_until(const std::function<bool()>& pred, int rounds = 200000) {
  MSG m;
  for (int i = 0; i < rounds && !pred(); ++i) {
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  }
  return pred();
}

class SchedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::current_task();
    base_ = platform::task_count();
  }
  void TearDown() override {
    platform::testing::set_manual_clock(false);
    EXPECT_EQ(platform::task_count(), base_);
  }
  size_t base_ = 1;
};

TEST_F(SchedTest, TasksTakeTurnsOnlyAtYieldPoints) {
  std::string log;
  std::vector<platform::Task*> tasks;
  for (char name : std::string("ABC")) {
    tasks.push_back(platform::start_task(
        [&log, name] {
          for (int i = 0; i < 3; ++i) {
            log += name;
            Yield();
          }
        },
        nullptr, std::string(1, name).c_str()));
  }
  EXPECT_EQ(log, "") << "new tasks wait for the creator's next yield";
  platform::testing::run_until_idle();
  EXPECT_EQ(log, "ABCABCABC");
  for (platform::Task* t : tasks) EXPECT_FALSE(IsTask(platform::task_handle(t)));
}

TEST_F(SchedTest, OnlyOneTaskRunsAtATime) {
  std::atomic<int> inside{0};
  std::atomic<int> worst{0};
  auto body = [&] {
    for (int i = 0; i < 50; ++i) {
      int now = ++inside;
      worst = std::max(worst.load(), now);
      std::this_thread::yield();  // were another task's thread running too, it would show now
      --inside;
      Yield();
    }
  };
  for (int i = 0; i < 4; ++i) platform::start_task(body, nullptr, "spinner");
  platform::testing::run_until_idle();
  pump_until([&] { return platform::task_count() == base_; });
  EXPECT_EQ(worst.load(), 1);
}

TEST_F(SchedTest, ThreadThatCallsInBecomesATaskAndWaitsForTheBaton) {
  std::atomic<bool> ran{false};
  std::atomic<HTASK> its_task{nullptr};
  std::thread th([&] {
    HTASK t = GetCurrentTask();  // registers, then waits until the main task yields
    its_task = t;
    ran = true;
  });
  // Without a yield the new task cannot run, however long we wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(ran.load());
  ASSERT_TRUE(pump_until([&] { return ran.load(); }));
  th.join();
  EXPECT_NE(its_task.load(), GetCurrentTask());
  EXPECT_FALSE(IsTask(its_task.load())) << "a task ends with its thread";
  EXPECT_TRUE(IsTask(GetCurrentTask()));
}

TEST_F(SchedTest, RunOnLoopFromAForeignThreadWakesAnIdleDesktop) {
  HWND w = plain_window();
  std::thread th([w] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    platform::run_on_loop([w] { PostMessage(w, WM_WAKE, 7, 0); });
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));  // blocks with nothing queued until the closure runs
  EXPECT_EQ(m.message, WM_WAKE);
  EXPECT_EQ(m.wParam, 7u);
  th.join();
  DestroyWindow(w);
}

TEST_F(SchedTest, WatchedPipeCallsBackWhileTheTaskWaitsInGetMessage) {
  HWND w = plain_window();
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  std::vector<char> got;
  ASSERT_TRUE(platform::watch_fd(fds[0], EPOLLIN, [&](uint32_t ev) {
    EXPECT_TRUE(ev & EPOLLIN);
    char c;
    while (read(fds[0], &c, 1) == 1) got.push_back(c);
    PostMessage(w, WM_WAKE, got.size(), 0);
  }));
  std::thread th([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ssize_t n = write(fds[1], "xy", 2);
    (void)n;
  });
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_WAKE);
  EXPECT_EQ(std::string(got.begin(), got.end()), "xy");
  th.join();
  platform::unwatch_fd(fds[0]);
  EXPECT_FALSE(platform::modify_fd(fds[0], EPOLLIN));
  close(fds[0]);
  close(fds[1]);
  DestroyWindow(w);
}

TEST_F(SchedTest, WatchedSocketsStayLiveWhileATaskIsBusy) {
  // A task that never waits still lets descriptor callbacks run at its yield points.
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  int calls = 0;
  platform::watch_fd(fds[0], EPOLLIN, [&](uint32_t) {
    char c;
    while (read(fds[0], &c, 1) == 1) ++calls;
  });
  ASSERT_EQ(write(fds[1], "a", 1), 1);
  MSG m;
  for (int i = 0; i < 1000 && calls == 0; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  EXPECT_EQ(calls, 1);
  platform::unwatch_fd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}

int g_slot = -1;

TEST_F(SchedTest, CallbacksThatUnwatchOrReplaceRegistrationsInOneBatch) {
  // Two pipes ready in the same batch: the first callback replaces its own registration (its
  // running callback must survive that) and unwatches the second pipe, whose event in the same
  // batch is then stale and must not run. The replacement reports the readiness that holds.
  int a[2], b[2];
  ASSERT_EQ(pipe2(a, O_NONBLOCK | O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(b, O_NONBLOCK | O_CLOEXEC), 0);
  std::vector<std::string> calls;
  std::string tag = "first";
  auto on_b = [&](uint32_t) { calls.push_back("b"); };
  auto on_a = [&, tag](uint32_t) {
    calls.push_back(tag);  // the captured state of the callback that runs stays valid
    platform::unwatch_fd(b[0]);
    platform::unwatch_fd(a[0]);
    calls.push_back(tag + "-after");
    ASSERT_TRUE(platform::watch_fd(a[0], EPOLLIN, [&](uint32_t) {
      char c;
      while (read(a[0], &c, 1) == 1) calls.push_back(std::string("second:") + c);
    }));
  };
  ASSERT_EQ(write(a[1], "x", 1), 1);
  ASSERT_EQ(write(b[1], "y", 1), 1);
  // Registered in this order, both ready: one epoll batch reports a, then b.
  ASSERT_TRUE(platform::watch_fd(a[0], EPOLLIN, on_a));
  ASSERT_TRUE(platform::watch_fd(b[0], EPOLLIN, on_b));
  MSG m;
  for (int i = 0; i < 100 && calls.size() < 3; ++i) PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "first-after", "second:x"}));
  platform::unwatch_fd(a[0]);
  EXPECT_FALSE(platform::modify_fd(b[0], EPOLLIN));
  for (int fd : {a[0], a[1], b[0], b[1]}) close(fd);
}
std::vector<std::string>* g_events = nullptr;
void slot_gone(void* p) {
  if (g_events) g_events->push_back("slot:" + *static_cast<std::string*>(p));
  delete static_cast<std::string*>(p);
}

TEST_F(SchedTest, EndingTaskRunsExitCallbacksThenFreesItsSlots) {
  std::vector<std::string> events;
  g_events = &events;
  if (g_slot < 0) {
    g_slot = platform::register_task_slot(slot_gone);
    platform::on_task_exit([](platform::Task* t) {
      if (g_events && platform::current_task() == t) g_events->push_back(std::string("exit:") + platform::task_name(t));
    });
  }
  platform::Task* t = platform::start_task(
      [] { platform::set_task_slot(platform::current_task(), g_slot, new std::string("mine")); }, nullptr, "worker");
  EXPECT_EQ(platform::task_from_handle(platform::task_handle(t)), t);
  EXPECT_STREQ(platform::task_name(t), "worker");
  pump_until([&] { return !IsTask(platform::task_handle(t)); });
  EXPECT_EQ(events, (std::vector<std::string>{"exit:worker", "slot:mine"}));
  EXPECT_EQ(platform::task_from_handle(platform::task_handle(t)), nullptr);
  g_events = nullptr;
}

// The running task is read from the thread's own pointer on the message and socket roads: each
// thread sees its own task there, and a thread that is no task sees none (and stays no task).
TEST_F(SchedTest, EachThreadReadsItsOwnLiveTaskWithoutACall) {
  EXPECT_EQ(platform::tls_live_task, platform::current_task());
  bool foreign_has_none = false;
  std::thread([&] {
    foreign_has_none = platform::tls_live_task == nullptr && platform::task_of_this_thread() == nullptr;
  }).join();
  EXPECT_TRUE(foreign_has_none);
  platform::Task* in_body = nullptr;
  platform::Task* inline_in_body = nullptr;
  platform::Task* t = platform::start_task(
      [&] {
        in_body = platform::tls_live_task;
        inline_in_body = platform::current_task_inline();
      },
      nullptr, "reader");
  pump_until([&] { return !IsTask(platform::task_handle(t)); });
  EXPECT_EQ(in_body, t);
  EXPECT_EQ(inline_in_body, t);
  EXPECT_EQ(platform::current_task_inline(), platform::current_task());
}

TEST_F(SchedTest, ManualClockStandsStillAndWakesWaitersWhenAdvanced) {
  platform::testing::set_manual_clock(true);
  DWORD t0 = GetTickCount();
  EXPECT_EQ(GetTickCount(), t0);
  bool woke = false;
  uint64_t woke_at = 0;
  platform::start_task(
      [&] {
        platform::task_wait(platform::now_ms() + 500);
        woke = true;
        woke_at = platform::now_ms();
      },
      nullptr, "sleeper");
  platform::testing::run_until_idle();
  platform::testing::advance_clock(499);
  EXPECT_FALSE(woke);
  platform::testing::advance_clock(1);
  EXPECT_TRUE(woke);
  EXPECT_EQ(woke_at - t0, 500u);
  EXPECT_EQ(GetTickCount() - t0, 500u);
  pump_until([&] { return platform::task_count() == base_; });
  platform::testing::set_manual_clock(false);
  DWORD after = GetTickCount();
  EXPECT_GE(after, t0 + 500) << "leaving manual time never turns the clock back";
}

TEST_F(SchedTest, TaskFunctionsRejectUnknownTasks) {
  EXPECT_TRUE(IsTask(GetCurrentTask()));
  EXPECT_FALSE(IsTask(nullptr));
  EXPECT_FALSE(IsTask(reinterpret_cast<HTASK>(0x7)));
  EXPECT_FALSE(PostAppMessage(reinterpret_cast<HTASK>(0x7), WM_USER, 0, 0));
  EXPECT_GE(GetNumTasks(), 1u);
  DirectedYield(reinterpret_cast<HTASK>(0x7));  // nothing to yield to: returns
  EXPECT_EQ(GetTimerResolution(), 1000u);
}

}  // namespace
