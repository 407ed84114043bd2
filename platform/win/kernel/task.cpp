// The task functions of the Windows interface, over the scheduler.
#include <platform/sched.h>
#include <win/tasks.h>

// Thin layer that forwards to the scheduler and trades its task pointers for handles; a handle
// that matches no live task makes DirectedYield a plain yield.
QV_CAPI HTASK GetCurrentTask(void) { return platform::task_handle(platform::current_task()); }

QV_CAPI BOOL IsTask(HTASK htask) { return platform::task_from_handle(htask) != nullptr; }

QV_CAPI void Yield(void) { platform::task_yield(); }

QV_CAPI void DirectedYield(HTASK htask) {
  platform::task_yield_to(platform::task_from_handle(htask));
}

QV_CAPI UINT GetNumTasks(void) {
  // A thread calling in for the first time becomes a task here, so the count includes it.
  platform::current_task();
  return static_cast<UINT>(platform::task_count());
}
