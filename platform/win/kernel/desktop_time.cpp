// The desktop's time of day: the host's time taken once, then carried on by the desktop
// clock, so code that compares dates with "now" follows a test's manual clock.
#include <platform/clock.h>

#include <ctime>
#include <mutex>

namespace platform {

int64_t desktop_time() {
  static std::once_flag once;
  static int64_t base_seconds = 0;
  static uint64_t base_ms = 0;
  std::call_once(once, [] {
    base_ms = now_ms();
    base_seconds = static_cast<int64_t>(std::time(nullptr));
  });
  uint64_t now = now_ms();
  int64_t elapsed = now >= base_ms ? static_cast<int64_t>((now - base_ms) / 1000) : 0;
  return base_seconds + elapsed;
}

}  // namespace platform
