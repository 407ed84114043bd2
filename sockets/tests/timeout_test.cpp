// Socket time-outs on the task's 500 ms timer, in manual time.
#include "sockets_fixture.h"

using namespace qvstest;

namespace {

class TimeoutTest : public SocketsTest {
 protected:
  void SetUp() override { platform::testing::set_manual_clock(true); }
  void TearDown() override {
    platform::testing::set_manual_clock(false);
    SocketsTest::TearDown();
  }
  // True while the task's time-out timer runs (stopping it to find out).
  static bool task_timer_running() { return KillTimer(notify_window(), QVTIMEOUT_TIMER_ID) != FALSE; }
};

}  // namespace

TEST_F(TimeoutTest, FiresOnTheNextTickAndRestartsWhenAsked) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  int answers = 1;
  s.on_timeout = [&](unsigned) { return answers-- > 0 ? 1 : 0; };
  s.SETTIMEOUT(1200, 7);
  DWORD start = GetTickCount();
  s.ENABLETIMER(7);
  platform::testing::advance_clock(1000);
  EXPECT_EQ(s.count("timeout"), 0);
  platform::testing::advance_clock(500);
  ASSERT_EQ(s.count("timeout"), 1);
  EXPECT_EQ(s.calls[0].tick - start, 1500u);  // the first 500 ms tick at or after 1200 ms
  EXPECT_EQ(s.calls[0].arg, 7);
  platform::testing::advance_clock(2000);
  ASSERT_EQ(s.count("timeout"), 2);           // restarted once...
  EXPECT_EQ(s.calls[1].tick - start, 3000u);  // ...one length later, on the grid
  platform::testing::advance_clock(5000);
  EXPECT_EQ(s.count("timeout"), 2);  // ...then stopped by the zero answer
  EXPECT_FALSE(task_timer_running());
}

TEST_F(TimeoutTest, UnknownKindStartsAtFiveSeconds) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  EXPECT_EQ(s.GETTIMEOUT(3), 0u);  // asking makes no entry
  s.ENABLETIMER(3);
  EXPECT_EQ(s.GETTIMEOUT(3), 5000u);
  platform::testing::advance_clock(4500);
  EXPECT_EQ(s.count("timeout"), 0);
  platform::testing::advance_clock(500);
  EXPECT_EQ(s.count("timeout"), 1);
}

TEST_F(TimeoutTest, TwoKindsKeepTheSocketListedUntilBothStop) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  s.SETTIMEOUT(60000, 1);
  s.SETTIMEOUT(60000, 2);
  s.ENABLETIMER(1);
  s.ENABLETIMER(2);
  s.DISABLETIMER(1);
  platform::testing::advance_clock(500);  // kind 2 still runs: the tick keeps the socket
  s.SETTIMEOUT(0, 2);                     // a length of 0 stops it...
  platform::testing::advance_clock(500);  // ...and the next tick drops the socket from the list
  EXPECT_FALSE(task_timer_running());
  s.ENABLETIMER(1);  // joining again starts the task timer again
  EXPECT_TRUE(task_timer_running());
  EXPECT_EQ(s.count("timeout"), 0);
}

TEST_F(TimeoutTest, ZeroLengthTimeoutNeverCountsAsRunning) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  s.SETTIMEOUT(0, 4);
  s.ENABLETIMER(4);
  EXPECT_FALSE(task_timer_running());
  platform::testing::advance_clock(10000);
  EXPECT_EQ(s.count("timeout"), 0);
  s.SETTIMEOUT(1000, 4);  // now it has a length: the enabled time-out runs
  platform::testing::advance_clock(500);
  EXPECT_EQ(s.count("timeout"), 1);  // already more than 1000 ms since it was enabled
}

TEST_F(TimeoutTest, CloseStopsTheSocketsTimeouts) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  s.SETTIMEOUT(1000, 2);
  s.ENABLETIMER(2);
  s.CLOSE();
  platform::testing::advance_clock(5000);
  EXPECT_EQ(s.count("timeout"), 0);
  EXPECT_EQ(s.GETTIMEOUT(2), 1000u);  // the length stays
}

TEST_F(TimeoutTest, ReceiveStopsTheReceiveTimeout) {
  Recorder s;
  ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
  s.read_in_receive = false;
  s.SETTIMEOUT(1000, QVTIMEOUT_RECEIVE);
  s.ENABLETIMER(QVTIMEOUT_RECEIVE);
  post_event(s.GETSOCKETHANDLE(), FD_READ, 0);
  pump_pending();
  ASSERT_EQ(s.count("receive"), 1);
  platform::testing::advance_clock(3000);
  EXPECT_EQ(s.count("timeout"), 0);
}

TEST_F(TimeoutTest, StoppedTimeoutLeavesTheListOnTheNextTick) {
  // Stopping and starting a socket's only time-out (as a receive does around every read)
  // leaves the task's timer running; the tick after the stop finds nothing running and
  // stops the timer.
  for (bool tick : {false, true}) {
    Recorder s;
    ASSERT_EQ(s.CREATE(0, SOCK_DGRAM, 0, "127.0.0.1"), 1);
    s.SETTIMEOUT(1000, QVTIMEOUT_RECEIVE);
    for (int i = 0; i < 3; ++i) {
      s.ENABLETIMER(QVTIMEOUT_RECEIVE);
      s.DISABLETIMER(QVTIMEOUT_RECEIVE);
    }
    if (tick) platform::testing::advance_clock(1000);
    EXPECT_EQ(s.count("timeout"), 0);
    EXPECT_EQ(task_timer_running(), !tick) << tick;
  }
}
