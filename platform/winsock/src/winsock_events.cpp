// WSAAsyncSelect's events and select: readiness from the scheduler's epoll set becomes window
// messages under WinSock 1.1's rules. Each event is posted once and then waits for its
// re-enabling call: FD_READ and FD_OOB for recv/recvfrom, FD_ACCEPT for accept, FD_WRITE for a
// send that would have blocked; FD_CONNECT comes once per connect and FD_CLOSE once in all.
// A socket with a selection stays in the scheduler's epoll set, level-triggered, on at least
// the events armed now; readiness is acted on only for those. Readiness that lasts is reported
// again by every look at the descriptors, so an event armed again is posted by the next look if
// it still holds (a receive that left data behind needs no count of what it left, nor a look of
// its own), and a bit still registered but no longer armed is dropped from the registration the
// first time a look reports it, so nothing spins.
#include "winsock_internal.h"

#include <platform/clock.h>

#include <algorithm>

namespace platform::ws {

namespace {

void post_close(Socket& s, int error) {
  if (s.close_posted || !s.selected(FD_CLOSE)) return;
  s.close_posted = true;
  post_event(s, FD_CLOSE, error);
}

void post_read(Socket& s) {
  if (!s.read_armed || !s.selected(FD_READ)) return;
  s.read_armed = false;
  post_event(s, FD_READ, 0);
}

// The epoll events the selection waits for: armed, those of the events armed now; all, those
// of every event the selection can post in this state (armed or not). One pass for both: it
// runs after every socket event and every receive.
struct AsyncMasks {
  uint32_t armed = 0;
  uint32_t all = 0;
  void add(bool can_post, bool is_armed, uint32_t bits) {
    if (!can_post) return;
    all |= bits;
    if (is_armed) armed |= bits;
  }
};

AsyncMasks async_masks(const Socket& s) {
  AsyncMasks m;
  if (s.events == 0 || s.failed) return m;
  switch (s.state) {
    case SockState::kListening:
      m.add(s.selected(FD_ACCEPT), s.accept_armed, wsos::kEvIn);
      return m;
    case SockState::kConnecting:
      m.add(true, true, wsos::kEvOut);
      return m;
    case SockState::kOpen:
    case SockState::kConnected:
      break;
  }
  if (!s.stream()) {
    m.add(s.selected(FD_READ), s.read_armed, wsos::kEvIn);
    m.add(s.selected(FD_WRITE), s.write_armed, wsos::kEvOut);
    return m;
  }
  if (s.state != SockState::kConnected) return m;
  if (!s.peer_closed && !s.read_shut) {
    if (s.selected(FD_READ)) {
      // While FD_READ waits for its recv, the end of the stream is found by that recv.
      m.add(true, s.read_armed, wsos::kEvIn | wsos::kEvRdHup);
    } else if (s.selected(FD_CLOSE) && !s.close_posted) {
      m.add(true, true, wsos::kEvRdHup);
    }
  }
  m.add(s.selected(FD_OOB) && !s.oob_inline && !s.read_shut, s.oob_armed, wsos::kEvPri);
  m.add(s.selected(FD_WRITE) && !s.write_shut, s.write_armed, wsos::kEvOut);
  return m;
}

// Data, the end of the stream or a failure on a connected stream.
void read_side(Socket& s, uint32_t ev) {
  if (s.read_shut || s.failed) return;
  if (ev & wsos::kEvErr) {
    int err = wsos::take_socket_error(s.fd);
    if (err != 0) {
      s.failed = true;
      post_close(s, err);
      return;
    }
  }
  // Readable with no hang-up or error in sight: data waits (an out-of-band byte alone does
  // not make a stream readable), so only the other cases need a look.
  int r = (ev & (wsos::kEvIn | wsos::kEvRdHup | wsos::kEvHup | wsos::kEvErr)) == wsos::kEvIn
              ? 1
              : wsos::probe_stream(s.fd);
  if (r == 1) {
    if (ev & (wsos::kEvRdHup | wsos::kEvHup)) s.peer_closed = true;
    if (s.selected(FD_READ)) {
      post_read(s);
    } else if (s.peer_closed) {
      post_close(s, 0);  // no one reads through FD_READ: the end is news now
    }
  } else if (r == 0) {
    s.peer_closed = true;
    post_close(s, 0);
  } else if (r != -WSAEWOULDBLOCK) {
    s.failed = true;
    post_close(s, -r);
  }
}

void on_fd_event(SOCKET handle, uint64_t serial, uint32_t ev) {
  Socket* s = find_socket(handle);
  if (!s || s->serial != serial) return;
  // Only the interest counts (with none, not even a hang-up: the recv that re-arms finds it);
  // what the registration still holds beyond it is unwanted, and shrinks the registration.
  const uint32_t pass = s->interest ? s->interest | wsos::kEvErr | wsos::kEvHup : 0;
  // The common event of a connected stream: data, and FD_READ armed for it. Posting FD_READ
  // takes the read bits out of the interest and nothing else, and nothing was unwanted, so the
  // registration stays as it is without recomputing what the socket waits for.
  if (ev == wsos::kEvIn && (pass & wsos::kEvIn) && s->state == SockState::kConnected && s->stream() &&
      s->waiters.empty() && s->read_armed && s->selected(FD_READ) && !s->failed && !s->read_shut &&
      !s->peer_closed) {
    s->read_armed = false;
    post_event(*s, FD_READ, 0);
    s->interest &= ~(wsos::kEvIn | wsos::kEvRdHup);
    return;
  }
  const uint32_t unwanted = ev & ~pass;
  ev &= pass;
  if (ev == 0) {
    update_watch(*s, unwanted);
    return;
  }
  if (!s->waiters.empty()) {
    std::vector<Waiter> keep;
    for (const Waiter& w : s->waiters) {
      if ((w.events & ev) || (ev & (wsos::kEvErr | wsos::kEvHup))) {
        platform::task_signal(w.task);
      } else {
        keep.push_back(w);
      }
    }
    s->waiters.swap(keep);
  }
  if (s->events != 0) {
    switch (s->state) {
      case SockState::kConnecting:
        if (ev & (wsos::kEvOut | wsos::kEvErr | wsos::kEvHup)) {
          finish_connect(*s, wsos::take_socket_error(s->fd));
        }
        break;
      case SockState::kListening:
        if ((ev & wsos::kEvIn) && s->accept_armed && s->selected(FD_ACCEPT)) {
          s->accept_armed = false;
          post_event(*s, FD_ACCEPT, 0);
        }
        break;
      case SockState::kOpen:
      case SockState::kConnected:
        if (!s->stream()) {
          if (ev & wsos::kEvErr) wsos::take_socket_error(s->fd);  // a stray ICMP report
          if (ev & wsos::kEvIn) post_read(*s);
          if ((ev & wsos::kEvOut) && s->write_armed && s->selected(FD_WRITE)) {
            s->write_armed = false;
            post_event(*s, FD_WRITE, 0);
          }
          break;
        }
        if (s->state != SockState::kConnected) break;
        if ((ev & wsos::kEvPri) && s->oob_armed && s->selected(FD_OOB) && !s->oob_inline) {
          s->oob_armed = false;
          post_event(*s, FD_OOB, 0);
        }
        if (ev & (wsos::kEvIn | wsos::kEvRdHup | wsos::kEvErr | wsos::kEvHup)) read_side(*s, ev);
        if ((ev & wsos::kEvOut) && s->write_armed && s->selected(FD_WRITE) && !s->failed) {
          s->write_armed = false;
          post_event(*s, FD_WRITE, 0);
        }
        break;
    }
  }
  update_watch(*s, unwanted);
}

}  // namespace

void post_event(Socket& s, long event, int error) {
  if (!s.hwnd) return;
  PostMessage(s.hwnd, s.msg, static_cast<WPARAM>(s.handle),
              static_cast<LPARAM>(static_cast<DWORD>(WSAMAKESELECTREPLY(event, error))));
}

namespace {

void drop_watch(Socket& s) {
  if (s.watched) platform::unwatch_fd(s.fd);
  s.watched = false;
  s.watched_events = 0;
  s.interest = 0;
}

// The registration changes of update_watch, out of its road: after most events and receives
// the registration stays as it is and only the interest moves. A new registration (or a changed
// one) reports at once whatever already holds.
__attribute__((noinline)) void register_mask(Socket& s, uint32_t mask, uint32_t want) {
  if (!s.watched) {
    SOCKET handle = s.handle;
    uint64_t serial = s.serial;
    if (!platform::watch_fd(s.fd, mask, [handle, serial](uint32_t ev) { on_fd_event(handle, serial, ev); })) {
      s.interest = 0;
      return;
    }
    s.watched = true;
  } else if (!platform::modify_fd(s.fd, mask)) {
    drop_watch(s);
    return;
  }
  s.watched_events = mask;
  s.interest = want;
}

__attribute__((noinline)) void shrink_watch(Socket& s, uint32_t want, uint32_t unwanted) {
  // A hang-up or an error is reported whatever the mask: with nothing armed, only leaving the
  // set keeps it from being reported again and again (the next arming registers anew).
  if (want == 0 && (unwanted & (wsos::kEvErr | wsos::kEvHup))) {
    drop_watch(s);
    return;
  }
  register_mask(s, want, want);
}

}  // namespace

void update_watch(Socket& s, uint32_t unwanted) {
  uint32_t waiting = 0;
  for (const Waiter& w : s.waiters) waiting |= w.events;
  const AsyncMasks masks = async_masks(s);
  const uint32_t want = masks.armed | waiting;
  if ((masks.all | waiting) == 0) {
    // Nothing this socket could post or wake.
    if (s.watched) drop_watch(s);
    s.interest = 0;
    return;
  }
  if (!s.watched) {
    if (want != 0) register_mask(s, want, want);
    return;
  }
  if (want & ~s.watched_events) {
    register_mask(s, s.watched_events | want, want);
    return;
  }
  if (unwanted & (s.watched_events | wsos::kEvErr | wsos::kEvHup)) {
    shrink_watch(s, want, unwanted);
    return;
  }
  s.interest = want;
}

void grow_watch(Socket& s) { register_mask(s, s.watched_events | s.interest, s.interest); }

void after_receive_slow(Socket& s) {
  // Data left behind (a datagram or stream bytes) is reported by the next look, the registration
  // being level-triggered. Only the end of a stream already seen is news now: once its data is
  // all read, FD_CLOSE follows.
  if (s.events != 0 && s.stream() && s.state == SockState::kConnected && !s.read_shut && !s.failed &&
      s.peer_closed) {
    int r = wsos::probe_stream(s.fd);
    if (r == 1) {
      post_read(s);
    } else if (r == 0) {
      post_close(s, 0);
    } else if (r != -WSAEWOULDBLOCK) {
      s.failed = true;
      post_close(s, -r);
    }
  }
  update_watch(s);
}

// A connection still waiting is reported by the next look.
void after_accept(Socket& s) {
  s.accept_armed = true;
  update_watch(s);
}

// The send that would have blocked re-arms FD_WRITE: the next look reports room once it is
// made (a sender that blocks again before that keeps its registration as it is).
void after_would_block_send(Socket& s) {
  s.write_armed = true;
  update_watch(s);
}

bool refresh_connect(Socket& s) {
  if (s.state != SockState::kConnecting) return true;
  wsos::PollItem item{s.fd, wsos::kWritable, 0};
  if (wsos::poll_now(&item, 1) <= 0 || item.got == 0) return false;
  finish_connect(s, wsos::take_socket_error(s.fd));
  return true;
}

void finish_connect(Socket& s, int error) {
  if (error == 0) {
    s.state = SockState::kConnected;
    s.bound = true;
    s.read_armed = true;
    s.oob_armed = true;
    if (s.selected(FD_CONNECT)) post_event(s, FD_CONNECT, 0);
    if (s.selected(FD_WRITE)) {
      // A new connection can be written to: FD_WRITE follows FD_CONNECT.
      s.write_armed = false;
      post_event(s, FD_WRITE, 0);
    } else {
      s.write_armed = true;
    }
  } else {
    s.state = SockState::kOpen;
    s.pending_error = error;
    s.connect_failed = true;
    if (s.selected(FD_CONNECT)) post_event(s, FD_CONNECT, error);
  }
  update_watch(s);
}

void reselect(Socket& s) {
  s.read_armed = true;
  s.write_armed = true;
  s.oob_armed = true;
  s.accept_armed = true;
  if (s.state == SockState::kConnecting) {
    refresh_connect(s);
  } else if (s.stream() && s.state == SockState::kConnected && !s.read_shut) {
    // What is already known of the end of the connection is reported at once.
    if (s.failed) {
      post_close(s, WSAECONNRESET);
    } else if (s.peer_closed) {
      if (s.selected(FD_READ) && wsos::bytes_waiting(s.fd) > 0) {
        post_read(s);
      } else {
        post_close(s, 0);
      }
    }
  }
  update_watch(s);
}

}  // namespace platform::ws

