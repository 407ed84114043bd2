// Hook chains: WH_GETMESSAGE, WH_KEYBOARD, WH_CALLWNDPROC, WH_MSGFILTER, the order of a chain,
// unhooking, hooks of ended tasks; and WinHelp's record.
#include <gtest/gtest.h>
#include <platform/hooks_internal.h>
#include <platform/sched.h>
#include <platform/test_support.h>
#include <platform/testing.h>
#include <platform/windows_internal.h>
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "window_fixture.h"

namespace {

using namespace testwin;
// Drives hook chains with small hook procedures that append to one shared log, then compares that
// log with the order or content the test expects. A test installs its hooks, then posts or sends a
// message, delivers a key or calls a filter, and pumps where another task or a posted message is
// involved. The fixture empties the log first, and afterwards removes the hooks installed through
// hook() and checks that the task count is back where it began. A test that starts a peer task
// therefore has to end it. The last test uses the same fixture for the record of WinHelp calls.
class HookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the count, so whatever task this call sets up for the test thread belongs to
    // the base.
    platform::current_task();
    base_tasks_ = platform::task_count();
    g_log.clear();
  }
  void TearDown() override {
    // A test may already have removed some of these. Unhooking a second time just returns FALSE,
    // and the result is ignored.
    for (HHOOK h : hooks_) UnhookWindowsHookEx(h);
    EXPECT_EQ(platform::task_count(), base_tasks_) << "a test left a task running";
  }
  // A null task installs the hook for all tasks. The handle check is an EXPECT because gtest's
  // ASSERT macros need a function that returns void.
  HHOOK hook(int kind, HOOKPROC proc, HTASK task) {
    HHOOK h = SetWindowsHookEx(kind, proc, nullptr, task);
    EXPECT_NE(h, nullptr);
    hooks_.push_back(h);
    return h;
  }
  size_t base_tasks_ = 0;
  std::vector<HHOOK> hooks_;
  platform::testing::TempDriveRoot root_;
 public:
  // Public and static because the hook procedures are free functions that have no fixture object
  // to reach it through.
  static std::vector<std::string> g_log;
};
std::vector<std::string> HookTest::g_log;

constexpr UINT WM_ONE = WM_USER + 1;
constexpr UINT WM_TWO = WM_USER + 2;

HHOOK g_getmsg_hook;
LRESULT rewrite_getmessage(int code, WPARAM wp, LPARAM lp) {
  MSG* m = reinterpret_cast<MSG*>(lp);
  // Logs the number before the rewrite below: WM_ONE is WM_USER + 1, so it reads "get:1". wp tells
  // whether the caller removes the message or just looks.
  HookTest::g_log.push_back("get:" + std::to_string(m->message - WM_USER) + (wp == PM_REMOVE ? ":remove" : ":look"));
  if (m->message == WM_ONE) m->message = WM_TWO;
  return CallNextHookEx(g_getmsg_hook, code, wp, lp);
}

TEST_F(HookTest, GetMessageHookSeesAndRewritesTheMessageAboutToBeReturned) {
  HWND w = make_window(nullptr);
  g_getmsg_hook = hook(WH_GETMESSAGE, rewrite_getmessage, GetCurrentTask());
  PostMessage(w, WM_ONE, 7, 0);
  MSG m;
  ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(m.message, WM_TWO);
  ASSERT_TRUE(GetMessage(&m, w, 0, 0));
  EXPECT_EQ(m.message, WM_TWO);
  EXPECT_EQ(m.wParam, 7u);
  // The second entry is 1 again, not 2: the rewrite during the look changed the MSG handed back,
  // and the queued message stayed WM_ONE.
  EXPECT_EQ(g_log, (std::vector<std::string>{"get:1:look", "get:1:remove"}));
  DestroyWindow(w);
}

