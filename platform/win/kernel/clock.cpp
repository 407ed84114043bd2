// The desktop's one clock, real or manual, and advance_clock for tests.
#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/testing.h>
#include <win/tasks.h>

#include <platform/made_once.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>

namespace platform {

namespace {

// now_ms() runs on every posted message, so it reads the clock without a lock: the mode, the
// offset and the manual value are atomics under a sequence count. Writers (under the mutex
// among themselves, and rare: tests switching modes and moving the clock on) make the count
// odd while they change them; a reader that saw the count change or odd reads again, so it
// never mixes an old mode with a new value (which could make the clock run backwards).
// A monotonic clock of the host in milliseconds, read straight from clock_gettime (the same
// clock as std::chrono::steady_clock, without its layer: now_ms is on every message's road).
// CLOCK_MONOTONIC_COARSE is that clock as the host keeps it at its last tick (a few
// milliseconds behind at most): reading it takes no time-stamp counter, which costs a third as
// much on a virtual machine.
int64_t monotonic_ms(clockid_t which = CLOCK_MONOTONIC) {
  timespec ts;
  clock_gettime(which, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The fields every reading takes come first, in one cache line: the clock is read on every
// posted message, between system calls that leave little of the caches to this process.
struct alignas(64) Clock {
  std::atomic<uint32_t> sequence{0};
  std::atomic<bool> manual{false};
  int64_t epoch_ms = monotonic_ms();
  // Real mode: now = elapsed since epoch + offset. Manual mode: now = manual_value.
  std::atomic<int64_t> offset_ms{0};
  std::atomic<uint64_t> manual_value{0};
  // The coarse reading never goes below this: the manual value the clock left manual time at,
  // or the value set_now moved it to (the coarse clock lags the fine one it continues from).
  std::atomic<int64_t> coarse_floor_ms{0};
  std::mutex m;
  TimerNextDueHook next_due = nullptr;
  TimerDispatchHook dispatch_due = nullptr;
};

MadeOnce<Clock> g_clock;
__attribute__((always_inline)) inline Clock& C() { return g_clock.get(); }

uint64_t real_now_locked(Clock& c) {
  int64_t ms = monotonic_ms() - c.epoch_ms + c.offset_ms.load(std::memory_order_relaxed);
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// A change of the clock's fields, under the mutex.
class WriteSection {
 public:
  explicit WriteSection(Clock& c) : c_(c) {
    c_.sequence.store(c_.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
  }
  ~WriteSection() { c_.sequence.store(c_.sequence.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

 private:
  Clock& c_;
};

void set_now(uint64_t value) {
  Clock& c = C();
  std::lock_guard<std::mutex> g(c.m);
  WriteSection w(c);
  if (c.manual.load(std::memory_order_relaxed)) {
    if (value > c.manual_value.load(std::memory_order_relaxed)) c.manual_value.store(value, std::memory_order_release);
  } else {
    uint64_t now = real_now_locked(c);
    if (value > now) {
      c.offset_ms.fetch_add(static_cast<int64_t>(value - now), std::memory_order_acq_rel);
      c.coarse_floor_ms.store(static_cast<int64_t>(value), std::memory_order_relaxed);
    }
  }
}

// The manual value in manual time, real(c) otherwise, read as one consistent state (see the
// sequence count above).
template <class Real>
uint64_t read_clock(Clock& c, Real real) {
  for (;;) {
    uint32_t before = c.sequence.load(std::memory_order_acquire);
    if (before & 1) continue;  // a writer is at work
    uint64_t value = c.manual.load(std::memory_order_relaxed) ? c.manual_value.load(std::memory_order_relaxed)
                                                               : real(c);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (c.sequence.load(std::memory_order_relaxed) == before) return value;
  }
}

uint64_t coarse_now_locked(Clock& c) {
  int64_t ms = monotonic_ms(CLOCK_MONOTONIC_COARSE) - c.epoch_ms + c.offset_ms.load(std::memory_order_relaxed);
  ms = std::max(ms, c.coarse_floor_ms.load(std::memory_order_relaxed));
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace

uint64_t now_ms() { return read_clock(C(), real_now_locked); }

uint64_t now_ms_coarse() { return read_clock(C(), coarse_now_locked); }

bool clock_is_manual() { return C().manual.load(std::memory_order_acquire); }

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
  if (manual == c.manual.load(std::memory_order_relaxed)) return;
  WriteSection w(c);
  if (manual) {
    c.manual_value.store(real_now_locked(c), std::memory_order_release);
  } else {
    // Continue in real time from the manual value, so the clock never runs backwards.
    int64_t real = monotonic_ms() - c.epoch_ms;
    const int64_t left_at = static_cast<int64_t>(c.manual_value.load(std::memory_order_relaxed));
    c.offset_ms.store(left_at - real, std::memory_order_release);
    c.coarse_floor_ms.store(left_at, std::memory_order_relaxed);
  }
  c.manual.store(manual, std::memory_order_release);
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
