// Messages between tasks, modal loops, filters, WM_QUIT, keyboard translation and timers.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Exercises message passing between cooperating tasks, each with its own queue: sent and posted
// messages, replies, nested loops, filters, quitting, keyboard input, timers and descriptor
// callbacks. A typical test makes a window with an inline handler, starts a second task that makes
// its own window and pumps, and then pumps the main task until a flag set by the other side shows
// up. Tasks take turns when one yields, peeks or waits, so plain local variables serve as signals
// between them. A test that starts a pumping task has to end it, because the fixture compares the
// task count before and after.
constexpr UINT WM_PING = WM_USER + 1;
constexpr UINT WM_PONG = WM_USER + 2;
constexpr UINT WM_DONE = WM_USER + 3;
constexpr UINT WM_ASK = WM_USER + 4;

// Every window of these tests forwards its messages to a std::function kept in a property-free
// table by handle, so each test writes its handlers inline.
std::map<HWND, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>>& handlers() {
  // A function-local static is built on first use, so the table exists whenever the first window
  // message arrives.
  static std::map<HWND, std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>> h;
  return h;
}
// Holds the handler for the window about to be created. CreateWindow sends messages before it
// returns the handle, so the handler can't be stored under that handle beforehand.
std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> g_next_handler;

// Finds the handler by window. The first message of an unknown window claims the waiting handler,
// so creation messages already reach the test's function. Windows without a handler get the
// default processing.
LRESULT test_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto it = handlers().find(hwnd);
  if (it == handlers().end() && g_next_handler) {
    handlers()[hwnd] = std::move(g_next_handler);
    // A moved-from std::function has an unspecified value, so it is emptied explicitly. Otherwise
    // the next new window could take it for a waiting handler.
    g_next_handler = nullptr;
    it = handlers().find(hwnd);
  }
  if (msg == WM_NCDESTROY) {
    // The handler is copied out before its entry is erased, so it can still see this last message,
    // and a later window that gets the same handle value starts without an old handler. Its result
    // is ignored here, as the default processing runs in any case.
    auto fn = it != handlers().end() ? it->second : nullptr;
    handlers().erase(hwnd);
    if (fn) fn(hwnd, msg, wp, lp);
    return DefWindowProc(hwnd, msg, wp, lp);
  }
  if (it != handlers().end() && it->second) return it->second(hwnd, msg, wp, lp);
  return DefWindowProc(hwnd, msg, wp, lp);
}

const char* kClass = "QvMsgTestWindow";

void ensure_class() {
  WNDCLASS wc{};
  // The class is registered once and then shared by the tests, so finding it already there is the
  // normal case after the first window.
  if (GetClassInfo(nullptr, kClass, &wc)) return;
  wc.lpfnWndProc = test_proc;
  wc.lpszClassName = kClass;
  wc.style = CS_GLOBALCLASS;
  ASSERT_NE(RegisterClass(&wc), 0);
}

// Creates a window whose messages go to fn, creation messages included. With a null fn nothing is
// stored in the table and the window has default behaviour.
HWND make_window(std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)> fn, const char* title = "w") {
  ensure_class();
  g_next_handler = std::move(fn);
  HWND h = CreateWindow(kClass, title, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
  // Normally claimed already during creation. If creation failed before any message was sent, this
  // keeps the handler from going to the next window.
  g_next_handler = nullptr;
  return h;
}

// Runs until WM_QUIT, for which GetMessage returns 0. This is the usual body of a helper task and
// the reason why end_task can stop it.
void pump_loop() {
  MSG m;
  while (GetMessage(&m, nullptr, 0, 0)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
}

// Pumps this task's queue (yielding to the others) until pred holds.
bool pump_until(const std::function<bool()>& pred, int rounds = 200000) {
  MSG m;
  for (int i = 0; i < rounds && !pred(); ++i) {
    // Without PM_NOYIELD the peek also gives other tasks a turn, so the loop makes progress for
    // them even when this queue is empty.
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessage(&m);
    }
  }
  // Asked once more after the loop, so a condition met by the very last round counts. Running out
  // of rounds gives false instead of a hang.
  return pred();
}

// Ends a task that runs pump_loop and waits until it is gone.
void end_task(HTASK task) {
  // The quit message makes GetMessage in the task's loop return 0, so the task's function returns.
  // A task that isn't reading its queue would not notice it.
  PostAppMessage(task, WM_QUIT, 0, 0);
  EXPECT_TRUE(pump_until([&] { return !IsTask(task); }));
}

class MessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Called before the count is taken, so that if it sets up a task for this thread, that task is
    // part of the baseline.
    platform::current_task();
    base_tasks_ = platform::task_count();
  }
  void TearDown() override {
    // Done here and not in the tests, so a test that stops at a failed ASSERT still gives real
    // time back to the next one.
    platform::testing::set_manual_clock(false);
    EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running";
  }
  size_t base_tasks_ = 0;
  platform::testing::TempDriveRoot root_;
};