using namespace platform::ws;
using platform::Task;
namespace wsos = platform::wsos;

QV_CAPI int PASCAL WSAAsyncSelect(SOCKET sock, HWND hWnd, u_int wMsg, long lEvent) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = find_socket(sock);
  if (!s) {
    ts->last_error = WSAENOTSOCK;
    return SOCKET_ERROR;
  }
  lEvent &= FD_READ | FD_WRITE | FD_OOB | FD_ACCEPT | FD_CONNECT | FD_CLOSE;
  if (lEvent != 0 && !IsWindow(hWnd)) {
    ts->last_error = WSAEINVAL;
    return SOCKET_ERROR;
  }
  // The selection replaces any earlier one and makes the socket non-blocking.
  s->hwnd = lEvent ? hWnd : nullptr;
  s->msg = wMsg;
  s->events = lEvent;
  s->nonblocking = true;
  if (lEvent == 0) {
    update_watch(*s);
    return 0;
  }
  reselect(*s);
  return 0;
}

QV_CAPI int PASCAL __WSAFDIsSet(SOCKET s, fd_set* set) {
  if (!set) return 0;
  u_int count = set->fd_count < FD_SETSIZE ? set->fd_count : FD_SETSIZE;
  for (u_int i = 0; i < count; i++) {
    if (set->fd_array[i] == s) return 1;
  }
  return 0;
}

