// The desktop scheduler: one baton, passed between task threads only at yield points.
//
// Every task has its own thread, but only the thread whose task holds the baton runs desktop
// code; the others block on their condition variable. When no task is ready, the task that
// last gave the baton up keeps it as the idle runner: it waits in epoll_wait (watched file
// descriptors plus an eventfd that foreign threads write) with a time-out to the earliest task
// deadline, runs the callbacks it gets while still holding the baton, and schedules again.
#include <platform/clock.h>
#include <platform/sched.h>
#include <platform/testing.h>

#include <platform/made_once.h>
#include <platform/syscall_in_place.h>

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace platform {

struct Task {
  enum class State { kReady, kRunning, kWaiting, kEnded };
  uint16_t handle = 0;
  std::string name;
  HINSTANCE instance = nullptr;
  State state = State::kReady;
  bool signalled = false;  // something arrived while it was running or ready
  bool yielder = false;    // ready only because it yielded with nothing to do
  uint64_t deadline = kNoDeadline;
  std::condition_variable cv;
  std::vector<void*> slots;
  Task* launcher = nullptr;  // the task waiting for this new one's first wait, yield or end
};

// The thread's task while it lives: set with the thread's task, cleared where it ends (always on
// its own thread). A plain pointer in the static TLS block, read with one load: every message
// call asks for the running task, where tl_task (a thread_local with a destructor, in a shared
// library) costs a call to __tls_get_addr and a guard.
__attribute__((tls_model("initial-exec"))) __thread Task* tls_live_task = nullptr;

namespace {

using FdCallback = std::function<void(uint32_t)>;

struct FdWatch {
  FdCallback callback;
  bool live = true;
};

struct alignas(64) Scheduler {
  // What every look at the descriptors touches, in one cache line: the poll runs between
  // system calls on every message call's road.
  int epfd = -1;
  int dispatching = 0;  // batches of events being dispatched (callbacks may nest them)
  std::atomic<bool> loop_pending{false};
  size_t watch_count = 0;  // fds.size()
  std::vector<std::unique_ptr<FdWatch>> retired;

  std::mutex m;
  Task* holder = nullptr;
  std::atomic<Task*> holder_seen{nullptr};  // mirror of holder for a short spin before sleeping
  std::deque<Task*> ready;
  std::vector<Task*> tasks;      // live tasks in creation order
  std::vector<Task*> graveyard;  // ended tasks stay allocated: stale pointers stay harmless
  uint16_t next_handle = 0x1000;
  // Counted under the mutex, except by the running task signalling itself (the hot road of a
  // task that posts to its own windows), which takes no lock.
  std::atomic<uint64_t> signal_count{0};

  int evfd = -1;
  // Touched by the baton holder only. Each registration's record is what epoll hands back with
  // its events, so a batch of events reaches its callbacks without a lookup. A record that is
  // unwatched or replaced while callbacks run is only marked dead (its callback may be the one
  // running, and later events of the same batch may still point at it) and freed once no batch
  // is being dispatched.
  std::unordered_map<int, std::unique_ptr<FdWatch>> fds;

  std::mutex loop_m;
  std::vector<std::function<void()>> loop_fns;

  std::vector<std::function<void(Task*)>> exit_fns;
  std::vector<void (*)(void*)> slot_destroyers;

  Scheduler() {
    epfd = epoll_create1(EPOLL_CLOEXEC);
    evfd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.ptr = nullptr;  // the wake-up eventfd
    epoll_ctl(epfd, EPOLL_CTL_ADD, evfd, &ev);
  }
};

// Foreign threads ask for it too (run_on_loop).
MadeOnce<Scheduler> g_scheduler;
__attribute__((always_inline)) inline Scheduler& S() { return g_scheduler.get(); }

struct ThreadTask {
  Task* task = nullptr;
  bool done = false;
  ~ThreadTask();
};
thread_local ThreadTask tl_task;

void set_thread_task(Task* t) {
  tl_task.task = t;
  tls_live_task = t;
}

void wake_loop() {
  uint64_t one = 1;
  ssize_t r = write(S().evfd, &one, sizeof one);
  (void)r;
}

uint16_t new_handle_locked() {
  Scheduler& s = S();
  for (;;) {
    uint16_t h = s.next_handle++;
    if (s.next_handle == 0 || s.next_handle >= 0xFF00) s.next_handle = 0x1000;
    bool used = false;
    for (Task* t : s.tasks) used = used || t->handle == h;
    if (!used) return h;
  }
}

Task* new_task_locked(const char* name, HINSTANCE instance) {
  Task* t = new Task;
  t->handle = new_handle_locked();
  t->name = name ? name : "";
  t->instance = instance;
  S().tasks.push_back(t);
  S().signal_count.fetch_add(1, std::memory_order_relaxed);  // progress for run_until_idle
  return t;
}

// Waiting tasks whose deadline has come become ready.
void wake_due_locked() {
  Scheduler& s = S();
  uint64_t now = now_ms();
  for (Task* t : s.tasks) {
    if (t->state == Task::State::kWaiting && t->deadline != kNoDeadline && t->deadline <= now) {
      t->state = Task::State::kReady;
      t->yielder = false;
      s.ready.push_back(t);
    }
  }
}

// The task that started self waits for self's first wait, yield or end: that moment has come.
void release_launcher_locked(Task* self) {
  Task* l = self->launcher;
  if (!l) return;
  self->launcher = nullptr;
  Scheduler& s = S();
  s.signal_count.fetch_add(1, std::memory_order_relaxed);
  if (l->state == Task::State::kWaiting) {
    l->state = Task::State::kReady;
    l->yielder = false;
    s.ready.push_back(l);
  }
}

void run_loop_fns() {
  Scheduler& s = S();
  if (!s.loop_pending.load(std::memory_order_acquire)) return;
  for (;;) {
    std::vector<std::function<void()>> fns;
    {
      std::lock_guard<std::mutex> g(s.loop_m);
      fns.swap(s.loop_fns);
      s.loop_pending.store(false, std::memory_order_release);
    }
    if (fns.empty()) return;
    for (auto& fn : fns) fn();
  }
}

// Runs the callbacks of the events epoll reported. Baton held, scheduler mutex not held.
void dispatch_events(const epoll_event* events, int n) {
  Scheduler& s = S();
  ++s.dispatching;
  for (int i = 0; i < n; ++i) {
    auto* w = static_cast<FdWatch*>(events[i].data.ptr);
    if (!w) {
      uint64_t v;
      ssize_t r = read(s.evfd, &v, sizeof v);
      (void)r;
      continue;
    }
    // Unwatched (or replaced) by an earlier callback of this batch: its events are stale.
    if (!w->live) continue;
    w->callback(events[i].events);
  }
  if (--s.dispatching == 0) s.retired.clear();
  if (s.loop_pending.load(std::memory_order_acquire)) run_loop_fns();
}

// Takes a registration's record out of use: freed now, or after the batches being dispatched.
void retire(std::unique_ptr<FdWatch> w) {
  Scheduler& s = S();
  w->live = false;
  if (s.dispatching > 0) s.retired.push_back(std::move(w));
}

void poll_once(int timeout_ms) {
  epoll_event events[64];
#ifdef QV_SYSCALL_IN_PLACE
  // A failure (minus errno) counts as no events, as the C library's -1 did.
  int n = static_cast<int>(epoll_wait_in_place(S().epfd, events, 64, timeout_ms));
#else
  int n = epoll_wait(S().epfd, events, 64, timeout_ms);
#endif
  if (n > 0) {
    dispatch_events(events, n);
  } else {
    run_loop_fns();
  }
}

// The idle runner's wait: nothing is ready, so wait for a descriptor, foreign work or the
// earliest deadline. Called with the mutex held; returns with it held.
void idle_once(std::unique_lock<std::mutex>& lk) {
  Scheduler& s = S();
  int timeout = -1;
  if (!clock_is_manual()) {
    uint64_t earliest = kNoDeadline;
    for (Task* t : s.tasks) {
      if (t->state == Task::State::kWaiting) earliest = std::min(earliest, t->deadline);
    }
    if (earliest != kNoDeadline) {
      uint64_t now = now_ms();
      uint64_t d = earliest > now ? earliest - now : 0;
      timeout = static_cast<int>(std::min<uint64_t>(d, 60000));
    }
  }
  lk.unlock();
  poll_once(timeout);
  lk.lock();
}

// Gives the baton to the next ready task and returns when self may run again. On entry self
// holds the baton and is kReady (queued), kWaiting or kEnded.
void reschedule(std::unique_lock<std::mutex>& lk, Task* self) {
  Scheduler& s = S();
  for (;;) {
    wake_due_locked();
    if (!s.ready.empty()) {
      Task* next = s.ready.front();
      s.ready.pop_front();
      next->state = Task::State::kRunning;
      if (next == self) return;
      s.holder = next;
      s.holder_seen.store(next, std::memory_order_release);
      next->cv.notify_one();
      if (self->state == Task::State::kEnded) return;
      // A handoff often comes straight back (a send answered, a ping answered): spin briefly
      // before sleeping on the condition variable.
      lk.unlock();
      for (int i = 0; i < 4000 && s.holder_seen.load(std::memory_order_acquire) != self; ++i) {
        __builtin_ia32_pause();
      }
      lk.lock();
      self->cv.wait(lk, [&] { return s.holder == self; });
      if (self->state == Task::State::kRunning) return;
      continue;  // handed the baton as the idle runner
    }
    if (self->state == Task::State::kEnded) {
      Task* heir = nullptr;
      for (Task* t : s.tasks) {
        if (t != self && t->state == Task::State::kWaiting) {
          heir = t;
          break;
        }
      }
      s.holder = heir;
      s.holder_seen.store(heir, std::memory_order_release);
      if (heir) heir->cv.notify_one();
      return;
    }
    idle_once(lk);
    // A callback that waited itself (a send to another task) may have been scheduled as
    // running meanwhile: then this wait is over.
    if (self->state == Task::State::kRunning) return;
  }
}

// Blocks the calling thread until its task is handed the baton to run.
void wait_for_baton(std::unique_lock<std::mutex>& lk, Task* self) {
  Scheduler& s = S();
  for (;;) {
    self->cv.wait(lk, [&] { return s.holder == self; });
    if (self->state == Task::State::kRunning) return;
    // Given the idle runner's duty before this task was ever ready: do it.
    reschedule(lk, self);
    if (self->state == Task::State::kRunning) return;
  }
}

Task* register_thread() {
  Scheduler& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  Task* t = new_task_locked("", nullptr);
  set_thread_task(t);
  if (s.holder == nullptr) {
    s.holder = t;
    s.holder_seen.store(t, std::memory_order_release);
    t->state = Task::State::kRunning;
    return t;
  }
  t->state = Task::State::kReady;
  s.ready.push_back(t);
  wake_loop();
  wait_for_baton(lk, t);
  return t;
}

bool is_main_thread() { return static_cast<pid_t>(syscall(SYS_gettid)) == getpid(); }

// The task of the calling thread ends: its exit callbacks and slot destructors run while it
// still holds the baton, then the baton passes on.
void end_task(Task* self) {
  Scheduler& s = S();
  std::vector<std::function<void(Task*)>> fns;
  {
    std::lock_guard<std::mutex> g(s.m);
    fns = s.exit_fns;
  }
  for (auto& fn : fns) fn(self);
  for (size_t i = 0; i < self->slots.size(); ++i) {
    void* v = self->slots[i];
    if (!v) continue;
    self->slots[i] = nullptr;
    void (*destroy)(void*) = nullptr;
    {
      std::lock_guard<std::mutex> g(s.m);
      if (i < s.slot_destroyers.size()) destroy = s.slot_destroyers[i];
    }
    if (destroy) destroy(v);
  }
  std::unique_lock<std::mutex> lk(s.m);
  release_launcher_locked(self);
  self->state = Task::State::kEnded;
  tls_live_task = nullptr;  // self is the calling thread's task
  s.signal_count.fetch_add(1, std::memory_order_relaxed);
  s.tasks.erase(std::remove(s.tasks.begin(), s.tasks.end(), self), s.tasks.end());
  s.ready.erase(std::remove(s.ready.begin(), s.ready.end(), self), s.ready.end());
  s.graveyard.push_back(self);
  reschedule(lk, self);
}

ThreadTask::~ThreadTask() {
  done = true;
  if (!task || task->state == Task::State::kEnded) return;
  Task* t = task;
  task = nullptr;
  tls_live_task = nullptr;
  if (is_main_thread()) {
    // The process is exiting: clean up this task but keep the baton, so no other task runs
    // while static objects are destroyed.
    Scheduler& s = S();
    std::vector<std::function<void(Task*)>> fns;
    {
      std::lock_guard<std::mutex> g(s.m);
      fns = s.exit_fns;
    }
    for (auto& fn : fns) fn(t);
    std::lock_guard<std::mutex> g(s.m);
    t->state = Task::State::kEnded;
    return;
  }
  end_task(t);
}

}  // namespace

Task* task_of_this_thread() { return tls_live_task; }

namespace {

// A thread without a live task: it has ended (nullptr), or it calls in for the first time.
// Out of line, so that the road of every other call stays a load and a compare.
__attribute__((noinline)) Task* current_task_slow() {
  if (tl_task.done) return nullptr;
  return register_thread();
}

// The lock-taking part of task_signal, out of its road for the same reason.
__attribute__((noinline)) void signal_locked(Task* task);

}  // namespace

Task* current_task() {
  if (Task* t = tls_live_task) return t;
  return current_task_slow();
}

HTASK task_handle(Task* task) {
  return task ? reinterpret_cast<HTASK>(static_cast<uintptr_t>(task->handle)) : nullptr;
}

Task* task_from_handle(HTASK htask) {
  uintptr_t v = reinterpret_cast<uintptr_t>(htask);
  if (v == 0 || v > 0xFFFF) return nullptr;
  Scheduler& s = S();
  std::lock_guard<std::mutex> g(s.m);
  for (Task* t : s.tasks) {
    if (t->handle == v) return t;
  }
  return nullptr;
}

HINSTANCE task_instance(Task* task) { return task ? task->instance : nullptr; }
void set_task_instance(Task* task, HINSTANCE instance) {
  if (task) task->instance = instance;
}
const char* task_name(Task* task) { return task ? task->name.c_str() : ""; }

size_t task_count() {
  std::lock_guard<std::mutex> g(S().m);
  return S().tasks.size();
}

void for_each_task(const std::function<void(Task*)>& fn) {
  std::vector<Task*> copy;
  {
    std::lock_guard<std::mutex> g(S().m);
    copy = S().tasks;
  }
  for (Task* t : copy) {
    if (t->state != Task::State::kEnded) fn(t);
  }
}

void task_wait(uint64_t deadline_ms) {
  Task* self = current_task();
  if (!self) return;
  poll_fds_now();  // every yield point first keeps sockets and foreign-thread work moving
  Scheduler& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  if (self->signalled) {
    self->signalled = false;
    return;
  }
  if (deadline_ms != kNoDeadline && deadline_ms <= now_ms()) {
    // Already due: still a yield point, so a caller that loops cannot starve the others.
    lk.unlock();
    task_yield();
    return;
  }
  release_launcher_locked(self);
  self->state = Task::State::kWaiting;
  self->deadline = deadline_ms;
  reschedule(lk, self);
  self->deadline = kNoDeadline;
  self->signalled = false;
}

static void yield_impl(Task* target) {
  Task* self = current_task();
  if (!self) return;
  poll_fds_now();  // every yield point first keeps sockets and foreign-thread work moving
  Scheduler& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  wake_due_locked();
  release_launcher_locked(self);
  if (s.ready.empty()) return;
  if (target && target != self) {
    auto it = std::find(s.ready.begin(), s.ready.end(), target);
    if (it != s.ready.end()) {
      s.ready.erase(it);
      s.ready.push_front(target);
    }
  }
  self->state = Task::State::kReady;
  self->yielder = true;
  s.ready.push_back(self);
  reschedule(lk, self);
  self->yielder = false;
}

void task_yield() { yield_impl(nullptr); }
void task_yield_to(Task* target) { yield_impl(target); }

void task_signal(Task* task) {
  if (!task) return;
  Scheduler& s = S();
  if (task == tls_live_task && task->state == Task::State::kRunning) {
    // The running task signals itself (a post to its own window): only it changes its own
    // state while it runs, and only it reads its mark, so no lock is needed.
    s.signal_count.fetch_add(1, std::memory_order_relaxed);
    task->signalled = true;
    return;
  }
  signal_locked(task);
}

namespace {

void signal_locked(Task* task) {
  Scheduler& s = S();
  std::lock_guard<std::mutex> g(s.m);
  s.signal_count.fetch_add(1, std::memory_order_relaxed);
  switch (task->state) {
    case Task::State::kWaiting:
      task->state = Task::State::kReady;
      task->yielder = false;
      s.ready.push_back(task);
      break;
    case Task::State::kReady:
      task->signalled = true;
      task->yielder = false;
      break;
    case Task::State::kRunning:
      task->signalled = true;
      break;
    case Task::State::kEnded:
      break;
  }
}

}  // namespace

bool other_tasks_ready() {
  Scheduler& s = S();
  std::lock_guard<std::mutex> g(s.m);
  wake_due_locked();
  return !s.ready.empty();
}

uint64_t earliest_task_deadline() {
  Scheduler& s = S();
  std::lock_guard<std::mutex> g(s.m);
  uint64_t earliest = kNoDeadline;
  for (Task* t : s.tasks) {
    if (t->state == Task::State::kWaiting) earliest = std::min(earliest, t->deadline);
  }
  return earliest;
}

Task* start_task(std::function<void()> body, HINSTANCE instance, const char* name) {
  current_task();  // the caller is a task too (it keeps the baton until it yields)
  Scheduler& s = S();
  Task* t;
  {
    std::lock_guard<std::mutex> g(s.m);
    t = new_task_locked(name, instance);
    t->state = Task::State::kReady;
    s.ready.push_back(t);
  }
  std::thread([t, body = std::move(body)]() {
    set_thread_task(t);
    {
      std::unique_lock<std::mutex> lk(S().m);
      wait_for_baton(lk, t);
    }
    try {
      body();
    } catch (...) {
      fprintf(stderr, "task %s ended by an exception\n", t->name.c_str());
    }
    end_task(t);  // the task is still current while its exit callbacks run
    set_thread_task(nullptr);
    tl_task.done = true;
  }).detach();
  return t;
}

void run_until_first_wait(Task* t) {
  Task* self = current_task();
  if (!self || !t || t == self) return;
  Scheduler& s = S();
  std::unique_lock<std::mutex> lk(s.m);
  if (t->state != Task::State::kReady) return;
  auto it = std::find(s.ready.begin(), s.ready.end(), t);
  if (it == s.ready.end()) return;
  s.ready.erase(it);
  s.ready.push_front(t);
  t->launcher = self;
  // What arrived for the caller before stays noted for its own next wait.
  const bool was_signalled = self->signalled;
  while (t->launcher == self) {
    self->state = Task::State::kWaiting;
    self->deadline = kNoDeadline;
    reschedule(lk, self);
  }
  self->signalled = was_signalled;
}

void run_on_loop(std::function<void()> fn) {
  Scheduler& s = S();
  {
    std::lock_guard<std::mutex> g(s.loop_m);
    s.loop_fns.push_back(std::move(fn));
    s.loop_pending.store(true, std::memory_order_release);
  }
  wake_loop();
}

bool watch_fd(int fd, uint32_t epoll_events, std::function<void(uint32_t events)> callback) {
  Scheduler& s = S();
  if (fd < 0 || !callback) return false;
  auto w = std::make_unique<FdWatch>();
  w->callback = std::move(callback);
  epoll_event ev{};
  ev.events = epoll_events;
  ev.data.ptr = w.get();
  auto it = s.fds.find(fd);
  int op = it == s.fds.end() ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(s.epfd, op, fd, &ev) != 0) return false;
  if (it == s.fds.end()) {
    s.fds.emplace(fd, std::move(w));
    s.watch_count = s.fds.size();
  } else {
    // The old callback may be the one running now.
    retire(std::move(it->second));
    it->second = std::move(w);
  }
  return true;
}