TEST_F(MessageTest, TwoTasksExchangeSentAndPostedMessagesEachOnItsOwnQueue) {
  HTASK main_task = GetCurrentTask();
  HWND b_window = nullptr;
  HTASK b_task = nullptr;
  std::vector<std::string> log;
  LRESULT answer_seen = 0;

  HWND a = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PONG) {
      EXPECT_EQ(GetCurrentTask(), main_task);
      // True only while handling a message that another task sent. The posted WM_DONE below
      // expects the opposite.
      EXPECT_TRUE(InSendMessage());
      log.push_back("A:pong");
      return static_cast<LRESULT>(wp) * 10;
    }
    if (msg == WM_DONE) {
      EXPECT_EQ(GetCurrentTask(), main_task);
      EXPECT_FALSE(InSendMessage());
      log.push_back("A:done");
      answer_seen = lp;
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  ASSERT_NE(a, nullptr);

  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_PING) {
            EXPECT_EQ(GetCurrentTask(), b_task);
            log.push_back("B:ping");
            // B is suspended here until A has handled WM_PONG, which A does while it pumps. With
            // wParam 4 the value sent is 5, and A answers 5 * 10 = 50.
            LRESULT r = SendMessage(a, WM_PONG, wp + 1, 0);
            log.push_back("B:answer");
            // Posting hands the answer over without waiting, so B's handler can finish before A
            // sees it.
            PostMessage(a, WM_DONE, 0, r);
            return 0;
          }
          return DefWindowProc(h, msg, wp, lp);
        });
        pump_loop();
      },
      nullptr, "B");
  // Set before WM_PING is posted, because B's handler compares its current task with this
  // variable.
  b_task = platform::task_handle(t);
  // The window exists only once the new task has had a turn, so the main task has to pump before
  // it can use the handle.
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  EXPECT_EQ(GetWindowTask(b_window), b_task);
  EXPECT_EQ(GetWindowTask(a), main_task);

  ASSERT_TRUE(PostMessage(b_window, WM_PING, 4, 0));
  // The main task's queue never holds B's message.
  MSG m;
  // PM_NOYIELD keeps B from running during this look. Otherwise B could already have taken the
  // message, and the empty result would prove nothing about where it was queued.
  EXPECT_FALSE(PeekMessage(&m, b_window, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  ASSERT_TRUE(pump_until([&] { return answer_seen != 0; }));
  EXPECT_EQ(answer_seen, 50);
  // The pong lies between B's two entries because the send waits for it, while the posted done
  // comes after B's answer.
  EXPECT_EQ(log, (std::vector<std::string>{"B:ping", "A:pong", "B:answer", "A:done"}));

  end_task(b_task);
  EXPECT_FALSE(IsWindow(b_window)) << "a task's windows go with it";
  DestroyWindow(a);
}

TEST_F(MessageTest, SendToAnotherTaskBlocksUntilThatTaskPumps) {
  bool b_pumping = false;
  bool handled_while_pumping = false;
  HWND b_window = nullptr;
  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) {
            // Records the state at the moment of handling. If a plain Yield took sent messages,
            // this would still be false.
            handled_while_pumping = b_pumping;
            return 77;
          }
          return DefWindowProc(h, msg, wp, lp);
        });
        // Busy for a while without looking at the queue: Yield runs others but takes no
        // sent message.
        while (b_window && !b_pumping) {
          // Twenty turns give the main task time to see the window and block in its send while
          // this task is alive but not reading its queue.
          for (int i = 0; i < 20; ++i) Yield();
          b_pumping = true;
        }
        pump_loop();
      },
      nullptr, "busy");
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  EXPECT_FALSE(b_pumping);
  // The answer can come only after the other task reaches pump_loop, so b_pumping has to be true
  // once this returns.
  LRESULT r = SendMessage(b_window, WM_ASK, 0, 0);
  EXPECT_EQ(r, 77);
  EXPECT_TRUE(b_pumping);
  EXPECT_TRUE(handled_while_pumping);
  end_task(platform::task_handle(t));
}

TEST_F(MessageTest, ReplyMessageAnswersTheSenderBeforeTheHandlerEnds) {
  HWND b_window = nullptr;
  bool handler_ended = false;
  bool sender_had_answer_before_end = false;
  LRESULT got = 0;
  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) {
            // Releases the sender with 42 at once, while this handler keeps running. The later 43
            // and the return value 7 don't reach the sender.
            ReplyMessage(42);
            ReplyMessage(43);  // a second reply changes nothing
            // A local loop inside the handler, ended by a message from the sender.
            MSG m;
            bool finished = false;
            while (!finished && GetMessage(&m, nullptr, 0, 0)) {
              // The flag is set before the message is dispatched. The handler has no case for
              // WM_DONE, so it goes on to the default processing and the loop then ends.
              if (m.message == WM_DONE) finished = true;
              DispatchMessage(&m);
            }
            // got belongs to the main task and is assigned when its send returns. Reading 42 here
            // proves that the sender went on while this handler was still active.
            sender_had_answer_before_end = got == 42;
            handler_ended = true;
            return 7;  // ignored: the sender was answered already
          }
          return DefWindowProc(h, msg, wp, lp);
        });
        pump_loop();
      },
      nullptr, "replier");
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  got = SendMessage(b_window, WM_ASK, 0, 0);
  EXPECT_EQ(got, 42);
  // The handler can't have ended yet: it waits for WM_DONE, which is posted only on the next line.
  EXPECT_FALSE(handler_ended);
  PostMessage(b_window, WM_DONE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return handler_ended; }));
  EXPECT_TRUE(sender_had_answer_before_end);
  end_task(platform::task_handle(t));
}

