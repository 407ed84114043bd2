// The desktop's one clock, real or manual, and advance_clock for tests.
#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <win/tasks.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>

namespace platform {

namespace {

struct Clock {
  std::mutex m;
  std::chrono::steady_clock::time_point epoch = std::chrono::steady_clock::now();
  // Real mode: now = elapsed since epoch + offset. Manual mode: now = manual_value.
  int64_t offset_ms = 0;
  bool manual = false;
  uint64_t manual_value = 0;
  TimerNextDueHook next_due = nullptr;
  TimerDispatchHook dispatch_due = nullptr;
};

Clock& C() {
  static Clock* c = new Clock;
  return *c;
}

uint64_t real_now_locked(Clock& c) {
  auto elapsed = std::chrono::steady_clock::now() - c.epoch;
  int64_t ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() + c.offset_ms;
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

void set_now(uint64_t value) {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  if (c.manual) {
    c.manual_value = std::max(c.manual_value, value);
  } else {
    uint64_t now = real_now_locked(c);
    if (value > now) c.offset_ms += static_cast<int64_t>(value - now);
  }
}

}  // namespace

uint64_t now_ms() {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  return c.manual ? c.manual_value : real_now_locked(c);
}

bool clock_is_manual() {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  return c.manual;
}

void set_timer_hooks(TimerNextDueHook next_due, TimerDispatchHook dispatch_due) {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  c.next_due = next_due;
  c.dispatch_due = dispatch_due;
}

uint64_t next_timer_due(Task* task) {
  TimerNextDueHook next_due;
  {
    Clock& c = C();
    std::lock_guard<std::mutex> g(c.m);
    next_due = c.next_due;
  }
  return next_due && task ? next_due(task) : kNoDeadline;
}

namespace testing {

void set_manual_clock(bool manual) {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  if (manual == c.manual) return;
  if (manual) {
    c.manual_value = real_now_locked(c);
  } else {
    // Continue in real time from the manual value, so the clock never runs backwards.
    c.offset_ms = 0;
    uint64_t real = real_now_locked(c);
    c.offset_ms = static_cast<int64_t>(c.manual_value) - static_cast<int64_t>(real);
  }
  c.manual = manual;
}

void advance_clock(uint64_t ms) {
  Task* self = current_task();
  TimerNextDueHook next_due;
  TimerDispatchHook dispatch_due;
  {
    Clock& c = C();
    std::lock_guard<std::mutex> g(c.m);
    next_due = c.next_due;
    dispatch_due = c.dispatch_due;
  }
  uint64_t target = now_ms() + ms;
  int stalls = 0;
  for (;;) {
    run_until_idle();
    uint64_t now = now_ms();
    uint64_t next = target;
    uint64_t waiting = earliest_task_deadline();
    if (waiting > now && waiting < next) next = waiting;
    if (next_due) {
      uint64_t own = next_due(self);
      if (own != kNoDeadline) next = std::min(next, std::max(own, now));
    }
    if (next <= now) {
      // Our own timer is due now; a timer that never moves on must not stop the clock.
      if (++stalls > 3) next = std::min(target, now + 1);
    } else {
      stalls = 0;
    }
    set_now(next);
    run_until_idle();
    if (dispatch_due) dispatch_due(self);
    if (next >= target) break;
  }
  run_until_idle();
}

}  // namespace testing

}  // namespace platform

QV_CAPI DWORD GetTickCount(void) { return static_cast<DWORD>(platform::now_ms()); }
QV_CAPI DWORD GetCurrentTime(void) { return static_cast<DWORD>(platform::now_ms()); }
QV_CAPI DWORD GetTimerResolution(void) { return 1000; }