bool modify_fd(int fd, uint32_t epoll_events) {
  Scheduler& s = S();
  auto it = s.fds.find(fd);
  if (it == s.fds.end()) return false;
  epoll_event ev{};
  ev.events = epoll_events;
  ev.data.ptr = it->second.get();
  return epoll_ctl(s.epfd, EPOLL_CTL_MOD, fd, &ev) == 0;
}

void unwatch_fd(int fd) {
  Scheduler& s = S();
  auto it = s.fds.find(fd);
  if (it == s.fds.end()) return;
  epoll_ctl(s.epfd, EPOLL_CTL_DEL, fd, nullptr);
  std::unique_ptr<FdWatch> w = std::move(it->second);
  s.fds.erase(it);
  s.watch_count = s.fds.size();
  retire(std::move(w));
}

void poll_fds_now() {
  if (S().watch_count == 0) {
    run_loop_fns();
  } else {
    poll_once(0);
  }
}

int register_task_slot(void (*destroy)(void*)) {
  std::lock_guard<std::mutex> g(S().m);
  S().slot_destroyers.push_back(destroy);
  return static_cast<int>(S().slot_destroyers.size() - 1);
}

void* task_slot(Task* task, int slot) {
  if (!task || slot < 0 || static_cast<size_t>(slot) >= task->slots.size()) return nullptr;
  return task->slots[slot];
}