TEST_F(MessageTest, NestedSendsBetweenTwoTasksComeBack) {
  // A sends to B, B's handler sends back to A while A waits: A handles it inside its wait.
  HWND b_window = nullptr;
  int depth_seen = 0;
  HWND a = nullptr;
  a = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PONG) {
      // Stops the recursion at wParam 3. The results on the way back are pong(3) = 100, ping(3) =
      // 101, pong(2) = 102, ping(2) = 103, pong(1) = 104 and ping(1) = 105.
      if (wp < 3) return SendMessage(b_window, WM_PING, wp + 1, 0) + 1;
      depth_seen = static_cast<int>(wp);
      return 100;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_PING) return SendMessage(a, WM_PONG, wp, 0) + 1;
          return DefWindowProc(h, msg, wp, lp);
        });
        pump_loop();
      },
      nullptr, "nested");
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  // ping(1) -> pong(1) -> ping(2) -> pong(2) -> ping(3) -> pong(3)=100, +1 per hop back.
  EXPECT_EQ(SendMessage(b_window, WM_PING, 1, 0), 105);
  EXPECT_EQ(depth_seen, 3);
  end_task(platform::task_handle(t));
  DestroyWindow(a);
}

TEST_F(MessageTest, SendToWindowDestroyedWhileWaitingReturnsZero) {
  HWND b_window = nullptr;
  HWND c_window = nullptr;
  bool kill_c = false;
  platform::Task* tb = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) {
            kill_c = true;  // while the main task waits on C's window, C destroys it
            return 1;
          }
          return DefWindowProc(h, msg, wp, lp);
        });
        pump_loop();
      },
      nullptr, "b");
  platform::Task* tc = platform::start_task(
      [&] {
        c_window = make_window([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) return 99;
          return DefWindowProc(h, msg, wp, lp);
        });
        // C does not look at its queue until its window is gone, so a send to it waits.
        while (IsWindow(c_window)) {
          // Runs only after B has set the flag, and B gets that message while the main task is
          // already waiting. The window therefore disappears under a pending send and not before
          // it.
          if (kill_c) DestroyWindow(c_window);
          Yield();
        }
        // Keeps the task alive after its window is gone, so the zero answer comes from the
        // destroyed window and not from a task that ended.
        pump_loop();
      },
      nullptr, "c");
  ASSERT_TRUE(pump_until([&] { return b_window && c_window; }));
  // Posted and not sent, so the main task can move on to the blocking send below before B reacts.
  PostMessage(b_window, WM_ASK, 0, 0);
  // Returning 0 and not 99 shows that the handler never ran for this message and that the waiting
  // sender was released.
  EXPECT_EQ(SendMessage(c_window, WM_ASK, 0, 0), 0);
  EXPECT_FALSE(IsWindow(c_window));
  // Here the handle is already invalid when the send starts, so this covers the case without any
  // waiting.
  EXPECT_EQ(SendMessage(c_window, WM_ASK, 0, 0), 0);
  end_task(platform::task_handle(tb));
  end_task(platform::task_handle(tc));
}

TEST_F(MessageTest, SendToATaskThatEndsWithoutPumpingReturnsZero) {
  HWND b_window = nullptr;
  bool quit_now = false;
  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) return 9;
          return DefWindowProc(h, msg, wp, lp);
        });
        while (!quit_now) {
          // The loop body runs once. During its single Yield the main task can start its send, and
          // the task then ends with that message still unread.
          quit_now = true;  // one more turn, then end without ever reading the queue
          Yield();
        }
      },
      nullptr, "leaver");
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  EXPECT_EQ(SendMessage(b_window, WM_ASK, 0, 0), 0);
  EXPECT_TRUE(pump_until([&] { return !IsTask(platform::task_handle(t)); }));
  // Ending a task destroys its windows, even though this one never called DestroyWindow.
  EXPECT_FALSE(IsWindow(b_window));
}

// A send from a thread whose task has ended (as when a program's last objects go at exit,
// with windows of other tasks still alive) has no queue to wait on: it returns 0.
TEST_F(MessageTest, SendFromAThreadWhoseTaskHasEndedReturnsZero) {
  // The variables are static because a member function of a local class can't use the automatic
  // variables of the enclosing function, and the destructor needs them.
  static HWND target = nullptr;
  // Starts at -1 so that the expected 0 can't be mistaken for a send that never took place.
  static LRESULT answer = -1;
  static bool sent = false;
  struct SendsAtThreadExit {
    ~SendsAtThreadExit() {
      answer = SendMessage(target, WM_ASK, 0, 0);
      sent = true;
    }
  };
  target = make_window([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_ASK) return 9;
    return DefWindowProc(h, msg, wp, lp);
  });
  platform::Task* t = platform::start_task(
      [] {
        // A thread_local object is destroyed when its thread exits, after the task's function has
        // returned. Using its address below makes sure it is constructed, as an unused one might
        // never be.
        thread_local SendsAtThreadExit at_exit;
        (void)&at_exit;
      },
      nullptr, "ender");
  EXPECT_TRUE(pump_until([&] { return sent && !IsTask(platform::task_handle(t)); }));
  EXPECT_EQ(answer, 0);
  DestroyWindow(target);
}

