// The desktop's scheduler: every task runs on its own thread, but only the task that holds the
// baton runs; it hands the baton on only at the old yield points. Desktop state (windows,
// queues, timers, atoms, sockets) is touched only by the baton holder, so no lock guards it.
// Threads that are not tasks (a name-lookup worker) hand work to the loop with run_on_loop.
#pragma once

#include <win/types.h>

#include <cstdint>
#include <functional>

namespace platform {

struct Task;

constexpr uint64_t kNoDeadline = UINT64_MAX;

// The running task. A thread that calls in for the first time becomes a new task of the
// desktop (it waits for the baton first), so a test's main thread is a task like any other.
QV_EXPORT Task* current_task();
// The task of this thread, or nullptr when the thread is not a task (never registers).
QV_EXPORT Task* task_of_this_thread();
// What task_of_this_thread returns, kept by the scheduler in the static TLS block, so the
// libraries on every message's and socket call's road read it with one load instead of a call
// into this one.
QV_EXPORT extern __thread Task* tls_live_task __attribute__((tls_model("initial-exec")));
// current_task, without the call while the thread is a live task.
inline Task* current_task_inline() {
  if (Task* t = tls_live_task) [[likely]] return t;
  return current_task();
}
QV_EXPORT HTASK task_handle(Task* task);
QV_EXPORT Task* task_from_handle(HTASK htask);  // nullptr for an unknown or ended task
QV_EXPORT HINSTANCE task_instance(Task* task);   // the task's program module
QV_EXPORT void set_task_instance(Task* task, HINSTANCE instance);
// Every live task, in the order they were created.
QV_EXPORT void for_each_task(const std::function<void(Task*)>& fn);
QV_EXPORT const char* task_name(Task* task);
QV_EXPORT size_t task_count();

// Yield points. The caller must be the running task.
// Gives up the baton until the task is signalled or the clock reaches deadline_ms.
QV_EXPORT void task_wait(uint64_t deadline_ms);
// Lets every other ready task run once, then returns.
QV_EXPORT void task_yield();
// Marks a task ready (something arrived for it). Baton holder only; cheap when already ready.
QV_EXPORT void task_signal(Task* task);
// True when another task is ready to run.
QV_EXPORT bool other_tasks_ready();
// Like task_yield, but lets target run first when it is ready.
QV_EXPORT void task_yield_to(Task* target);
// The earliest deadline of the tasks waiting in task_wait (kNoDeadline when none).
QV_EXPORT uint64_t earliest_task_deadline();

// Starts a new task on its own thread running body(); returns at once, the new task runs at
// the caller's next yield point. The task ends when body returns.
QV_EXPORT Task* start_task(std::function<void()> body, HINSTANCE instance, const char* name);
// Runs the new task t (started, not run yet) ahead of every other until it first waits, yields
// or ends, then returns to the caller: WinExec's road, so that the caller finds what the new
// program made at its start (its main window) at once.
QV_EXPORT void run_until_first_wait(Task* t);

// Any thread: run fn on the loop (by the baton holder at its next yield point, or by the idle
// loop), and wake the loop if it is waiting. fn and the descriptor callbacks below run on
// whichever task holds the baton then (current_task() is that task): they should post rather
// than send to other tasks' windows, and must not wait.
QV_EXPORT void run_on_loop(std::function<void()> fn);

// Readiness of file descriptors, waited on by the loop together with its queues and timers.
// The callback runs on the loop with the epoll events that were seen.
QV_EXPORT bool watch_fd(int fd, uint32_t epoll_events, std::function<void(uint32_t events)> callback);
QV_EXPORT bool modify_fd(int fd, uint32_t epoll_events);
QV_EXPORT void unwatch_fd(int fd);
// Polls the watched descriptors once without waiting and runs their callbacks.
QV_EXPORT void poll_fds_now();

// Per-task storage for other modules: a slot number from register_task_slot, whose destroy
// function runs for each task's non-null value when that task ends.
QV_EXPORT int register_task_slot(void (*destroy)(void*));
QV_EXPORT void* task_slot(Task* task, int slot);
QV_EXPORT void set_task_slot(Task* task, int slot, void* value);
// Called, in the ending task, before a task's slots are destroyed (windows are destroyed here).
QV_EXPORT void on_task_exit(std::function<void(Task*)> fn);

}  // namespace platform
