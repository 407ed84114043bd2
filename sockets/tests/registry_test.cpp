// The per-task record: start-up counts, one window per task, the dispatcher's folding of read
// and close events inside ONRECEIVE, and the Aux queue.
#include "sockets_fixture.h"

#include <cstring>
#include <memory>

using namespace qvstest;

namespace {

class RegistryTest : public SocketsTest {};

// A socket in the task's table that WinSock itself never signals (no events selected), so
// every event the test sees is one it posted.
void make_quiet(CQVWINSOCK& s) { ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1); }

}  // namespace

TEST_F(RegistryTest, InitAndTermAreCountedPerTask) {
  EXPECT_EQ(QVWINSOCKTERM(), 1);  // no record: nothing to do
  WSADATA data;
  std::memset(&data, 0, sizeof data);
  ASSERT_EQ(QVWINSOCKINIT(&data), 1);
  EXPECT_EQ(data.wVersion, 0x0101);
  HWND w = notify_window();
  ASSERT_NE(w, nullptr);
  char title[64] = {0};
  GetWindowText(w, title, sizeof title);
  EXPECT_STREQ(title, "Notification Window");
  ASSERT_EQ(QVWINSOCKINIT(nullptr), 1);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 1);  // WSAStartup once
  EXPECT_EQ(QVWINSOCKTERM(), 1);
  EXPECT_TRUE(IsWindow(w));
  EXPECT_EQ(QVWINSOCKTERM(), 1);
  EXPECT_FALSE(IsWindow(w));
  EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
}

TEST_F(RegistryTest, TwoTasksHaveTheirOwnWindows) {
  ASSERT_EQ(QVWINSOCKINIT(nullptr), 1);
  HWND mine = notify_window();
  HWND theirs = nullptr;
  HTASK their_task = nullptr;
  bool peer_done = false;
  platform::start_task(
      [&] {
        CQVWINSOCK s;
        their_task = GetCurrentTask();
        theirs = notify_window();
        s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1");
        peer_done = true;
      },
      nullptr, "peer");
  ASSERT_TRUE(pump_until([&] { return peer_done; }));
  pump_pending();
  ASSERT_NE(theirs, nullptr);
  EXPECT_NE(theirs, mine);
  EXPECT_EQ(GetWindowTask(mine), GetCurrentTask());
  EXPECT_NE(their_task, GetCurrentTask());
  EXPECT_FALSE(IsWindow(theirs));  // their last object gave it back
  EXPECT_TRUE(IsWindow(mine));
  EXPECT_EQ(QVWINSOCKTERM(), 1);
}

TEST_F(RegistryTest, GrantedVersionOtherThanOneOneFails) {
  platform::testing::set_winsock_versions(0x0001, 0x0001);
  EXPECT_EQ(QVWINSOCKINIT(nullptr), 0);
  EXPECT_EQ(platform::testing::winsock_startup_count(), 0);
  EXPECT_EQ(notify_window(), nullptr);
  platform::testing::set_winsock_versions(0, 0);
}

TEST_F(RegistryTest, ReadsDuringReceiveFoldIntoOneMoreCall) {
  Recorder s;
  make_quiet(s);
  s.read_in_receive = false;
  SOCKET h = s.GETSOCKETHANDLE();
  int nested_receives = 0;
  s.on_call = [&](const Call& c) {
    if (c.what != "receive" || s.count("receive") != 1) return;
    // Two reads and a close arrive while the first ONRECEIVE runs, and are pumped here.
    post_event(h, FD_READ, 0);
    post_event(h, FD_READ, 0);
    post_event(h, FD_CLOSE, 9);
    size_t before = s.calls.size();
    pump_pending();
    nested_receives = static_cast<int>(s.calls.size() - before);
  };
  post_event(h, FD_READ, 7);
  ASSERT_TRUE(pump_until([&] { return s.count("close") == 1; }));
  pump_pending();
  EXPECT_EQ(nested_receives, 0);  // nothing ran inside the handler
  ASSERT_EQ(s.calls.size(), 3u);
  EXPECT_EQ(s.calls[0].what, "receive");
  EXPECT_EQ(s.calls[1].what, "receive");
  EXPECT_EQ(s.calls[2].what, "close");
  EXPECT_EQ(s.calls[2].arg, 7);  // the read's error, not the close's
}

TEST_F(RegistryTest, AuxQueueKeepsOrderAcrossClose) {
  Recorder a, b, c, d;
  make_quiet(a);
  make_quiet(b);
  make_quiet(c);
  make_quiet(d);
  std::vector<std::string> order;
  auto log = [&](const char* name) { return [&order, name](const Call& call) { order.push_back(std::string(name) + ":" + call.what); }; };
  a.on_call = log("a");
  b.on_call = log("b");
  c.on_call = log("c");
  d.on_call = log("d");
  post_event(b.GETSOCKETHANDLE(), FD_WRITE, 0);
  post_event(a.GETSOCKETHANDLE(), FD_OOB, 0);
  post_event(c.GETSOCKETHANDLE(), FD_OOB, 0);
  post_event(d.GETSOCKETHANDLE(), FD_WRITE, 0);
  a.CLOSE();  // takes the queue's socket events: a's are dropped, the rest saved
  d.CLOSE();  // a saved event of a socket closed meanwhile is dropped
  post_event(b.GETSOCKETHANDLE(), FD_ACCEPT, 0);  // arrives later
  pump_pending();
  std::vector<std::string> want = {"b:send", "c:oob", "b:accept"};
  EXPECT_EQ(order, want);
  EXPECT_EQ(a.calls.size(), 0u);
  EXPECT_EQ(d.calls.size(), 0u);
}