TEST_F(MessageTest, PostFromAThreadThatIsNoTaskArrivesThroughTheLoop) {
  HWND w = make_window(nullptr);
  // A bare std::thread, not started through start_task, so it has no queue of its own and can only
  // post to the window's task.
  std::thread worker([w] {
    EXPECT_TRUE(PostMessage(w, WM_PING, 11, 22));
    EXPECT_EQ(platform::task_of_this_thread(), nullptr) << "posting does not make the worker a task";
  });
  // Joined before the queue is read, so the message is already waiting and GetMessage doesn't
  // depend on thread timing.
  worker.join();
  MSG m;
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, WM_PING);
  EXPECT_EQ(m.lParam, 22);
  DestroyWindow(w);
}

TEST_F(MessageTest, MessageTimeAndPositionComeWithTheMessage) {
  platform::testing::set_manual_clock(true);
  HWND w = make_window(nullptr);
  platform::set_cursor_position(POINT{12, 34});
  // With the manual clock no time passes between this reading and the post, so the two times can
  // be compared exactly.
  DWORD posted_at = GetTickCount();
  PostMessage(w, WM_PING, 0, 0);
  // Cursor and clock both change between post and take. Getting (12, 34) and the old time shows
  // that both were stored when the message was posted, not read when it was taken.
  platform::set_cursor_position(POINT{99, 99});
  platform::testing::advance_clock(50);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(GetMessageTime(), posted_at);
  EXPECT_EQ(m.time, posted_at);
  EXPECT_EQ(LOWORD(GetMessagePos()), 12);
  EXPECT_EQ(HIWORD(GetMessagePos()), 34);
  DestroyWindow(w);
}

TEST_F(MessageTest, QuitEndsOnlyTheTaskThatPostedIt) {
  HWND b_window = nullptr, c_window = nullptr;
  int b_exit = -1;
  platform::Task* tb = platform::start_task(
      [&] {
        b_window = make_window([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_CLOSE) {
            // The code 3 travels as wParam of WM_QUIT, which ends this task's loop and is then
            // copied to b_exit.
            PostQuitMessage(3);
            return 0;
          }
          return DefWindowProc(h, msg, wp, lp);
        });
        MSG m;
        while (GetMessage(&m, nullptr, 0, 0)) DispatchMessage(&m);
        b_exit = static_cast<int>(m.wParam);
      },
      nullptr, "b");
  platform::Task* tc = platform::start_task(
      [&] {
        c_window = make_window([](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          if (msg == WM_ASK) return 5;
          return DefWindowProc(h, msg, wp, lp);
        });
        pump_loop();
      },
      nullptr, "c");
  HTASK hb = platform::task_handle(tb), hc = platform::task_handle(tc);
  ASSERT_TRUE(pump_until([&] { return b_window && c_window; }));
  PostMessage(b_window, WM_CLOSE, 0, 0);
  ASSERT_TRUE(pump_until([&] { return !IsTask(hb); }));
  EXPECT_EQ(b_exit, 3);
  EXPECT_FALSE(IsWindow(b_window));
  EXPECT_TRUE(IsTask(hc));
  // C must still answer, which it can do only if its own loop did not see B's quit message.
  EXPECT_EQ(SendMessage(c_window, WM_ASK, 0, 0), 5);
  end_task(hc);
}