void set_task_slot(Task* task, int slot, void* value) {
  if (!task || slot < 0) return;
  if (static_cast<size_t>(slot) >= task->slots.size()) task->slots.resize(slot + 1, nullptr);
  task->slots[slot] = value;
}

void on_task_exit(std::function<void(Task*)> fn) {
  std::lock_guard<std::mutex> g(S().m);
  S().exit_fns.push_back(std::move(fn));
}

namespace testing {

void run_until_idle() {
  Scheduler& s = S();
  if (!current_task()) return;
  // Tasks that only spin (PeekMessage or Yield loops with nothing to do) stay ready for ever;
  // stop once a few whole rounds passed in which nothing was signalled and only such tasks ran.
  int quiet_rounds = 0;
  while (quiet_rounds < 20) {
    uint64_t signals;
    {
      std::lock_guard<std::mutex> g(s.m);
      wake_due_locked();
      if (s.ready.empty()) {
        if (!s.fds.empty() || s.loop_pending.load()) {
          // Work may be waiting on a descriptor or from another thread.
        } else {
          break;
        }
      }
      signals = s.signal_count;
    }
    task_yield();
    std::lock_guard<std::mutex> g(s.m);
    bool only_yielders = true;
    for (Task* t : s.ready) only_yielders = only_yielders && t->yielder;
    if (s.ready.empty() && !s.loop_pending.load()) {
      if (s.fds.empty()) break;
      ++quiet_rounds;  // sockets watched but quiet
    } else if (s.signal_count == signals && only_yielders) {
      ++quiet_rounds;
    } else {
      quiet_rounds = 0;
    }
  }
}

}  // namespace testing

}  // namespace platform
