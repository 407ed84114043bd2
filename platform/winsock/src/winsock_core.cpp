// Start-up and clean-up, per-task errors, the socket table, and blocking calls with their hook.
#include "winsock_internal.h"

#include <platform/clock.h>
#include <platform/winsock_testing.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace platform::ws {

// The versions WSAStartup negotiates within (a test may change them).
WORD g_lowest = 0x0101;
WORD g_highest = 0x0101;

// The record last looked up, with its task: every WinSock call of the running task asks for
// it. Touched by the baton holder only; forgotten when that record goes.
Task* g_state_task = nullptr;
TaskState* g_state = nullptr;

namespace {

// Versions compare by major number (low byte), then minor number (high byte).
int version_rank(WORD v) { return LOBYTE(v) * 256 + HIBYTE(v); }

void destroy_task_state(void* p) {
  if (p == g_state) {
    g_state_task = nullptr;
    g_state = nullptr;
  }
  delete static_cast<TaskState*>(p);
}

void on_task_ended(Task* task) {
  close_task_sockets(task);
  cancel_task_requests(task);
}

// Once the kernel holds callbacks into this module, the module stays loaded until the process
// ends: a program that loads WinSock at run time and frees it again would otherwise leave the
// kernel calling into unmapped code when its tasks end.
void pin_module() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&destroy_task_state), &info) && info.dli_fname)
    dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

int task_slot_number() {
  static int slot = [] {
    pin_module();
    int n = platform::register_task_slot(&destroy_task_state);
    platform::on_task_exit(&on_task_ended);
    return n;
  }();
  return slot;
}

// Indexed by handle (handles are small numbers, 1 to kLastHandle): every WinSock call and every
// socket event looks its socket up, and an index is cheaper than a hash.
struct SocketTable {
  std::vector<std::unique_ptr<Socket>> slots;  // grows to the highest handle used
  size_t count = 0;
  SOCKET next = 1;
  uint64_t serial = 0;
  bool used(SOCKET h) const { return h < slots.size() && slots[h]; }
  ~SocketTable() {
    g_socket_slot_count = 0;
    // The module is going away: its callbacks must not outlive it.
    for (auto& entry : slots) {
      if (!entry) continue;
      Socket& s = *entry;
      if (s.watched) platform::unwatch_fd(s.fd);
      wsos::close_socket(s.fd, false);
    }
  }
};

SocketTable& table() {
  static SocketTable t;
  return t;
}

constexpr SOCKET kLastHandle = 0xFFFE;

// How long a blocking call sleeps at most before it runs its hook again.
constexpr uint64_t kHookSliceMs = 50;

BOOL default_blocking_hook() {
  MSG msg;
  if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessage(&msg);
    return TRUE;
  }
  return FALSE;
}

bool run_hook(TaskState& ts) {
  if (ts.hook) return ts.hook() != 0;
  return default_blocking_hook() != 0;
}

}  // namespace

WORD lowest_version() { return g_lowest; }
WORD highest_version() { return g_highest; }

TaskState& task_state() {
  Task* task = platform::current_task();
  if (task && task == g_state_task) return *g_state;
  int slot = task_slot_number();
  auto* ts = static_cast<TaskState*>(platform::task_slot(task, slot));
  if (!ts) {
    ts = new TaskState;
    platform::set_task_slot(task, slot, ts);
  }
  if (task) {
    g_state_task = task;
    g_state = ts;
  }
  return *ts;
}

TaskState* task_state_of(Task* task) {
  return static_cast<TaskState*>(platform::task_slot(task, task_slot_number()));
}

void set_error(int error) { task_state().last_error = error; }

TaskState* enter_slow() {
  TaskState& ts = task_state();
  if (ts.startups == 0) {
    ts.last_error = WSANOTINITIALISED;
    return nullptr;
  }
  if (ts.blocking) {
    ts.last_error = WSAEINPROGRESS;
    return nullptr;
  }
  return &ts;
}

// ---- the socket table ----

std::unique_ptr<Socket>* g_socket_slots = nullptr;
size_t g_socket_slot_count = 0;