TEST_F(MessageTest, NestedModalLoopInsideHandlerKeepsDispatching) {
  std::vector<std::string> log;
  bool modal_done = false;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    switch (msg) {
      case WM_ASK: {
        log.push_back("enter");
        PostMessage(h, WM_PING, 1, 0);
        PostMessage(h, WM_PING, 2, 0);
        PostMessage(h, WM_DONE, 0, 0);
        MSG m;
        // The flag is tested before the next wait. After WM_DONE nothing else is queued, so
        // another GetMessage would block for good.
        while (!modal_done && GetMessage(&m, nullptr, 0, 0)) {
          TranslateMessage(&m);
          DispatchMessage(&m);
        }
        log.push_back("leave");
        return 0;
      }
      case WM_PING:
        log.push_back("ping" + std::to_string(wp));
        return 0;
      case WM_DONE:
        modal_done = true;
        return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  PostMessage(w, WM_PING, 0, 0);
  // The window belongs to the calling task, so its procedure is called directly. That is why
  // "enter" is logged before ping0, although ping0 was queued earlier.
  SendMessage(w, WM_ASK, 0, 0);
  // The message posted before the modal loop is taken inside it, in order.
  EXPECT_EQ(log, (std::vector<std::string>{"enter", "ping0", "ping1", "ping2", "leave"}));
  DestroyWindow(w);
}

TEST_F(MessageTest, FiltersSelectByWindowAndRange) {
  HWND a = make_window(nullptr), b = make_window(nullptr);
  PostMessage(a, WM_USER + 10, 1, 0);
  PostMessage(b, WM_USER + 20, 2, 0);
  PostMessage(a, WM_USER + 30, 3, 0);
  PostAppMessage(GetCurrentTask(), WM_USER + 40, 4, 0);
  MSG m;
  struct Case {
    HWND filter;
    UINT lo, hi;
    WPARAM expect;  // 0: nothing
  };
  // The order of the cases matters because each hit removes its message. The window filter takes
  // 2, the ranges take 3 and 4, and only message 1 is left. It lies outside the range of the fifth
  // case and is taken by the last, unfiltered one.
  const Case cases[] = {
      {b, 0, 0, 2},
      {a, WM_USER + 25, WM_USER + 35, 3},
      {nullptr, WM_USER + 40, WM_USER + 40, 4},
      {reinterpret_cast<HWND>(-1), 0, 0, 0},  // thread messages only: none left
      {a, WM_USER + 11, WM_USER + 19, 0},
      {nullptr, 0, 0, 1},
  };
  for (const Case& c : cases) {
    BOOL got = PeekMessage(&m, c.filter, c.lo, c.hi, PM_REMOVE | PM_NOYIELD);
    if (c.expect) {
      ASSERT_TRUE(got) << "expected wParam " << c.expect;
      EXPECT_EQ(m.wParam, c.expect);
    } else {
      EXPECT_FALSE(got) << "unexpected message " << m.message;
    }
  }
  // PM_NOREMOVE leaves the message where it is.
  PostMessage(a, WM_USER + 50, 5, 0);
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE | PM_NOYIELD));
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(m.wParam, 5u);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  // A filter on a destroyed window is an error, not a wait.
  DestroyWindow(b);
  // The result is -1 and not 0, so a caller can tell an invalid window from WM_QUIT. A loop that
  // only tests for non-zero would carry on.
  EXPECT_EQ(GetMessage(&m, b, 0, 0), -1);
  EXPECT_FALSE(PostMessage(b, WM_USER, 0, 0));
  DestroyWindow(a);
}

TEST_F(MessageTest, PostedMessagesOfDestroyedWindowAreDropped) {
  HWND a = make_window(nullptr);
  HWND b = make_window(nullptr);
  PostMessage(a, WM_USER, 1, 0);
  PostMessage(b, WM_USER, 2, 0);
  DestroyWindow(a);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  // The older message belonged to the destroyed window, so the first one found is the message for
  // b.
  EXPECT_EQ(m.hwnd, b);
  EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  DestroyWindow(b);
}

// The posted queue against a plain model: posts and takes interleaved so the store wraps round
// and grows while messages wait, takes by window and by range from the middle, looks without
// removing, and a window destroyed with messages waiting. Every take must return the oldest
// message the filter lets through, and the queue must end empty.
TEST_F(MessageTest, PostedQueueKeepsPostOrderThroughWrapGrowthAndFilteredTakes) {
  HWND win[3] = {make_window(nullptr), make_window(nullptr), make_window(nullptr)};
  std::deque<MSG> model;
  // Goes into wParam and rises with each post, so every message can be told apart and its place in
  // the order is known.
  WPARAM serial = 0;
  // Posts to the real queue and appends the same message to the model, which keeps the two in
  // step.
  auto post = [&](int w, UINT msg) {
    ++serial;
    ASSERT_TRUE(PostMessage(win[w], msg, serial, 0));
    model.push_back(MSG{win[w], msg, serial, 0, 0, {0, 0}});
  };
  auto expect_take = [&](HWND filter, UINT lo, UINT hi, bool remove) {
    // The same rules as the real filter: a null window matches any window, and a range of 0 to 0
    // matches any message. The first match in the deque is the oldest one.
    auto it = std::find_if(model.begin(), model.end(), [&](const MSG& m) {
      return (!filter || m.hwnd == filter) && ((lo == 0 && hi == 0) || (m.message >= lo && m.message <= hi));
    });
    MSG got{};
    BOOL ok = PeekMessage(&got, filter, lo, hi, (remove ? PM_REMOVE : PM_NOREMOVE) | PM_NOYIELD);
    if (it == model.end()) {
      EXPECT_FALSE(ok) << "unexpected wParam " << got.wParam;
      return;
    }
    ASSERT_TRUE(ok) << "expected wParam " << it->wParam;
    EXPECT_EQ(got.wParam, it->wParam);
    EXPECT_EQ(got.hwnd, it->hwnd);
    EXPECT_EQ(got.message, it->message);
    // Erased only for a removing peek. After a mere look the message has to be found again by a
    // later take.
    if (remove) model.erase(it);
  };
  for (int round = 0; round < 12; ++round) {
    // More posts than takes each round: the store passes its first room and doubles twice.
    for (int i = 0; i < 9; ++i) post(i % 3, WM_USER + 1 + static_cast<UINT>((i + round) % 4));
    expect_take(nullptr, 0, 0, false);
    expect_take(win[round % 3], 0, 0, true);
    expect_take(nullptr, WM_USER + 3, WM_USER + 4, true);
    expect_take(win[(round + 1) % 3], WM_USER + 2, WM_USER + 2, true);
    expect_take(nullptr, 0, 0, true);
    expect_take(win[2], WM_USER + 4, WM_USER + 4, false);
  }
  // Each round posts 9 messages and takes at most 4, so after 12 rounds at least 108 - 48 = 60 are
  // waiting. The check makes sure that the next part works on a well-filled queue.
  ASSERT_GT(model.size(), 40u);
  // The middle window goes: its messages leave, the others keep their order.
  DestroyWindow(win[1]);
  model.erase(std::remove_if(model.begin(), model.end(), [&](const MSG& m) { return m.hwnd == win[1]; }),
              model.end());
  while (!model.empty()) expect_take(nullptr, 0, 0, true);
  // The model is empty here, so this expects the real queue to return nothing as well.
  expect_take(nullptr, 0, 0, true);
  // Emptied, the queue takes new posts in order again.
  post(0, WM_USER + 1);
  post(2, WM_USER + 2);
  expect_take(nullptr, 0, 0, true);
  expect_take(nullptr, 0, 0, true);
  expect_take(nullptr, 0, 0, true);
  DestroyWindow(win[0]);
  DestroyWindow(win[2]);
}

