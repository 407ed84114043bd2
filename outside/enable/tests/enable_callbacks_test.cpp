// The engine's callbacks while a script runs: yield (which can end a tight loop), idle with the
// whole seconds run under the manual clock, and the lines where a step can stop.
#include "enable_host.h"

#include <platform/testing.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

std::vector<std::pair<int16_t, int16_t>> g_idle;
int g_yields = 0;
int g_stop_after = 0;

int32_t on_idle(int32_t, int32_t reserved, int16_t high, int16_t low) {
  EXPECT_NE(reserved, -1);
  if (g_idle.empty() || g_idle.back() != std::make_pair(high, low)) g_idle.emplace_back(high, low);
  return 0;
}

int32_t on_yield(int32_t) {
  ++g_yields;
  platform::testing::advance_clock(250);
  if (g_stop_after && g_yields >= g_stop_after) return ENABLE_CALLBACK_FAILED;
  return 0;
}

struct ManualClock {
  ManualClock() { platform::testing::set_manual_clock(true); }
  ~ManualClock() { platform::testing::set_manual_clock(false); }
};

TEST(EnableCallbacks, YieldAndIdleFollowTheManualClock) {
  ManualClock clock;
  g_idle.clear();
  g_yields = 0;
  g_stop_after = 0;
  EngineHost host;
  ENSETIDLECALLBACK(host.context, &on_idle);
  ENSETYIELDCALLBACK(host.context, &on_yield);
  // Each yield moves the clock 250 ms: 20 yields are 5 seconds of run time.
  host.add("Dim n As Long\r\nDo While n < 300000: n = n + 1: Loop\r\nPrint n\r\n");
  ASSERT_EQ(host.link(), 0);
  ASSERT_EQ(host.run(), 0);
  EXPECT_EQ(host.text(), " 300000 \n");
  EXPECT_GT(g_yields, 20);
  ASSERT_GE(g_idle.size(), 5u);
  for (size_t k = 0; k < g_idle.size(); ++k) {
    EXPECT_EQ(g_idle[k].first, 0);
    EXPECT_EQ(g_idle[k].second, static_cast<int16_t>(k));  // each second once, in order
  }
  ENSETIDLECALLBACK(host.context, nullptr);
  ENSETYIELDCALLBACK(host.context, nullptr);
}

TEST(EnableCallbacks, FailingYieldEndsATightLoopAsARunTimeError) {
  ManualClock clock;
  g_yields = 0;
  g_stop_after = 3;
  EngineHost host;
  ENSETYIELDCALLBACK(host.context, &on_yield);
  host.add("Do\r\nLoop\r\n");
  ASSERT_EQ(host.link(), 0);
  EXPECT_EQ(host.run(), ENABLE_E_RUNTIME);
  EXPECT_EQ(g_yields, 3);
  ASSERT_EQ(host.records.size(), 1u);
  EXPECT_EQ(host.records[0].status, ENABLE_E_FAIL);
  EXPECT_EQ(host.records[0].text, "Run-time error 18: User interrupt occurred");
  g_stop_after = 0;
}

std::vector<std::pair<int, int>> g_lines;
int32_t on_line(int32_t, int chunk, int line) {
  g_lines.emplace_back(chunk, line);
  return 0;
}

TEST(EnableCallbacks, BreakableLines) {
  EngineHost host;
  host.add("Dim a(2)\r\n' comment\r\n\r\nx = 1\r\n");
  host.add("Sub Main\r\n  Dim k As Integer\r\n  If x Then\r\n    k = 2\r\n  End If\r\n  For k = 1 To 2\r\n  Next\r\nEnd Sub\r\n");
  EXPECT_EQ(ENENUMBREAKPOINTS(host.context, &on_line), ENABLE_E_STATE);
  ASSERT_EQ(host.link(), 0);
  g_lines.clear();
  ASSERT_EQ(ENENUMBREAKPOINTS(host.context, &on_line), 0);
  std::vector<std::pair<int, int>> expected = {{1, 4}, {2, 3}, {2, 4}, {2, 6}, {2, 7}, {2, 8}};
  EXPECT_EQ(g_lines, expected);
}

}  // namespace
