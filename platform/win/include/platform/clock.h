// The desktop's one clock: GetTickCount, timers and socket time-outs all read it. It runs in
// real time unless a test puts it in manual mode (platform/testing.h).
#pragma once

#include <win/types.h>

#include <cstdint>

namespace platform {

// Milliseconds since the desktop started (manual mode: the value the test set).
QV_EXPORT uint64_t now_ms();
QV_EXPORT bool clock_is_manual();

}  // namespace platform