Socket* add_socket(int fd, int type) {
  SocketTable& t = table();
  if (t.count >= kLastHandle) return nullptr;
  // Handles climb before they are used again, so a message still queued for a closed socket
  // is not taken for a new one at once.
  SOCKET h = t.next;
  while (t.used(h)) h = h >= kLastHandle ? 1 : h + 1;
  t.next = h >= kLastHandle ? 1 : h + 1;
  auto s = std::make_unique<Socket>();
  s->handle = h;
  s->fd = fd;
  s->serial = ++t.serial;
  s->owner = platform::current_task();
  s->type = type;
  Socket* raw = s.get();
  if (t.slots.size() <= h) {
    t.slots.resize(std::min<size_t>(std::max<size_t>(h + 1, t.slots.size() * 2), kLastHandle + 1));
    g_socket_slots = t.slots.data();
    g_socket_slot_count = t.slots.size();
  }
  t.slots[h] = std::move(s);
  t.count++;
  return raw;
}

void remove_socket(SOCKET handle, bool abortive) {
  SocketTable& t = table();
  if (!t.used(handle)) return;
  std::unique_ptr<Socket> s = std::move(t.slots[handle]);
  t.count--;
  if (s->watched) platform::unwatch_fd(s->fd);
  // Another task blocked on this socket wakes and finds it gone.
  for (const Waiter& w : s->waiters) platform::task_signal(w.task);
  wsos::close_socket(s->fd, abortive || (s->linger_on && s->linger_secs == 0));
}

void close_task_sockets(Task* task) {
  std::vector<SOCKET> mine;
  for (auto& entry : table().slots) {
    if (entry && entry->owner == task) mine.push_back(entry->handle);
  }
  for (SOCKET h : mine) remove_socket(h, true);
}

int open_socket_count() { return static_cast<int>(table().count); }

unsigned short max_sockets() {
  long limit = wsos::descriptor_limit() - 16;
  if (limit < 16) limit = 16;
  if (limit > static_cast<long>(kLastHandle)) limit = kLastHandle;
  return static_cast<unsigned short>(limit);
}

// ---- blocking calls ----

WaitResult blocking_wait(TaskState& ts, const std::function<bool()>& ready,
                         const std::function<void(Task*)>& arm,
                         const std::function<void(Task*)>& disarm, uint64_t deadline) {
  Task* me = platform::current_task();
  ts.blocking = true;
  ts.cancelled = false;
  WaitResult result;
  for (;;) {
    if (ts.cancelled) {
      result = WaitResult::kCancelled;
      break;
    }
    if (ready()) {
      result = WaitResult::kReady;
      break;
    }
    if (deadline != platform::kNoDeadline && platform::now_ms() >= deadline) {
      result = WaitResult::kTimedOut;
      break;
    }
    // The hook handles one message (or the application's own work); look again after it.
    if (run_hook(ts)) continue;
    if (ts.cancelled) continue;
    arm(me);
    // Wakes for a socket, a posted message, a lookup's answer, the deadline, the task's next
    // timer (so the hook takes a WM_TIMER as soon as it is due), and at least once a slice, so
    // a hook of the application's own runs repeatedly as WinSock's blocking loop ran it.
    uint64_t now = platform::now_ms();
    uint64_t wake = now + kHookSliceMs;
    uint64_t timer = platform::next_timer_due(platform::task_of_this_thread());
    if (timer > now && timer < wake) wake = timer;
    platform::task_wait(deadline < wake ? deadline : wake);
    disarm(me);
  }
  ts.blocking = false;
  ts.cancelled = false;
  return result;
}

void add_waiter(Socket& s, Task* task, uint32_t events) {
  for (Waiter& w : s.waiters) {
    if (w.task == task) {
      w.events |= events;
      return;
    }
  }
  s.waiters.push_back(Waiter{task, events});
}

void remove_waiter(Socket& s, Task* task) {
  s.waiters.erase(std::remove_if(s.waiters.begin(), s.waiters.end(),
                                 [task](const Waiter& w) { return w.task == task; }),
                  s.waiters.end());
}

WaitResult wait_socket(TaskState& ts, SOCKET handle, uint32_t events, uint64_t deadline) {
  Socket* start = find_socket(handle);
  if (!start) return WaitResult::kReady;
  const uint64_t serial = start->serial;
  auto current = [handle, serial]() -> Socket* {
    Socket* s = find_socket(handle);
    return s && s->serial == serial ? s : nullptr;
  };
  uint32_t want = 0;
  if (events & wsos::kEvIn) want |= wsos::kReadable;
  if (events & wsos::kEvOut) want |= wsos::kWritable;
  if (events & wsos::kEvPri) want |= wsos::kUrgent;
  auto ready = [&]() {
    Socket* s = current();
    if (!s) return true;
    wsos::PollItem item{s->fd, want, 0};
    return wsos::poll_now(&item, 1) != 0;
  };
  auto arm = [&](Task* me) {
    if (Socket* s = current()) {
      add_waiter(*s, me, events);
      update_watch(*s);
    }
  };
  auto disarm = [&](Task* me) {
    if (Socket* s = current()) {
      remove_waiter(*s, me);
      update_watch(*s);
    }
  };
  return blocking_wait(ts, ready, arm, disarm, deadline);
}

}  // namespace platform::ws