TEST_F(MessageTest, RegisteredMessagesAreSharedAndCaseInsensitive) {
  UINT a = RegisterWindowMessage("MSG_CARRIERCONF_DONE");
  UINT b = RegisterWindowMessage("msg_carrierconf_done");
  UINT c = RegisterWindowMessage("QvOtherMessage");
  // Registered messages get numbers from 0xC000 to 0xFFFF, above the WM_USER and WM_APP ranges, so
  // they can't collide with the constants of a window class.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_EQ(RegisterWindowMessage(""), 0u);
  EXPECT_EQ(RegisterWindowMessage(nullptr), 0u);
}

TEST_F(MessageTest, TranslateMessageMakesCharactersWithTheShiftStateOfTheirKey) {
  std::string typed;
  std::vector<UINT> order;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_CHAR) typed += static_cast<char>(wp);
    if (msg == WM_KEYDOWN || msg == WM_KEYUP || msg == WM_CHAR) order.push_back(msg);
    return DefWindowProc(h, msg, wp, lp);
  });
  // Key messages go to the window with the focus, so without this the handler would see no typing.
  SetFocus(w);
  ASSERT_EQ(GetFocus(), w);
  // Everything is queued before the first message is taken: the synchronous key state must
  // still give each key the Shift state it was typed with.
  ASSERT_TRUE(platform::deliver_text("Hi, World!\r"));
  // A negative value means that the key is down. Shift is already up in the immediate state while
  // its key-down still waits in the queue, so the capitals can come out right only if the state
  // follows the messages taken.
  EXPECT_TRUE(GetAsyncKeyState(VK_SHIFT) >= 0);
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  EXPECT_EQ(typed, "Hi, World!\r");
  // WM_CHAR comes between its key's down and up.
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], static_cast<UINT>(WM_KEYDOWN));
  // Ctrl+C makes character 3, and GetKeyState follows what was taken from the queue.
  platform::deliver_key(VK_CONTROL, true);
  platform::deliver_key('C', true);
  typed.clear();
  // Takes the Ctrl key-down alone. The state check that follows must already see Ctrl pressed,
  // although the message was never dispatched.
  ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD));
  EXPECT_LT(GetKeyState(VK_CONTROL), 0);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
    TranslateMessage(&m);
    DispatchMessage(&m);
  }
  // Ctrl with a letter gives the letter's place in the alphabet: 'C' is 67, and 67 - 64 = 3.
  EXPECT_EQ(typed, std::string(1, '\x03'));
  platform::deliver_key('C', false);
  // Both keys are released again and the messages taken below, as GetKeyState reports Ctrl as up
  // only after its key-up has left the queue.
  platform::deliver_key(VK_CONTROL, false);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
  EXPECT_GE(GetKeyState(VK_CONTROL), 0);
  DestroyWindow(w);
}

// ---- timers ----

TEST_F(MessageTest, ThirtySecondWaitRunsInManualTime) {
  platform::testing::set_manual_clock(true);
  bool done = false;
  DWORD waited = 0;
  int rounds = 0;
  platform::Task* t = platform::start_task(
      [&] {
        DWORD t0 = GetTickCount();
        MSG m;
        // The unsigned difference gives the elapsed time even if the tick count wraps round to 0
        // in between.
        while (GetTickCount() - t0 < 30000) {
          if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
          ++rounds;
        }
        waited = GetTickCount() - t0;
        done = true;
      },
      nullptr, "waiter");
  // Lets the waiter run and read its start time before the clock moves. If it started later, its
  // 30 seconds would begin too late.
  platform::testing::run_until_idle();
  // 29 steps reach 29000 ms, which is still short of the limit. The step after the loop makes it
  // 30000.
  for (int s = 0; s < 29; ++s) {
    platform::testing::advance_clock(1000);
    ASSERT_FALSE(done) << "ended after " << s + 1 << " s";
  }
  platform::testing::advance_clock(1000);
  ASSERT_TRUE(pump_until([&] { return done; }));
  EXPECT_EQ(waited, 30000u);
  // The waiter has to get a turn in each step of the clock; otherwise the wait would end without
  // its loop having really polled.
  EXPECT_GT(rounds, 30);
  (void)t;
}

