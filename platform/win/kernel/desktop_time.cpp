// The desktop's time of day: the host's time taken once, then carried on by the desktop
// clock, so code that compares dates with "now" follows a test's manual clock.
#include <platform/clock.h>
#include <platform/testing.h>

#include <ctime>
#include <mutex>

namespace platform {

namespace {
std::mutex g_time_lock;
bool g_time_set = false;
int64_t g_base_seconds = 0;
uint64_t g_base_ms = 0;
}  // namespace

int64_t desktop_time() {
  std::lock_guard<std::mutex> hold(g_time_lock);
  if (!g_time_set) {
    g_base_ms = now_ms();
    g_base_seconds = static_cast<int64_t>(std::time(nullptr));
    g_time_set = true;
  }
  uint64_t now = now_ms();
  int64_t elapsed = now >= g_base_ms ? static_cast<int64_t>((now - g_base_ms) / 1000) : 0;
  return g_base_seconds + elapsed;
}

}  // namespace platform

namespace platform::testing {

void set_desktop_time(int64_t seconds) {
  std::lock_guard<std::mutex> hold(g_time_lock);
  g_base_ms = now_ms();
  g_base_seconds = seconds;
  g_time_set = true;
}

}  // namespace platform::testing