// Events of two tasks, taken in turn, each reach the record of the window they came to; a
// record made again after the last TERM gets the events of its new window.
TEST_F(RegistryTest, EventsReachTheRecordOfTheirWindowAcrossTasksAndRestarts) {
  HWND first = nullptr;
  {
    Recorder mine;
    make_quiet(mine);
    first = notify_window();
    int peer_calls = -1;
    bool peer_posted = false, main_posted = false, peer_done = false;
    platform::start_task(
        [&] {
          Recorder theirs;
          make_quiet(theirs);
          post_event(theirs.GETSOCKETHANDLE(), FD_READ, 0);
          peer_posted = true;
          pump_until([&] { return main_posted; });  // the main task dispatches between ours
          pump_pending();
          post_event(theirs.GETSOCKETHANDLE(), FD_WRITE, 0);
          pump_pending();
          peer_calls = static_cast<int>(theirs.calls.size());
          peer_done = true;
        },
        nullptr, "peer");
    ASSERT_TRUE(pump_until([&] { return peer_posted; }));
    post_event(mine.GETSOCKETHANDLE(), FD_WRITE, 0);
    pump_pending();
    main_posted = true;
    ASSERT_TRUE(pump_until([&] { return peer_done; }));
    pump_pending();
    EXPECT_EQ(peer_calls, 2);
    ASSERT_EQ(mine.calls.size(), 1u);
    EXPECT_EQ(mine.calls[0].what, "send");
  }
  EXPECT_FALSE(IsWindow(first));  // the task's last object gave its record back
  // Made again: the new window's events reach the new record.
  Recorder again;
  make_quiet(again);
  post_event(again.GETSOCKETHANDLE(), FD_READ, 0);
  pump_pending();
  ASSERT_EQ(again.calls.size(), 1u);
  EXPECT_EQ(again.calls[0].what, "receive");
}

TEST_F(RegistryTest, WakeUpMarkerAloneDoesNothing) {
  Recorder s;
  make_quiet(s);
  PostMessage(notify_window(), QVWM_SOCKETEVENT, QVWAKEUP_SOCKET, 0);
  post_event(0x7777, FD_READ, 0);  // a socket that is not in the table
  pump_pending();
  EXPECT_TRUE(s.calls.empty());
}

// The dispatcher keeps the sockets it saw last in front of its map: a handle that moves to
// another object, or whose object is destroyed, must not reach the object that had it, and
// sockets whose handles share their low bits each get their own events.
TEST_F(RegistryTest, EventsFollowTheObjectThatHoldsTheHandleNow) {
  Recorder first, second;
  make_quiet(first);
  SOCKET h = first.GETSOCKETHANDLE();
  post_event(h, FD_WRITE, 0);
  pump_pending();
  ASSERT_EQ(first.count("send"), 1);
  SOCKET moved = first.DETACH();
  ASSERT_EQ(moved, h);
  ASSERT_EQ(second.ATTACH(moved, 0), 1);
  post_event(h, FD_OOB, 0);
  pump_pending();
  EXPECT_EQ(first.calls.size(), 1u);
  ASSERT_EQ(second.calls.size(), 1u);
  EXPECT_EQ(second.calls[0].what, "oob");

  auto* gone = new Recorder;
  make_quiet(*gone);
  SOCKET gone_handle = gone->GETSOCKETHANDLE();
  post_event(gone_handle, FD_WRITE, 0);
  pump_pending();
  EXPECT_EQ(gone->count("send"), 1);
  delete gone;  // a stale entry would hand the next event to freed memory
  post_event(gone_handle, FD_WRITE, 0);
  pump_pending();

  // Enough sockets that two handles share their low bits; events alternate between them.
  std::vector<std::unique_ptr<Recorder>> many;
  Recorder* a = nullptr;
  Recorder* b = nullptr;
  for (int i = 0; i < 40 && !b; i++) {
    many.push_back(std::make_unique<Recorder>());
    make_quiet(*many.back());
    for (size_t j = 0; j + 1 < many.size() && !b; j++) {
      if (((many[j]->GETSOCKETHANDLE() ^ many.back()->GETSOCKETHANDLE()) & 0xF) == 0) {
        a = many[j].get();
        b = many.back().get();
      }
    }
  }
  ASSERT_NE(b, nullptr);
  for (int i = 0; i < 3; i++) {
    post_event(a->GETSOCKETHANDLE(), FD_WRITE, 0);
    post_event(b->GETSOCKETHANDLE(), FD_OOB, 0);
  }
  pump_pending();
  EXPECT_EQ(a->count("send"), 3);
  EXPECT_EQ(a->count("oob"), 0);
  EXPECT_EQ(b->count("oob"), 3);
  EXPECT_EQ(b->count("send"), 0);
}

// Destroys itself in its first ONRECEIVE after a read and a close were folded into it.
class SelfDeleting : public CQVWINSOCK {
 public:
  explicit SelfDeleting(bool* gone) : gone_(gone) {}
  void ONRECEIVE(int) override {
    SOCKET h = GETSOCKETHANDLE();
    post_event(h, FD_READ, 0);
    post_event(h, FD_CLOSE, 0);
    pump_pending();
    *gone_ = true;
    delete this;
  }
  int ONCLOSE(int) override {
    ADD_FAILURE() << "close delivered to a destroyed object";
    return 0;
  }

 private:
  bool* gone_;
};

TEST_F(RegistryTest, HandlerThatDestroysItsSocketEndsTheDispatch) {
  bool gone = false;
  auto* s = new SelfDeleting(&gone);
  make_quiet(*s);
  post_event(s->GETSOCKETHANDLE(), FD_READ, 0);
  ASSERT_TRUE(pump_until([&] { return gone; }));
  pump_pending();
}
