// Inside the WinSock module: the socket table, the per-task records, the event engine that turns
// epoll readiness into WSAAsyncSelect messages, and the blocking wait that keeps the desktop
// alive. Everything here is touched only by the task holding the baton (or by callbacks the
// scheduler runs on the loop), so nothing is locked; only the lookup workers run elsewhere,
// and they touch nothing but their own job.
#pragma once

#include <winsock.h>
#include <windows.h>
#include <platform/sched.h>

#include "os_socket.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::ws {

enum class SockState {
  kOpen,        // created, perhaps bound, not connected
  kListening,
  kConnecting,  // a connection is being made
  kConnected,   // streams: connected; datagrams: a default peer is set
};

struct Waiter {
  Task* task;
  uint32_t events;  // epoll bits it waits for
};

struct Socket {
  SOCKET handle = INVALID_SOCKET;
  int fd = -1;
  uint64_t serial = 0;  // tells a socket from a later one with the same handle or descriptor
  Task* owner = nullptr;
  int type = SOCK_STREAM;
  SockState state = SockState::kOpen;
  bool bound = false;
  bool nonblocking = false;

  // WSAAsyncSelect
  HWND hwnd = nullptr;
  UINT msg = 0;
  long events = 0;
  bool read_armed = true;
  bool write_armed = true;
  bool oob_armed = true;
  bool accept_armed = true;
  bool close_posted = false;

  // What is known of the connection.
  bool peer_closed = false;  // the peer ended its stream
  bool failed = false;       // reset or hung up: nothing more will come
  bool read_shut = false;    // shutdown(SD_RECEIVE) here
  bool write_shut = false;   // shutdown(SD_SEND) here
  bool oob_inline = false;
  int pending_error = 0;     // a failed connection's error, for SO_ERROR
  bool connect_failed = false;  // the last connect failed (select reports an exception)
  bool linger_on = false;
  u_short linger_secs = 0;

  // Registration with the scheduler: level-triggered, on a mask (watched_events) that holds at
  // least every event armed now (interest), so readiness that lasts is reported again by the
  // next look at the descriptors: a receive that left data behind, or an event armed again while
  // it holds, needs no look of its own. A bit no longer armed stays registered until a look
  // reports it unwanted (then the mask shrinks to what is armed): a request/reply exchange
  // re-arms its FD_READ before the next look, so its registration never changes.
  bool watched = false;
  uint32_t watched_events = 0;
  uint32_t interest = 0;
  std::vector<Waiter> waiters;

  bool selected(long event) const { return (events & event) != 0; }
  bool stream() const { return type == SOCK_STREAM; }
};

// Per-task WinSock record.
struct TaskState {
  int startups = 0;
  int last_error = 0;
  FARPROC hook = nullptr;  // nullptr: the default hook
  bool blocking = false;
  bool cancelled = false;
  std::vector<char> host_store;
  std::vector<char> serv_store;
  std::vector<char> proto_store;
  char ntoa[16] = {0};
};

// ---- tasks and errors ----
TaskState& task_state();                  // the running task's record (made when missing)
TaskState* task_state_of(Task* task);     // nullptr when the task never used WinSock
void set_error(int error);
// The running task's record when WinSock calls may proceed: started in this task and no
// blocking call running (else the error is set: 10093 or 10036, and nullptr returned). Every
// call starts here, so the road of a task asking again for its own started record is inline.
TaskState* enter_slow();
extern Task* g_state_task;  // the record last looked up, with its task
extern TaskState* g_state;
inline TaskState* enter() {
  TaskState* ts = g_state;
  if (ts && platform::current_task_inline() == g_state_task && ts->startups != 0 && !ts->blocking) [[likely]]
    return ts;
  return enter_slow();
}

// ---- sockets ----
// The socket table's slots, indexed by handle (kept by winsock_core.cpp): every WinSock call
// and every socket event looks its socket up, so the look-up is inline.
extern std::unique_ptr<Socket>* g_socket_slots;
extern size_t g_socket_slot_count;
inline Socket* find_socket(SOCKET s) {
  return s < g_socket_slot_count ? g_socket_slots[s].get() : nullptr;
}
// A new handle for fd owned by the running task (nullptr when the table is full).
Socket* add_socket(int fd, int type);
void remove_socket(SOCKET s, bool abortive);
// Every socket of a task (WSACleanup, task end).
void close_task_sockets(Task* task);
int open_socket_count();
unsigned short max_sockets();

// ---- the event engine ----
void post_event(Socket& s, long event, int error);
// Recomputes what the socket waits for and tells the scheduler when the registration must grow.
// unwanted: epoll bits a look at the descriptors has just reported while they were not armed
// (the registration then shrinks to what is armed, so a lasting readiness cannot spin the loop).
void update_watch(Socket& s, uint32_t unwanted = 0);
// Re-enabling after recv/recvfrom, accept and a would-block send.
void after_receive_slow(Socket& s);
void grow_watch(Socket& s);  // registers the interest's bits the registration lacks
inline void after_receive(Socket& s) {
  s.read_armed = true;
  s.oob_armed = true;
  // The common receive: a connected stream still open both ways, read through FD_READ. Arming
  // FD_READ (and FD_OOB) again adds their bits to the interest and changes nothing else.
  if (s.watched && s.stream() && s.state == SockState::kConnected && s.selected(FD_READ) && s.waiters.empty() &&
      !s.peer_closed && !s.read_shut && !s.failed) [[likely]] {
    s.interest |= wsos::kEvIn | wsos::kEvRdHup;
    if (s.selected(FD_OOB) && !s.oob_inline) s.interest |= wsos::kEvPri;
    if (s.interest & ~s.watched_events) [[unlikely]] grow_watch(s);
    return;
  }
  after_receive_slow(s);
}
void after_accept(Socket& s);
void after_would_block_send(Socket& s);
// A connection under way: settles it when the outcome is known (true when it is).
bool refresh_connect(Socket& s);
// The end of a connection: connected (error 0) or failed.
void finish_connect(Socket& s, int error);
// After WSAAsyncSelect: posts what already holds and watches for the rest.
void reselect(Socket& s);

// ---- blocking ----
enum class WaitResult { kReady, kCancelled, kTimedOut };
// Runs the blocking hook and waits until ready() holds, the call is cancelled or the deadline
// passes. arm(task) registers what should wake the task (socket waits); disarm undoes it.
WaitResult blocking_wait(TaskState& ts, const std::function<bool()>& ready,
                         const std::function<void(Task*)>& arm,
                         const std::function<void(Task*)>& disarm, uint64_t deadline);
// Waits on one socket for epoll events; kReady when they may hold. The socket can be closed
// meanwhile (by another task): the caller must look it up again.
WaitResult wait_socket(TaskState& ts, SOCKET s, uint32_t events, uint64_t deadline);
void add_waiter(Socket& s, Task* task, uint32_t events);
void remove_waiter(Socket& s, Task* task);

// ---- names ----
void cancel_task_requests(Task* task);

// ---- version negotiation (testing hook) ----
WORD lowest_version();
WORD highest_version();

}  // namespace platform::ws
