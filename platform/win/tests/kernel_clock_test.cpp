// The desktop clock read from many threads at once (it is read without a lock on every posted
// message) while tests switch it between real and manual time and move it on.
#include <gtest/gtest.h>
#include <platform/clock.h>
#include <platform/testing.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

TEST(ClockTest, ReadersNeverSeeTheClockRunBackwardsWhileItChangesMode) {
  std::atomic<bool> stop{false};
  std::atomic<int> backwards{0};
  std::atomic<uint64_t> reads{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) {
    readers.emplace_back([&] {
      uint64_t last = platform::now_ms();
      while (!stop.load()) {
        uint64_t now = platform::now_ms();
        if (now < last) backwards.fetch_add(1);
        last = now;
        reads.fetch_add(1, std::memory_order_relaxed);
      }
    });
  }
  uint64_t start = platform::now_ms();
  for (int round = 0; round < 200; ++round) {
    platform::testing::set_manual_clock(true);
    EXPECT_TRUE(platform::clock_is_manual());
    uint64_t held = platform::now_ms();
    EXPECT_EQ(platform::now_ms(), held);  // manual time stands still
    platform::testing::set_manual_clock(false);
    EXPECT_FALSE(platform::clock_is_manual());
  }
  while (reads.load() < 100000) std::this_thread::yield();
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(backwards.load(), 0);
  EXPECT_GE(platform::now_ms(), start);
  DWORD tick = GetTickCount();
  EXPECT_LE(tick - (DWORD)start, (DWORD)platform::now_ms() - (DWORD)start);
}

// The coarse reading that stamps posted messages: never ahead of the clock, never far behind
// it, never behind its own earlier readings, and the manual value itself in manual time (also
// right after manual time ends, though the host's coarse clock lags the one it continued from).
TEST(ClockTest, CoarseReadingTrailsTheClockAndNeverRunsBackwards) {
  uint64_t last = platform::now_ms_coarse();
  for (int round = 0; round < 2000; ++round) {
    uint64_t before = platform::now_ms_coarse();
    uint64_t fine = platform::now_ms();
    uint64_t after = platform::now_ms_coarse();
    EXPECT_GE(before, last);
    EXPECT_LE(before, fine);
    EXPECT_GE(after, before);
    EXPECT_LT(fine - std::min(fine, after), 100u);  // a host tick, far below this
    last = after;
    if (round % 100 == 50) {
      platform::testing::set_manual_clock(true);
      uint64_t held = platform::now_ms();
      EXPECT_EQ(platform::now_ms_coarse(), held);
      platform::testing::set_manual_clock(false);
      EXPECT_GE(platform::now_ms_coarse(), held);
      last = std::max(last, held);
    }
  }
}