// A timer procedure is a plain function and can't capture, so it reaches the test's local log
// through this pointer. While it is null, calls are ignored.
std::vector<std::pair<UINT, DWORD>>* g_timer_log = nullptr;
void CALLBACK log_timer(HWND, UINT, UINT id, DWORD) {
  if (g_timer_log) g_timer_log->emplace_back(id, GetTickCount());
}

TEST_F(MessageTest, TimersFireInOrderWithTheRightCounts) {
  platform::testing::set_manual_clock(true);
  std::vector<std::pair<UINT, DWORD>> log;
  g_timer_log = &log;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_TIMER) {
      log.emplace_back(static_cast<UINT>(wp), GetTickCount());
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  DWORD start = GetTickCount();
  EXPECT_EQ(SetTimer(w, 1, 100, nullptr), 1u);
  EXPECT_EQ(SetTimer(w, 2, 250, nullptr), 2u);
  // Without a window the passed id is not used as the timer's name. The returned value is the one
  // to keep for KillTimer.
  UINT free_id = SetTimer(nullptr, 0, 400, log_timer);
  EXPECT_NE(free_id, 0u);
  UINT other_id = SetTimer(nullptr, 0, 400, log_timer);
  EXPECT_NE(other_id, free_id) << "each window-less timer gets its own id";
  // Killed before the clock moves, because the count below takes each id other than 1 and 2 for
  // the free timer.
  EXPECT_TRUE(KillTimer(nullptr, other_id));
  // No pump follows before the log is read, so advancing the clock must itself let the due timers
  // be handled.
  platform::testing::advance_clock(1000);
  int c1 = 0, c2 = 0, cf = 0;
  for (size_t i = 0; i < log.size(); ++i) {
    if (i) {
      EXPECT_LE(log[i - 1].second, log[i].second) << "out of order at " << i;
    }
    if (log[i].first == 1) ++c1;
    else if (log[i].first == 2) ++c2;
    else ++cf;
  }
  // In 1000 ms the 100 ms timer fires 10 times, the 250 ms timer 4 times, and the 400 ms timer
  // twice, at 400 and 800.
  EXPECT_EQ(c1, 10);
  EXPECT_EQ(c2, 4);
  EXPECT_EQ(cf, 2);
  EXPECT_EQ(log.front().second - start, 100u);
  EXPECT_TRUE(KillTimer(w, 1));
  // The second kill finds no such timer and reports failure.
  EXPECT_FALSE(KillTimer(w, 1));
  log.clear();
  platform::testing::advance_clock(500);
  for (auto& e : log) EXPECT_NE(e.first, 1u) << "killed timer fired";
  KillTimer(w, 2);
  EXPECT_TRUE(KillTimer(nullptr, free_id));
  // The log is a local variable, so the pointer must not outlive this test.
  g_timer_log = nullptr;
  DestroyWindow(w);
}

TEST_F(MessageTest, DueTimerYieldsOneMessageUntilTakenAndRestartsFromThen) {
  platform::testing::set_manual_clock(true);
  HWND b_window = nullptr;
  bool look = false;
  int first_batch = -1;
  int later = 0;
  platform::Task* t = platform::start_task(
      [&] {
        b_window = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
          // Counts dispatched timer messages only. The first batch is taken by PeekMessage without
          // being dispatched, so it doesn't show up here.
          if (msg == WM_TIMER) ++later;
          return DefWindowProc(h, msg, wp, lp);
        });
        SetTimer(b_window, 9, 100, nullptr);
        while (!look) Yield();  // not looking at the queue while the clock runs
        MSG m;
        int n = 0;
        while (PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD)) ++n;
        first_batch = n;
        pump_loop();
      },
      nullptr, "sleeper");
  ASSERT_TRUE(pump_until([&] { return b_window != nullptr; }));
  platform::testing::advance_clock(1000);  // ten periods pass unseen
  look = true;
  ASSERT_TRUE(pump_until([&] { return first_batch >= 0; }));
  // The ten missed periods are not stored up: a due timer gives a single message until it is
  // taken.
  EXPECT_EQ(first_batch, 1);
  // The period starts again when the message is taken, so 99 ms bring nothing and one more
  // millisecond brings the next message.
  platform::testing::advance_clock(99);
  EXPECT_EQ(later, 0);
  platform::testing::advance_clock(1);
  EXPECT_EQ(later, 1);
  end_task(platform::task_handle(t));
}