namespace {

struct SelectEntry {
  SOCKET handle;
  uint64_t serial;
  int which;  // 0 read, 1 write, 2 exception
};

// Whether one entry is ready now; settles connections under way on the way.
bool entry_ready(const SelectEntry& e) {
  Socket* s = find_socket(e.handle);
  if (!s || s->serial != e.serial) return e.which == 0;  // closed meanwhile: recv will say so
  if (s->state == SockState::kConnecting) {
    if (!refresh_connect(*s)) return false;
    if (e.which == 1) return s->state == SockState::kConnected;
    if (e.which == 2) return s->connect_failed;
    return false;
  }
  if (e.which == 2) {
    if (s->connect_failed) return true;
    if (!s->stream() || s->oob_inline || s->state != SockState::kConnected) return false;
    wsos::PollItem item{s->fd, wsos::kUrgent, 0};
    return wsos::poll_now(&item, 1) > 0 && (item.got & wsos::kUrgent);
  }
  if (s->stream()) {
    if (e.which == 0 && s->state != SockState::kConnected && s->state != SockState::kListening)
      return false;
    if (e.which == 1 && s->state != SockState::kConnected) return false;
  } else if (e.which == 0 && !s->bound) {
    return false;
  }
  wsos::PollItem item{s->fd, e.which == 0 ? wsos::kReadable : wsos::kWritable, 0};
  if (wsos::poll_now(&item, 1) <= 0) return false;
  if (e.which == 0) return (item.got & (wsos::kReadable | wsos::kHungUp | wsos::kFailed)) != 0;
  return (item.got & (wsos::kWritable | wsos::kFailed)) != 0;
}

uint32_t entry_wake_events(const SelectEntry& e) {
  Socket* s = find_socket(e.handle);
  if (!s || s->serial != e.serial) return 0;
  if (s->state == SockState::kConnecting) return wsos::kEvOut;
  if (e.which == 0) return wsos::kEvIn;
  if (e.which == 1) return wsos::kEvOut;
  return wsos::kEvPri;
}

}  // namespace

