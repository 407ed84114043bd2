// The desktop's one clock: GetTickCount, timers and socket time-outs all read it. It runs in
// real time unless a test puts it in manual mode (platform/testing.h).
#pragma once

#include <win/types.h>

#include <cstdint>

namespace platform {

// Milliseconds since the desktop started (manual mode: the value the test set).
QV_EXPORT uint64_t now_ms();
// The same clock at the host's tick: never ahead of now_ms, at most a few milliseconds behind
// it, and never behind a value it gave before. It stamps posted messages (GetMessageTime), which
// every post pays for and which need no finer time, as the tick count stamps them on Windows.
QV_EXPORT uint64_t now_ms_coarse();
QV_EXPORT bool clock_is_manual();

struct Task;
// The window manager's timers as advance_clock sees them: the earliest due time of a task's
// timers (kNoDeadline when none), and the dispatch of that task's timers that are due now.
typedef uint64_t (*TimerNextDueHook)(Task* task);
typedef void (*TimerDispatchHook)(Task* task);
QV_EXPORT void set_timer_hooks(TimerNextDueHook next_due, TimerDispatchHook dispatch_due);
// The earliest due time of a task's timers (kNoDeadline when it has none), for waits outside
// the message loop (a blocking socket call) that must wake when a WM_TIMER comes due.
QV_EXPORT uint64_t next_timer_due(Task* task);

}  // namespace platform

namespace platform {

// The time of day on the desktop clock, in seconds since 1 January 1970 (UTC): the host's
// time when first asked, moved on by the desktop clock since. Under a manual clock it stands
// still and advances with advance_clock, so day-long expiries are tested without waiting.
QV_EXPORT int64_t desktop_time();

}  // namespace platform