std::vector<WPARAM> g_keys;
LRESULT swallow_x(int code, WPARAM wp, LPARAM lp) {
  if (code == HC_ACTION) g_keys.push_back(wp);
  // Answers nonzero without passing on, which discards the key. This covers the release of X as
  // well as the press.
  if (code >= 0 && wp == 'X') return 1;
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(HookTest, KeyboardHookSeesKeysOfEveryTaskAndThrowsAwayWhatItAnswers) {
  // A global outlives a test, so it is emptied here; the fixture clears just g_log.
  g_keys.clear();
  std::vector<WPARAM> peer_got;
  HWND peer;
  HTASK task = start_window_task(
      [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
        if (msg == WM_KEYDOWN) peer_got.push_back(wp);
        return DefWindowProc(h, msg, wp, lp);
      },
      &peer);
  ASSERT_NE(peer, nullptr);
  // A hook for every task, installed by this one.
  hook(WH_KEYBOARD, swallow_x, nullptr);
  // The focus decides which task takes the keys, so the peer's window gets it before the first key
  // is delivered.
  SetActiveWindow(peer);
  SetFocus(peer);
  for (UINT key : {UINT('A'), UINT('X'), UINT('B')}) {
    platform::deliver_key(key, true);
    platform::deliver_key(key, false);
  }
  ASSERT_TRUE(pump_until([&] { return peer_got.size() >= 2; }));
  // The wait above ends at the second key press. Running on until idle lets the last release reach
  // the hook and would expose an X that arrived late.
  platform::testing::run_until_idle();
  EXPECT_EQ(peer_got, (std::vector<WPARAM>{'A', 'B'})) << "the swallowed key never reaches the window";
  // Each press and release, seen on the peer's task as it took them.
  EXPECT_EQ(g_keys, (std::vector<WPARAM>{'A', 'A', 'X', 'X', 'B', 'B'}));
  // The window's handler holds a reference to peer_got, so the peer has to end before this
  // function returns.
  end_task(task);
}

LRESULT record_task_key(int code, WPARAM wp, LPARAM lp) {
  // The key is logged as a decimal number: 'P' is 80, giving "key80".
  if (code == HC_ACTION) HookTest::g_log.push_back("key" + std::to_string(wp));
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(HookTest, TaskHookSeesOnlyItsOwnTasksKeys) {
  HWND peer;
  HTASK task = start_window_task(nullptr, &peer);
  HWND mine = make_window(nullptr);
  hook(WH_KEYBOARD, record_task_key, task);
  SetActiveWindow(mine);
  SetFocus(mine);
  platform::deliver_key('M', true);
  // The condition is never true, so this pumps up to its limit and gives a wrongly routed key time
  // to show up in the log.
  pump_until([] { return false; }, 50);
  EXPECT_TRUE(g_log.empty());
  SetActiveWindow(peer);
  SetFocus(peer);
  platform::deliver_key('P', true);
  ASSERT_TRUE(pump_until([] { return !g_log.empty(); }));
  // One entry, because just the press of P is delivered, and M went to a task this hook does not
  // cover.
  EXPECT_EQ(g_log, (std::vector<std::string>{"key80"}));
  end_task(task);
  DestroyWindow(mine);
}

LRESULT record_sent(int code, WPARAM wp, LPARAM lp) {
  auto* cwp = reinterpret_cast<CWPSTRUCT*>(lp);
  if (cwp->message == WM_ONE) {
    // For this hook wp tells whether the message comes from another task: zero for the send to the
    // test's own window, nonzero for the send to the peer.
    HookTest::g_log.push_back(std::string(wp ? "other:" : "same:") + std::to_string(cwp->wParam));
    cwp->wParam += 100;  // the window sees what the hook left
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(HookTest, CallWndProcHookSeesSentMessagesInTheReceivingTask) {
  // Both windows share one handler and so one list, which shows the order of arrival across the
  // two tasks.
  std::vector<WPARAM> got;
  Handler record = [&](HWND h, UINT msg, WPARAM wp, LPARAM lp) -> LRESULT {
    if (msg == WM_ONE) got.push_back(wp);
    return DefWindowProc(h, msg, wp, lp);
  };
  HWND peer;
  HTASK task = start_window_task(record, &peer);
  HWND mine = make_window(record);
  hook(WH_CALLWNDPROC, record_sent, nullptr);
  SendMessage(mine, WM_ONE, 1, 0);
  SendMessage(peer, WM_ONE, 2, 0);
  PostMessage(mine, WM_ONE, 3, 0);  // posted messages do not pass this hook
  // The two sends are done when SendMessage returns; the pumping is for the posted message.
  pump_until([&] { return got.size() == 3; });
  // The hook adds 100 to what is sent, so 1 and 2 arrive as 101 and 102, while the posted 3
  // arrives unchanged.
  EXPECT_EQ(got, (std::vector<WPARAM>{101, 102, 3}));
  EXPECT_EQ(g_log, (std::vector<std::string>{"same:1", "other:2"}));
  end_task(task);
  DestroyWindow(mine);
}

// Each chain procedure passes its own handle to CallNextHookEx, which finds the next hook from it.
// A test must set these before the chain runs.
HHOOK g_first, g_second, g_third;
LRESULT chain_a(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("a");
  return CallNextHookEx(g_first, code, wp, lp);
}
LRESULT chain_b(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("b");
  // Unhooks itself while the chain runs; the call still passes on.
  UnhookWindowsHookEx(g_second);
  return CallNextHookEx(g_second, code, wp, lp);
}
LRESULT chain_c(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("c");
  // Answering without CallNextHookEx ends the chain here, so the older hooks do not run for
  // WM_TWO.
  if (reinterpret_cast<MSG*>(lp)->message == WM_TWO) return 1;
  return CallNextHookEx(g_third, code, wp, lp);
}

TEST_F(HookTest, ChainRunsNewestFirstAndSurvivesAHookThatUnhooksItself) {
  g_first = hook(WH_MSGFILTER, chain_a, GetCurrentTask());
  g_second = hook(WH_MSGFILTER, chain_b, GetCurrentTask());
  g_third = hook(WH_MSGFILTER, chain_c, GetCurrentTask());
  MSG m{nullptr, WM_ONE, 0, 0, 0, {0, 0}};
  // FALSE because the call gets as far as chain_a, the oldest hook, and no procedure on the way
  // answers nonzero.
  EXPECT_FALSE(platform::call_msgfilter_hook(&m, MSGF_DIALOGBOX));
  EXPECT_EQ(g_log, (std::vector<std::string>{"c", "b", "a"}));
  g_log.clear();
  EXPECT_FALSE(CallMsgFilter(&m, MSGF_MENU));
  EXPECT_EQ(g_log, (std::vector<std::string>{"c", "a"})) << "b is gone";
  g_log.clear();
  m.message = WM_TWO;
  EXPECT_TRUE(platform::call_msgfilter_hook(&m, MSGF_DIALOGBOX)) << "a hook that answers nonzero handled it";
  EXPECT_EQ(g_log, (std::vector<std::string>{"c"}));
  EXPECT_FALSE(UnhookWindowsHookEx(g_second)) << "already gone";
}

LRESULT count_peer(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("peer");
  return CallNextHookEx(nullptr, code, wp, lp);
}

TEST_F(HookTest, HooksGoWithTheTaskThatInstalledThem) {
  HHOOK installed = nullptr;
  platform::Task* t = platform::start_task(
      [&] { installed = SetWindowsHookEx(WH_GETMESSAGE, count_peer, nullptr, nullptr); }, nullptr, "installer");
  HTASK h = platform::task_handle(t);
  ASSERT_TRUE(pump_until([&] { return !IsTask(h); }));
  ASSERT_NE(installed, nullptr);
  HWND w = make_window(nullptr);
  PostMessage(w, WM_ONE, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessage(&m, w, 0, 0));
  EXPECT_TRUE(g_log.empty());
  EXPECT_FALSE(UnhookWindowsHookEx(installed));
  DestroyWindow(w);
}

LRESULT log_getmessage(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("log:" + std::to_string(reinterpret_cast<MSG*>(lp)->wParam));
  return CallNextHookEx(nullptr, code, wp, lp);
}
HHOOK g_self_unhooker;
LRESULT unhook_self(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("once:" + std::to_string(reinterpret_cast<MSG*>(lp)->wParam));
  UnhookWindowsHookEx(g_self_unhooker);
  return CallNextHookEx(g_self_unhooker, code, wp, lp);
}

// The message functions skip the hook code while a kind has no hook: installing, removing and
// a hook that removes itself in the middle of its call must each be seen by the next message.
TEST_F(HookTest, GetMessageHooksComeAndGoBetweenMessages) {
  HWND w = make_window(nullptr);
  MSG m;
  // Passes one numbered message through the queue, so the log shows which messages met a hook. An
  // ASSERT that fails in here leaves just the lambda, not the test.
  auto take = [&](WPARAM n) {
    ASSERT_TRUE(PostMessage(w, WM_ONE, n, 0));
    ASSERT_TRUE(PeekMessage(&m, w, 0, 0, PM_REMOVE | PM_NOYIELD));
    EXPECT_EQ(m.wParam, n);
  };
  take(1);
  HHOOK a = SetWindowsHookEx(WH_GETMESSAGE, log_getmessage, nullptr, GetCurrentTask());
  ASSERT_NE(a, nullptr);
  take(2);
  ASSERT_TRUE(UnhookWindowsHookEx(a));
  take(3);
  g_self_unhooker = SetWindowsHookEx(WH_GETMESSAGE, unhook_self, nullptr, GetCurrentTask());
  ASSERT_NE(g_self_unhooker, nullptr);
  take(4);
  take(5);
  // A hook of another kind does not make GetMessage call its hooks.
  HHOOK k = hook(WH_KEYBOARD, log_getmessage, GetCurrentTask());
  // Had the keyboard hook been called for a fetched message, "log:6" would appear below.
  take(6);
  ASSERT_TRUE(UnhookWindowsHookEx(k));
  HHOOK b = hook(WH_GETMESSAGE, log_getmessage, GetCurrentTask());
  (void)b;
  take(7);
  // Messages 1, 3, 5 and 6 are absent: no WH_GETMESSAGE hook was installed when they were taken.
  EXPECT_EQ(g_log, (std::vector<std::string>{"log:2", "once:4", "log:7"}));
  DestroyWindow(w);
}

// Covers an unknown kind, a null procedure, a handle that is no task, and handles that are no
// hook. CallNextHookEx answers 0 for such a handle.
TEST_F(HookTest, BadHookRequestsAreRefused) {
  EXPECT_EQ(SetWindowsHookEx(42, count_peer, nullptr, nullptr), nullptr);
  EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(SetWindowsHookEx(WH_KEYBOARD, count_peer, nullptr, reinterpret_cast<HTASK>(0x1234)), nullptr);
  EXPECT_FALSE(UnhookWindowsHookEx(nullptr));
  EXPECT_FALSE(UnhookWindowsHookEx(reinterpret_cast<HHOOK>(0x99)));
  EXPECT_EQ(CallNextHookEx(reinterpret_cast<HHOOK>(0x99), 0, 0, 0), 0);
}

LRESULT old_style(int code, WPARAM wp, LPARAM lp);
// Filled from SetWindowsHook's result and handed by address to DefHookProc, so it must be set
// before the chain runs.
HOOKPROC g_old_next;
LRESULT old_style(int code, WPARAM wp, LPARAM lp) {
  HookTest::g_log.push_back("old");
  return DefHookProc(code, wp, lp, &g_old_next);
}

TEST_F(HookTest, OldInterfacePassesOnThroughDefHookProc) {
  hook(WH_MSGFILTER, chain_a, GetCurrentTask());
  // chain_a passes on through g_first, which may still hold a handle from an earlier test.
  g_first = hooks_.back();
  g_old_next = SetWindowsHook(WH_MSGFILTER, old_style);
  ASSERT_NE(g_old_next, nullptr);
  MSG m{nullptr, WM_ONE, 0, 0, 0, {0, 0}};
  CallMsgFilter(&m, MSGF_DIALOGBOX);
  EXPECT_EQ(g_log, (std::vector<std::string>{"old", "a"}));
  // The old interface names a hook by kind and procedure. This one is not in hooks_, so the test
  // has to remove it itself.
  EXPECT_TRUE(UnhookWindowsHook(WH_MSGFILTER, old_style));
  EXPECT_FALSE(UnhookWindowsHook(WH_MSGFILTER, old_style));
}

TEST_F(HookTest, WinHelpIsRecordedAndRefusesABadWindow) {
  platform::testing::clear_winhelp_calls();
  HWND w = make_window(nullptr);
  EXPECT_TRUE(WinHelp(w, "C:\\QV\\MAIL.HLP", HELP_CONTEXT, 10833));
  EXPECT_TRUE(WinHelp(w, nullptr, HELP_QUIT, 0));
  EXPECT_FALSE(WinHelp(reinterpret_cast<HWND>(0x7777), "X.HLP", HELP_INDEX, 0));
  auto calls = platform::testing::winhelp_calls();
  // Two records for three calls: the one with the bad window is refused and leaves no record.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].hwnd, w);
  EXPECT_EQ(calls[0].help_file, "C:\\QV\\MAIL.HLP");
  EXPECT_EQ(calls[0].command, static_cast<UINT>(HELP_CONTEXT));
  EXPECT_EQ(calls[0].data, 10833u);
  EXPECT_EQ(calls[1].command, static_cast<UINT>(HELP_QUIT));
  DestroyWindow(w);
}

}  // namespace