QV_EXPORT int PASCAL select(int, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                            const struct timeval* timeout) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  if (!readfds && !writefds && !exceptfds) {
    ts->last_error = WSAEINVAL;
    return SOCKET_ERROR;
  }
  if (timeout && (timeout->tv_sec < 0 || timeout->tv_usec < 0)) {
    ts->last_error = WSAEINVAL;
    return SOCKET_ERROR;
  }
  fd_set* sets[3] = {readfds, writefds, exceptfds};
  std::vector<SelectEntry> entries;
  for (int which = 0; which < 3; which++) {
    fd_set* set = sets[which];
    if (!set) continue;
    if (set->fd_count > FD_SETSIZE) {
      ts->last_error = WSAEINVAL;
      return SOCKET_ERROR;
    }
    for (u_int i = 0; i < set->fd_count; i++) {
      Socket* s = find_socket(set->fd_array[i]);
      if (!s) {
        ts->last_error = WSAENOTSOCK;
        return SOCKET_ERROR;
      }
      entries.push_back(SelectEntry{s->handle, s->serial, which});
    }
  }
  std::vector<bool> ready(entries.size(), false);
  auto check = [&]() {
    bool any = false;
    for (size_t i = 0; i < entries.size(); i++) {
      ready[i] = entry_ready(entries[i]);
      any = any || ready[i];
    }
    return any;
  };
  bool any = check();
  bool waits = !timeout || timeout->tv_sec > 0 || timeout->tv_usec > 0;
  if (!any && waits) {
    uint64_t deadline = platform::kNoDeadline;
    if (timeout) {
      deadline = platform::now_ms() + static_cast<uint64_t>(timeout->tv_sec) * 1000 +
                 (static_cast<uint64_t>(timeout->tv_usec) + 999) / 1000;
    }
    auto arm = [&](Task* me) {
      for (const SelectEntry& e : entries) {
        Socket* s = find_socket(e.handle);
        uint32_t ev = entry_wake_events(e);
        if (s && s->serial == e.serial && ev) {
          add_waiter(*s, me, ev);
          update_watch(*s);
        }
      }
    };
    auto disarm = [&](Task* me) {
      for (const SelectEntry& e : entries) {
        Socket* s = find_socket(e.handle);
        if (s && s->serial == e.serial) {
          remove_waiter(*s, me);
          update_watch(*s);
        }
      }
    };
    WaitResult r = blocking_wait(*ts, check, arm, disarm, deadline);
    if (r == WaitResult::kCancelled) {
      ts->last_error = WSAEINTR;
      return SOCKET_ERROR;
    }
    if (r == WaitResult::kTimedOut) std::fill(ready.begin(), ready.end(), false);
  }
  int count = 0;
  for (fd_set* set : sets) {
    if (set) set->fd_count = 0;
  }
  for (size_t i = 0; i < entries.size(); i++) {
    if (!ready[i]) continue;
    fd_set* set = sets[entries[i].which];
    set->fd_array[set->fd_count++] = entries[i].handle;
    count++;
  }
  return count;
}