TEST_F(MessageTest, FilteredWaitIsNotWokenByATimerItCannotTake) {
  platform::testing::set_manual_clock(true);
  HWND w = make_window(nullptr);
  SetTimer(w, 1, 10, nullptr);
  bool main_blocked = false;
  platform::Task* clock_task = platform::start_task(
      [&] {
        platform::testing::advance_clock(100);  // the main task's timer falls due while it waits
        // If the waiting main task were woken by the due timer, it would count as ready here. Not
        // being ready shows that it is really blocked on its filter.
        main_blocked = !platform::other_tasks_ready();
        PostMessage(w, WM_PING, 0, 0);
      },
      nullptr, "clock");
  MSG m;
  ASSERT_TRUE(GetMessage(&m, w, WM_PING, WM_PING));
  EXPECT_TRUE(main_blocked) << "the wait kept waking for a timer its filter hides";
  ASSERT_TRUE(pump_until([&] { return !IsTask(platform::task_handle(clock_task)); }, 1000));
  // WaitMessage does not return for a due timer that was already seen.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE | PM_NOYIELD));
  main_blocked = false;
  platform::Task* poster = platform::start_task(
      [&] {
        // Lets the main task get as far as WaitMessage and settle there before its state is
        // checked.
        platform::testing::run_until_idle();
        main_blocked = !platform::other_tasks_ready();
        PostMessage(w, WM_PONG, 0, 0);
      },
      nullptr, "poster");
  WaitMessage();
  EXPECT_TRUE(main_blocked);
  // WM_PONG must already be queued when the wait returns, because it is the message that ended it.
  ASSERT_TRUE(PeekMessage(&m, nullptr, WM_PONG, WM_PONG, PM_REMOVE | PM_NOYIELD));
  KillTimer(w, 1);
  ASSERT_TRUE(pump_until([&] { return !IsTask(platform::task_handle(poster)); }, 1000));
  DestroyWindow(w);
}

LRESULT g_fake_calls = 0;
void CALLBACK fake_timer_proc(HWND, UINT, UINT, DWORD) { ++g_fake_calls; }

TEST_F(MessageTest, DispatchOfAForgedTimerMessageCallsNoProcedure) {
  int window_timers = 0;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_TIMER) ++window_timers;
    return DefWindowProc(h, msg, wp, lp);
  });
  // lParam carries a procedure address, as in a real timer message with a callback, but no timer
  // has been set for it yet.
  MSG forged{w, WM_TIMER, 5, reinterpret_cast<LPARAM>(fake_timer_proc), 0, {0, 0}};
  DispatchMessage(&forged);
  EXPECT_EQ(g_fake_calls, 0);
  // With no matching timer the message isn't lost: it goes to the window procedure like any other.
  EXPECT_EQ(window_timers, 1);
  // The same message now matches an existing timer, so dispatching it calls the procedure.
  SetTimer(w, 5, 10, fake_timer_proc);
  DispatchMessage(&forged);
  EXPECT_EQ(g_fake_calls, 1);
  KillTimer(w, 5);
  DestroyWindow(w);
}

TEST_F(MessageTest, RealTimeTimerWakesAWaitingGetMessage) {
  HWND w = make_window(nullptr);
  SetTimer(w, 3, 20, nullptr);
  MSG m;
  // Runs on the real clock and with an empty queue, so the wait has to end by itself after about
  // 20 ms.
  ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
  EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
  EXPECT_EQ(m.wParam, 3u);
  KillTimer(w, 3);
  DestroyWindow(w);
}

}  // namespace

// A queue that never empties (each message posts the next, as a socket whose FD_READ comes
// again after every read) still lets descriptor callbacks run: PeekMessage looks at the
// descriptors at least every fourth call while messages wait, and at once when none does.
TEST_F(MessageTest, DescriptorsAreLookedAtWhilePostedMessagesKeepComing) {
  int fds[2];
  // Non-blocking, so the read loop in the callback ends when the pipe is empty and doesn't hold up
  // the whole task.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  int calls = 0;
  platform::watch_fd(fds[0], EPOLLIN, [&](uint32_t) {
    char c;
    while (read(fds[0], &c, 1) == 1) ++calls;
  });
  int handled = 0;
  HWND w = make_window([&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_PING) {
      ++handled;
      // Each handled message queues its successor, so the queue is never empty when the next peek
      // comes.
      PostMessage(h, WM_PING, 0, 0);
      return 0;
    }
    return DefWindowProc(h, msg, wp, lp);
  });
  ASSERT_TRUE(PostMessage(w, WM_PING, 0, 0));
  MSG m;
  for (int i = 0; i < 8; ++i) {  // settle: the first look may already have been taken
    if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
  }
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    int peeks = 0;
    // One byte was written, so calls must go from round to round + 1 within four peeks. The limit
    // makes a starved descriptor fail the check below and not loop for ever.
    while (calls == round && peeks < 4) {
      ++peeks;
      if (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) DispatchMessage(&m);
    }
    EXPECT_EQ(calls, round + 1) << "after " << peeks << " calls";
  }
  EXPECT_GT(handled, 0);
  // Drops the pending WM_PING together with the window, which ends the chain. Only then can the
  // queue be drained.
  DestroyWindow(w);
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD)) {
  }
  // Unwatched before closing, because the next pipe may get the same descriptor number and must
  // not meet the old callback.
  platform::unwatch_fd(fds[0]);
  close(fds[0]);
  close(fds[1]);
  // An empty queue looks every time.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK | O_CLOEXEC), 0);
  calls = 0;
  platform::watch_fd(fds[0], EPOLLIN, [&](uint32_t) {
    char c;
    while (read(fds[0], &c, 1) == 1) ++calls;
  });
  ASSERT_EQ(write(fds[1], "b", 1), 1);
  // A single peek has to be enough here, as no message is waiting that could put off the look at
  // the descriptors.
  PeekMessage(&m, nullptr, 0, 0, PM_REMOVE | PM_NOYIELD);
  EXPECT_EQ(calls, 1);
  platform::unwatch_fd(fds[0]);
  close(fds[0]);
  close(fds[1]);
}