using namespace platform::ws;
using platform::Task;
namespace wsos = platform::wsos;

// ---- start-up and clean-up ----

QV_CAPI int PASCAL WSAStartup(WORD wVersionRequired, LPWSADATA lpWSAData) {
  TaskState& ts = task_state();
  if (ts.blocking) return WSAEINPROGRESS;
  if (!lpWSAData) return WSAEFAULT;
  WSADATA data;
  std::memset(&data, 0, sizeof data);
  data.wHighVersion = highest_version();
  std::strncpy(data.szDescription, "WinSock 1.1 on Linux sockets", WSADESCRIPTION_LEN);
  std::strncpy(data.szSystemStatus, "Running", WSASYS_STATUS_LEN);
  data.iMaxSockets = max_sockets();
  data.iMaxUdpDg = 65467;
  data.lpVendorInfo = nullptr;
  if (version_rank(wVersionRequired) < version_rank(lowest_version())) {
    data.wVersion = highest_version();
    std::memcpy(lpWSAData, &data, sizeof data);
    return WSAVERNOTSUPPORTED;
  }
  data.wVersion = version_rank(wVersionRequired) < version_rank(highest_version())
                      ? wVersionRequired
                      : highest_version();
  std::memcpy(lpWSAData, &data, sizeof data);
  ts.startups++;
  return 0;
}

QV_CAPI int PASCAL WSACleanup(void) {
  TaskState& ts = task_state();
  if (ts.startups == 0) {
    ts.last_error = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  if (ts.blocking) {
    ts.last_error = WSAEINPROGRESS;
    return SOCKET_ERROR;
  }
  if (--ts.startups == 0) {
    // As WinSock did: what the task left open is reset and its lookups are dropped.
    Task* me = platform::current_task();
    close_task_sockets(me);
    cancel_task_requests(me);
    ts.hook = nullptr;
  }
  return 0;
}

QV_CAPI void PASCAL WSASetLastError(int iError) { task_state().last_error = iError; }

QV_CAPI int PASCAL WSAGetLastError(void) { return task_state().last_error; }

// ---- the blocking hook ----

QV_CAPI BOOL PASCAL WSAIsBlocking(void) { return task_state().blocking ? TRUE : FALSE; }

QV_CAPI FARPROC PASCAL WSASetBlockingHook(FARPROC lpBlockFunc) {
  TaskState* ts = enter();
  if (!ts) return nullptr;
  if (!lpBlockFunc) {
    ts->last_error = WSAEFAULT;
    return nullptr;
  }
  FARPROC previous = ts->hook ? ts->hook : reinterpret_cast<FARPROC>(&default_blocking_hook);
  ts->hook = lpBlockFunc == reinterpret_cast<FARPROC>(&default_blocking_hook) ? nullptr
                                                                             : lpBlockFunc;
  return previous;
}

QV_CAPI int PASCAL WSAUnhookBlockingHook(void) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  ts->hook = nullptr;
  return 0;
}

QV_CAPI int PASCAL WSACancelBlockingCall(void) {
  TaskState& ts = task_state();
  if (ts.startups == 0) {
    ts.last_error = WSANOTINITIALISED;
    return SOCKET_ERROR;
  }
  if (!ts.blocking) {
    ts.last_error = WSAEINVAL;
    return SOCKET_ERROR;
  }
  ts.cancelled = true;
  return 0;
}

// ---- testing entries ----

namespace platform::testing {

void set_winsock_versions(WORD lowest, WORD highest) {
  if (lowest == 0 && highest == 0) {
    lowest = highest = 0x0101;
  }
  platform::ws::g_lowest = lowest;
  platform::ws::g_highest = highest;
}

int winsock_startup_count() { return task_state().startups; }

int winsock_open_sockets() { return open_socket_count(); }

bool winsock_watches_reads(unsigned long long socket) {
  const platform::ws::Socket* s = platform::ws::find_socket(static_cast<SOCKET>(socket));
  return s && s->watched && (s->watched_events & platform::wsos::kEvIn) != 0;
}

}  // namespace platform::testing
