// The socket calls of WinSock 1.1 over the Linux sockets of os_socket.cpp. Descriptors are
// non-blocking underneath; a WinSock blocking socket waits in blocking_wait, with the blocking
// hook pumping the task's messages, instead of blocking the thread.
#include "winsock_internal.h"

#include <cctype>
#include <cstdio>
#include <cstring>

using namespace platform::ws;
using platform::Task;
namespace wsos = platform::wsos;

namespace {

constexpr int kAddrLen = static_cast<int>(sizeof(sockaddr_in));

// Returns SOCKET_ERROR so that callers can write return fail(...). Functions that return a SOCKET
// set last_error themselves, since they must answer INVALID_SOCKET.
int fail(TaskState* ts, int error) {
  ts->last_error = error;
  return SOCKET_ERROR;
}

Socket* lookup(TaskState* ts, SOCKET handle) {
  Socket* s = find_socket(handle);
  if (!s) ts->last_error = WSAENOTSOCK;
  return s;
}

// Finds a socket again after a wait. The task's messages were pumped meanwhile, so its own code
// may have closed the socket, and the handle may by now belong to another one; the serial tells
// the two apart.
Socket* refind(SOCKET handle, uint64_t serial) {
  Socket* s = find_socket(handle);
  return s && s->serial == serial ? s : nullptr;
}

// 0 or a WinSock error.
int read_addr(const sockaddr* addr, int len, uint32_t* a, uint16_t* p) {
  // A longer length is accepted and the excess ignored. The address and port handed back stay in
  // network byte order, as do those that write_addr takes.
  if (!addr || len < kAddrLen) return WSAEFAULT;
  sockaddr_in sin;
  std::memcpy(&sin, addr, sizeof sin);
  if (sin.sin_family != AF_INET) return WSAEAFNOSUPPORT;
  *a = sin.sin_addr.s_addr;
  *p = sin.sin_port;
  return 0;
}

// A null addr passes, as the caller then does not want the address. This is asked before the
// system call, so that a datagram or a connection is not taken and then found impossible to
// report.
int check_addr_out(const sockaddr* addr, const int* len) {
  if (addr && (!len || *len < kAddrLen)) return WSAEFAULT;
  return 0;
}

void write_addr(sockaddr* addr, int* len, uint32_t a, uint16_t p) {
  if (!addr || !len) return;
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = p;
  sin.sin_addr.s_addr = a;
  std::memcpy(addr, &sin, sizeof sin);
  *len = kAddrLen;
}

// Swapping is its own inverse, so one function serves both directions. On a little-endian machine
// 0x01020304 becomes 0x04030201; on a big-endian one the value is already in network order.
uint32_t swap32(uint32_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}

uint16_t swap16(uint16_t v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap16(v);
#else
  return v;
#endif
}

// The receive path shared by recv and recvfrom (recv's commonest case has a road of its own).
__attribute__((noinline)) int receive(TaskState* ts, Socket* s, char* buf, int len, int flags, sockaddr* from,
            int* fromlen) {
  // A null buffer is fine as long as the length is 0.
  if (len < 0 || (!buf && len > 0)) return fail(ts, WSAEFAULT);
  flags &= ~MSG_DONTROUTE;
  if (flags & ~(MSG_PEEK | MSG_OOB)) return fail(ts, WSAEOPNOTSUPP);
  if (s->stream()) {
    // With SO_OOBINLINE on, urgent data is part of the normal stream, so there is nothing separate
    // to ask for.
    if (flags & MSG_OOB && s->oob_inline) return fail(ts, WSAEINVAL);
    // A connect in progress may have ended since the state was last set, so the state is brought
    // up to date before it is judged.
    if (s->state == SockState::kConnecting) refresh_connect(*s);
    if (s->state != SockState::kConnected) return fail(ts, WSAENOTCONN);
    if (s->read_shut) return fail(ts, WSAESHUTDOWN);
  } else {
    if (flags & MSG_OOB) return fail(ts, WSAEOPNOTSUPP);
    // A datagram socket counts as bound after bind, connect or a first successful send; before
    // that it has no port on which anything could arrive.
    if (!s->bound) return fail(ts, WSAEINVAL);
    if (int rc = check_addr_out(from, fromlen)) return fail(ts, rc);
  }
  // Kept apart from s, because s may point to a socket that no longer exists once wait_socket has
  // run.
  const SOCKET handle = s->handle;
  const uint64_t serial = s->serial;
  for (;;) {
    uint32_t a = 0;
    uint16_t p = 0;
    long n = s->stream() ? platform::wsos::recv_on(s->fd, buf, static_cast<size_t>(len), flags)
                         : platform::wsos::recv_from(s->fd, buf, static_cast<size_t>(len), flags, &a, &p);
    // WSAEMSGSIZE means a datagram larger than the buffer: it has been received, cut short, so the
    // sender's address is written and after_receive runs as on success before the error is
    // returned.
    if (n >= 0 || n == -WSAEMSGSIZE) {
      if (!s->stream()) write_addr(from, fromlen, a, p);
      after_receive(*s);
      if (n < 0) return fail(ts, WSAEMSGSIZE);
      return static_cast<int>(n);
    }
    // An out-of-band read does not wait even on a blocking socket; it returns WSAEWOULDBLOCK to
    // the caller.
    if (n == -WSAEWOULDBLOCK && !s->nonblocking && !(flags & MSG_OOB)) {
      WaitResult r = wait_socket(*ts, handle, platform::wsos::kEvIn, platform::kNoDeadline);
      s = refind(handle, serial);
      // Tested before the cancel result, so a socket closed during the wait gives WSAENOTSOCK even
      // if the wait was cancelled as well.
      if (!s) return fail(ts, WSAENOTSOCK);
      if (r == WaitResult::kCancelled) {
        after_receive(*s);
        return fail(ts, WSAEINTR);
      }
      // Being ready does not promise data, so the read is simply tried again and may lead to
      // another wait.
      continue;
    }
    after_receive(*s);
    return fail(ts, static_cast<int>(-n));
  }
}

// The send path shared by send and sendto; to_addr/to_port are used for datagrams when has_to
// (send's commonest case has a road of its own).
__attribute__((noinline)) int transmit(TaskState* ts, Socket* s, const char* buf, int len, int flags, bool has_to,
             uint32_t to_addr, uint16_t to_port) {
  if (len < 0 || (!buf && len > 0)) return fail(ts, WSAEFAULT);
  if (flags & ~(MSG_OOB | MSG_DONTROUTE)) return fail(ts, WSAEOPNOTSUPP);
  if (s->stream()) {
    if (s->state == SockState::kConnecting) refresh_connect(*s);
    if (s->state != SockState::kConnected) return fail(ts, WSAENOTCONN);
    if (s->write_shut) return fail(ts, WSAESHUTDOWN);
    // An empty send on a stream is done without a system call. On a datagram socket it goes on,
    // because an empty datagram is a real message.
    if (len == 0) return 0;
  } else {
    if (flags & MSG_OOB) return fail(ts, WSAEOPNOTSUPP);
    if (!has_to && s->state != SockState::kConnected) return fail(ts, WSAENOTCONN);
    if (s->write_shut) return fail(ts, WSAESHUTDOWN);
  }
  const SOCKET handle = s->handle;
  const uint64_t serial = s->serial;
  int total = 0;
  for (;;) {
    // The null test avoids arithmetic on a null pointer, which gets this far with an empty
    // datagram.
    const char* at = buf ? buf + total : buf;
    size_t rest = static_cast<size_t>(len - total);
    long n = has_to && !s->stream()
                 ? platform::wsos::send_to(s->fd, at, rest, flags, to_addr, to_port)
                 : platform::wsos::send_on(s->fd, at, rest, flags);
    if (n >= 0) {
      // Sending from an unbound datagram socket makes the system pick a local port, so from here
      // on recvfrom and getsockname are allowed and bind is refused.
      if (!s->stream()) s->bound = true;
      total += static_cast<int>(n);
      // A blocking stream send returns when all of it is taken; everything else at once.
      if (s->nonblocking || !s->stream() || total >= len) return total;
      continue;
    }
    if (n == -WSAEWOULDBLOCK) {
      // Read afresh on each pass: the task's own code may have made the socket non-blocking during
      // a wait. That is how this branch can be reached with part of the data already sent.
      if (s->nonblocking) {
        after_would_block_send(*s);
        return total > 0 ? total : fail(ts, WSAEWOULDBLOCK);
      }
      WaitResult r = wait_socket(*ts, handle, platform::wsos::kEvOut, platform::kNoDeadline);
      s = refind(handle, serial);
      // Here and below, bytes already taken by the system win over the error: the caller gets the
      // count, since an error would hide that part of the data has gone out.
      if (!s) return total > 0 ? total : fail(ts, WSAENOTSOCK);
      if (r == WaitResult::kCancelled) return total > 0 ? total : fail(ts, WSAEINTR);
      continue;
    }
    return total > 0 ? total : fail(ts, static_cast<int>(-n));
  }
}

}  // namespace

// ---- creating, naming, connecting ----

QV_CAPI SOCKET PASCAL socket(int af, int type, int protocol) {
  TaskState* ts = enter();
  if (!ts) return INVALID_SOCKET;
  if (af != AF_INET) {
    ts->last_error = WSAEAFNOSUPPORT;
    return INVALID_SOCKET;
  }
  if (type != SOCK_STREAM && type != SOCK_DGRAM && type != SOCK_RAW) {
    ts->last_error = WSAESOCKTNOSUPPORT;
    return INVALID_SOCKET;
  }
  // Protocol 0 stands for the usual one of the type. Raw sockets are not checked here, and their
  // protocol number goes to the system as given.
  if ((type == SOCK_STREAM && protocol != 0 && protocol != IPPROTO_TCP) ||
      (type == SOCK_DGRAM && protocol != 0 && protocol != IPPROTO_UDP)) {
    ts->last_error = WSAEPROTONOSUPPORT;
    return INVALID_SOCKET;
  }
  int fd = platform::wsos::open_socket(type, protocol);
  if (fd < 0) {
    // The wsos calls return negative WinSock codes, so a change of sign gives the value for
    // last_error.
    ts->last_error = -fd;
    return INVALID_SOCKET;
  }
  Socket* s = add_socket(fd, type);
  if (!s) {
    // With no table entry made, nothing else would ever close the descriptor.
    platform::wsos::close_socket(fd, false);
    ts->last_error = WSAEMFILE;
    return INVALID_SOCKET;
  }
  return s->handle;
}

QV_CAPI int PASCAL bind(SOCKET sock, const struct sockaddr* addr, int namelen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  uint32_t a;
  uint16_t p;
  if (int rc = read_addr(addr, namelen, &a, &p)) return fail(ts, rc);
  // Also refuses a socket that got its address without bind, through connect or a datagram send.
  if (s->bound) return fail(ts, WSAEINVAL);
  if (int rc = platform::wsos::bind_in(s->fd, a, p); rc < 0) return fail(ts, -rc);
  s->bound = true;
  return 0;
}

QV_CAPI int PASCAL listen(SOCKET sock, int backlog) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (!s->stream()) return fail(ts, WSAEOPNOTSUPP);
  // A socket that is already listening is not refused, so listen can be called again with another
  // backlog.
  if (s->state == SockState::kConnected || s->state == SockState::kConnecting)
    return fail(ts, WSAEISCONN);
  if (!s->bound) return fail(ts, WSAEINVAL);
  // The backlog is brought into 1 to 128 instead of being refused: 0 becomes 1 and 500 becomes
  // 128.
  if (backlog < 1) backlog = 1;
  if (backlog > 128) backlog = 128;
  if (int rc = platform::wsos::listen_on(s->fd, backlog); rc < 0) return fail(ts, -rc);
  s->state = SockState::kListening;
  s->accept_armed = true;
  // Called after the state and the flag have been changed, so that the watch is worked out from
  // the new values.
  update_watch(*s);
  return 0;
}

QV_CAPI SOCKET PASCAL accept(SOCKET sock, struct sockaddr* addr, int* addrlen) {
  TaskState* ts = enter();
  if (!ts) return INVALID_SOCKET;
  Socket* s = lookup(ts, sock);
  if (!s) return INVALID_SOCKET;
  if (s->state != SockState::kListening) {
    ts->last_error = WSAEINVAL;
    return INVALID_SOCKET;
  }
  if (int rc = check_addr_out(addr, addrlen)) {
    ts->last_error = rc;
    return INVALID_SOCKET;
  }
  const uint64_t serial = s->serial;
  for (;;) {
    uint32_t a = 0;
    uint16_t p = 0;
    int fd = platform::wsos::accept_in(s->fd, &a, &p);
    if (fd >= 0) {
      Socket* n = add_socket(fd, SOCK_STREAM);
      // The connection has already been taken from the system's queue, so it is closed here, and
      // the listener still goes through after_accept as it does after a success.
      if (!n) {
        platform::wsos::close_socket(fd, true);
        after_accept(*s);
        ts->last_error = WSAEMFILE;
        return INVALID_SOCKET;
      }
      n->state = SockState::kConnected;
      // An accepted socket has a local address from the start; without this, getsockname would
      // refuse it.
      n->bound = true;
      n->oob_inline = s->oob_inline;
      n->linger_on = s->linger_on;
      n->linger_secs = s->linger_secs;
      // The new socket has the listener's selection.
      n->hwnd = s->hwnd;
      n->msg = s->msg;
      n->events = s->events;
      n->nonblocking = s->nonblocking;
      write_addr(addr, addrlen, a, p);
      SOCKET handle = n->handle;
      after_accept(*s);
      // Done last, once the new socket is fully filled in. No events means that the listener had
      // no selection to pass on.
      if (n->events) reselect(*n);
      return handle;
    }
    // A blocking listener waits in wait_socket and then tries again, because the connection that
    // woke it may be gone. The listener itself may have been closed meanwhile, hence the new look
    // at its serial.
    if (fd == -WSAEWOULDBLOCK && !s->nonblocking) {
      WaitResult r = wait_socket(*ts, sock, platform::wsos::kEvIn, platform::kNoDeadline);
      s = refind(sock, serial);
      if (!s) {
        ts->last_error = WSAENOTSOCK;
        return INVALID_SOCKET;
      }
      if (r == WaitResult::kCancelled) {
        after_accept(*s);
        ts->last_error = WSAEINTR;
        return INVALID_SOCKET;
      }
      continue;
    }
    after_accept(*s);
    ts->last_error = -fd;
    return INVALID_SOCKET;
  }
}

QV_CAPI int PASCAL connect(SOCKET sock, const struct sockaddr* name, int namelen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  uint32_t a;
  uint16_t p;
  if (int rc = read_addr(name, namelen, &a, &p)) return fail(ts, rc);
  if (s->state == SockState::kListening) return fail(ts, WSAEINVAL);
  if (s->stream()) {
    // refresh_connect is false while the attempt is still running. Once it has ended, success is
    // caught by the next line as WSAEISCONN, and after a failure the call goes on to a new
    // attempt.
    if (s->state == SockState::kConnecting && !refresh_connect(*s)) return fail(ts, WSAEALREADY);
    if (s->state == SockState::kConnected) return fail(ts, WSAEISCONN);
    if (a == 0 || p == 0) return fail(ts, WSAEADDRNOTAVAIL);
  }
  // Clears what an earlier attempt left behind, so that its error is not reported as the result of
  // this one.
  s->connect_failed = false;
  s->pending_error = 0;
  int rc = platform::wsos::connect_in(s->fd, a, p);
  if (rc == 0) {
    if (s->stream()) {
      finish_connect(*s, 0);
    } else {
      // For a datagram socket connecting only fixes the peer, so there is no handshake to finish.
      // The system also gives it a local address, hence bound.
      s->state = SockState::kConnected;
      s->bound = true;
      update_watch(*s);
    }
    return 0;
  }
  if (rc != -WSAEWOULDBLOCK) return fail(ts, -rc);
  s->state = SockState::kConnecting;
  s->bound = true;
  // The caller gets WSAEWOULDBLOCK although the attempt has started; the state stays kConnecting
  // until it is found to have ended.
  if (s->nonblocking) {
    update_watch(*s);
    return fail(ts, WSAEWOULDBLOCK);
  }
  const uint64_t serial = s->serial;
  for (;;) {
    WaitResult r = wait_socket(*ts, sock, platform::wsos::kEvOut, platform::kNoDeadline);
    s = refind(sock, serial);
    if (!s) return fail(ts, WSAENOTSOCK);
    // Asked before the cancel result, so a connect that ended just as the wait was cancelled is
    // reported by its real outcome. When the cancel does count, the attempt goes on in the system,
    // and connecting again gives WSAEALREADY while it lasts.
    if (refresh_connect(*s)) break;
    if (r == WaitResult::kCancelled) return fail(ts, WSAEINTR);
  }
  if (s->state == SockState::kConnected) return 0;
  // The error is handed over and cleared, so that SO_ERROR does not report the same failure a
  // second time.
  int error = s->pending_error;
  s->pending_error = 0;
  return fail(ts, error);
}

// ---- data ----

// The sends and receives of a program driven by WSAAsyncSelect: plain, non-blocking, on a
// connected stream still open that way. They take one look at the socket and go straight to
// the system call, and give what transmit and receive would give.
namespace {
// Reports no errors itself: when a condition fails, the call takes the general path, which works
// out the right error. A stream still marked kConnecting goes that way too, so that its state gets
// refreshed.
bool plain_stream_call(const Socket* s, const char* buf, int len, int flags, bool shut) {
  return flags == 0 && len > 0 && buf && s->nonblocking && s->stream() && s->state == SockState::kConnected &&
         !shut;
}
}  // namespace

QV_CAPI int PASCAL send(SOCKET sock, const char* buf, int len, int flags) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (plain_stream_call(s, buf, len, flags, s->write_shut)) [[likely]] {
    long n = wsos::send_on(s->fd, buf, static_cast<size_t>(len), 0);
    // The count may be less than len, as transmit would also return for a non-blocking socket;
    // sending the rest is up to the caller.
    if (n >= 0) return static_cast<int>(n);
    if (n == -WSAEWOULDBLOCK) after_would_block_send(*s);
    return fail(ts, static_cast<int>(-n));
  }
  return transmit(ts, s, buf, len, flags, false, 0, 0);
}

QV_CAPI int PASCAL sendto(SOCKET sock, const char* buf, int len, int flags,
                          const struct sockaddr* to, int tolen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  // On a stream the address is ignored without being read. A datagram socket without one must have
  // been connected, which transmit checks.
  if (s->stream() || !to) return transmit(ts, s, buf, len, flags, false, 0, 0);
  uint32_t a;
  uint16_t p;
  if (int rc = read_addr(to, tolen, &a, &p)) return fail(ts, rc);
  // Zero is no destination: neither address 0 nor port 0 can be sent to. Both are compared without
  // swapping, as zero is the same in either byte order.
  if (a == 0 || p == 0) return fail(ts, WSAEADDRNOTAVAIL);
  return transmit(ts, s, buf, len, flags, true, a, p);
}

QV_CAPI int PASCAL recv(SOCKET sock, char* buf, int len, int flags) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (plain_stream_call(s, buf, len, flags, s->read_shut)) [[likely]] {
    long n = wsos::recv_on(s->fd, buf, static_cast<size_t>(len), 0);
    // Called whether or not the read succeeded, just as receive does on its own ways out.
    after_receive(*s);
    return n >= 0 ? static_cast<int>(n) : fail(ts, static_cast<int>(-n));
  }
  return receive(ts, s, buf, len, flags, nullptr, nullptr);
}

QV_CAPI int PASCAL recvfrom(SOCKET sock, char* buf, int len, int flags, struct sockaddr* from,
                            int* fromlen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  return receive(ts, s, buf, len, flags, from, fromlen);
}

QV_CAPI int PASCAL shutdown(SOCKET sock, int how) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (how < 0 || how > 2) return fail(ts, WSAEINVAL);
  if (s->state == SockState::kConnecting) refresh_connect(*s);
  if (s->stream() && s->state != SockState::kConnected) return fail(ts, WSAENOTCONN);
  if (int rc = platform::wsos::shutdown_on(s->fd, how); rc < 0) return fail(ts, -rc);
  // how is 0 for receiving, 1 for sending and 2 for both, so 0 and 2 close the reading side and 1
  // and 2 the writing side. The flags are set only after the system has agreed; from then on the
  // calls refuse with WSAESHUTDOWN.
  if (how != 1) s->read_shut = true;
  if (how != 0) s->write_shut = true;
  update_watch(*s);
  return 0;
}

QV_CAPI int PASCAL closesocket(SOCKET sock) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  // Looked up only to reject an invalid handle with WSAENOTSOCK; the removal goes by the handle.
  if (!lookup(ts, sock)) return SOCKET_ERROR;
  // A lingering close never holds the desktop: the system finishes sending in the background.
  remove_socket(sock, false);
  return 0;
}

QV_CAPI int PASCAL ioctlsocket(SOCKET sock, long cmd, u_long* argp) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (!argp) return fail(ts, WSAEFAULT);
  // The commands are WinSock's 32-bit numbers, whatever the width of long.
  switch (static_cast<uint32_t>(cmd)) {
    case static_cast<uint32_t>(FIONBIO):
      if (*argp == 0) {
        if (s->events != 0) return fail(ts, WSAEINVAL);  // WSAAsyncSelect keeps it non-blocking
        s->nonblocking = false;
      } else {
        s->nonblocking = true;
      }
      return 0;
    case static_cast<uint32_t>(FIONREAD): {
      // A listening socket has connections waiting, not bytes, so there is no count to give.
      if (s->state == SockState::kListening) return fail(ts, WSAEINVAL);
      int n = platform::wsos::bytes_waiting(s->fd);
      if (n < 0) return fail(ts, -n);
      *argp = static_cast<u_long>(n);
      return 0;
    }
    case static_cast<uint32_t>(SIOCATMARK): {
      if (!s->stream()) return fail(ts, WSAEINVAL);
      // TRUE when no out-of-band data waits to be read.
      platform::wsos::PollItem item{s->fd, platform::wsos::kUrgent, 0};
      // The poll returns at once. Its positive result alone is not enough, since it can stand for
      // another condition, so the urgent bit is tested as well.
      bool urgent = platform::wsos::poll_now(&item, 1) > 0 && (item.got & platform::wsos::kUrgent);
      *argp = urgent ? FALSE : TRUE;
      return 0;
    }
    default:
      return fail(ts, WSAEINVAL);
  }
}

QV_CAPI int PASCAL getpeername(SOCKET sock, struct sockaddr* name, int* namelen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  // name is tested separately because check_addr_out lets a null address pass, while here the
  // address is the whole point of the call.
  if (!name || check_addr_out(name, namelen)) return fail(ts, WSAEFAULT);
  if (s->state == SockState::kConnecting) refresh_connect(*s);
  if (s->state != SockState::kConnected) return fail(ts, WSAENOTCONN);
  uint32_t a;
  uint16_t p;
  if (int rc = platform::wsos::peer_name(s->fd, &a, &p); rc < 0) return fail(ts, -rc);
  write_addr(name, namelen, a, p);
  return 0;
}

QV_CAPI int PASCAL getsockname(SOCKET sock, struct sockaddr* name, int* namelen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (!name || check_addr_out(name, namelen)) return fail(ts, WSAEFAULT);
  // Bound covers sockets named by connect, accept or a datagram send, not only by bind.
  if (!s->bound) return fail(ts, WSAEINVAL);
  uint32_t a;
  uint16_t p;
  if (int rc = platform::wsos::local_name(s->fd, &a, &p); rc < 0) return fail(ts, -rc);
  write_addr(name, namelen, a, p);
  return 0;
}

// ---- options ----

namespace {

// Translates a WinSock option number for the system layer. Callers have already limited level to
// SOL_SOCKET and IPPROTO_TCP, so whatever is not TCP is read as a socket option. On false, option
// is left unset.
bool int_option(int level, int optname, platform::wsos::Option* option) {
  using platform::wsos::Option;
  if (level == IPPROTO_TCP) {
    if (optname != TCP_NODELAY) return false;
    *option = Option::kNoDelay;
    return true;
  }
  switch (optname) {
    case SO_REUSEADDR:
      *option = Option::kReuseAddr;
      return true;
    case SO_KEEPALIVE:
      *option = Option::kKeepAlive;
      return true;
    case SO_SNDBUF:
      *option = Option::kSndBuf;
      return true;
    case SO_RCVBUF:
      *option = Option::kRcvBuf;
      return true;
    case SO_OOBINLINE:
      *option = Option::kOobInline;
      return true;
    case SO_BROADCAST:
      *option = Option::kBroadcast;
      return true;
    case SO_DONTROUTE:
      *option = Option::kDontRoute;
      return true;
    case SO_DEBUG:
      *option = Option::kDebug;
      return true;
    default:
      return false;
  }
}

// SO_DONTLINGER is ~SO_LINGER: the 32-bit form, or the 16-bit one of older callers.
bool is_dontlinger(int optname) { return optname == SO_DONTLINGER || optname == 0xFF7F; }

}  // namespace

QV_CAPI int PASCAL setsockopt(SOCKET sock, int level, int optname, const char* optval,
                              int optlen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (!optval || optlen < 0) return fail(ts, WSAEFAULT);
  if (level != SOL_SOCKET && level != IPPROTO_TCP) return fail(ts, WSAEINVAL);
  // The linger setting is only noted in the Socket here, with no system call; getsockopt reads it
  // back from there and accept copies it to new sockets.
  if (level == SOL_SOCKET && optname == SO_LINGER) {
    if (!s->stream()) return fail(ts, WSAENOPROTOOPT);
    if (optlen < static_cast<int>(sizeof(linger))) return fail(ts, WSAEFAULT);
    linger lg;
    std::memcpy(&lg, optval, sizeof lg);
    s->linger_on = lg.l_onoff != 0;
    s->linger_secs = lg.l_linger;
    return 0;
  }
  if (level == SOL_SOCKET && is_dontlinger(optname)) {
    if (!s->stream()) return fail(ts, WSAENOPROTOOPT);
    if (optlen < static_cast<int>(sizeof(int))) return fail(ts, WSAEFAULT);
    int value;
    std::memcpy(&value, optval, sizeof value);
    // The option is worded in the negative: a nonzero value turns lingering off and 0 turns it on.
    // linger_secs keeps its value either way.
    s->linger_on = value == 0;
    return 0;
  }
  platform::wsos::Option option;
  if (!int_option(level, optname, &option)) return fail(ts, WSAENOPROTOOPT);
  if (option == platform::wsos::Option::kNoDelay && !s->stream()) return fail(ts, WSAENOPROTOOPT);
  if (optlen < static_cast<int>(sizeof(int))) return fail(ts, WSAEFAULT);
  int value;
  std::memcpy(&value, optval, sizeof value);
  if (int rc = platform::wsos::set_int_option(s->fd, option, value); rc < 0) return fail(ts, -rc);
  // A copy of the option is kept because receive refuses MSG_OOB by it and accept passes it on.
  // The watch is then worked out again from the new value.
  if (option == platform::wsos::Option::kOobInline) {
    s->oob_inline = value != 0;
    update_watch(*s);
  }
  return 0;
}

QV_CAPI int PASCAL getsockopt(SOCKET sock, int level, int optname, char* optval, int* optlen) {
  TaskState* ts = enter();
  if (!ts) return SOCKET_ERROR;
  Socket* s = lookup(ts, sock);
  if (!s) return SOCKET_ERROR;
  if (!optval || !optlen) return fail(ts, WSAEFAULT);
  if (level != SOL_SOCKET && level != IPPROTO_TCP) return fail(ts, WSAEINVAL);
  // Stores an int result. The length is both input and output: it must allow at least sizeof(int)
  // and is set to exactly that, even if the caller offered more.
  auto put_int = [&](int value) {
    if (*optlen < static_cast<int>(sizeof(int))) return fail(ts, WSAEFAULT);
    std::memcpy(optval, &value, sizeof value);
    *optlen = sizeof(int);
    return 0;
  };
  if (level == SOL_SOCKET) {
    switch (optname) {
      case SO_LINGER: {
        if (!s->stream()) return fail(ts, WSAENOPROTOOPT);
        if (*optlen < static_cast<int>(sizeof(linger))) return fail(ts, WSAEFAULT);
        linger lg;
        lg.l_onoff = s->linger_on ? 1 : 0;
        lg.l_linger = s->linger_secs;
        std::memcpy(optval, &lg, sizeof lg);
        *optlen = sizeof(linger);
        return 0;
      }
      case SO_ACCEPTCONN:
        return put_int(s->state == SockState::kListening ? TRUE : FALSE);
      case SO_TYPE:
        return put_int(s->type);
      case SO_ERROR: {
        // Two sources are read and both are cleared: the error kept in the Socket and the one held
        // by the system. The kept one wins, so 10061 kept and 0 from the system gives 10061.
        int error = s->pending_error;
        s->pending_error = 0;
        int now = platform::wsos::take_socket_error(s->fd);
        return put_int(error ? error : now);
      }
      default:
        // Tested here and not as a case because two numbers stand for the option. The answer is
        // the reverse of linger_on: TRUE when the socket does not linger.
        if (is_dontlinger(optname)) {
          if (!s->stream()) return fail(ts, WSAENOPROTOOPT);
          return put_int(s->linger_on ? FALSE : TRUE);
        }
        // Everything else leaves the switch for the integer options below, which are read from the
        // system.
        break;
    }
  }
  platform::wsos::Option option;
  if (!int_option(level, optname, &option)) return fail(ts, WSAENOPROTOOPT);
  if (option == platform::wsos::Option::kNoDelay && !s->stream()) return fail(ts, WSAENOPROTOOPT);
  int value = 0;
  if (int rc = platform::wsos::get_int_option(s->fd, option, &value); rc < 0) return fail(ts, -rc);
  return put_int(value);
}

// ---- byte order and addresses ----

QV_CAPI u_long PASCAL htonl(u_long hostlong) { return swap32(static_cast<uint32_t>(hostlong)); }
// The same swap as in htonl, since exchanging the bytes twice gives back the first value.
QV_CAPI u_long PASCAL ntohl(u_long netlong) { return swap32(static_cast<uint32_t>(netlong)); }
QV_CAPI u_short PASCAL htons(u_short hostshort) { return swap16(hostshort); }
QV_CAPI u_short PASCAL ntohs(u_short netshort) { return swap16(netshort); }

// The dotted forms of BSD: a.b.c.d, a.b.c (c 16 bits), a.b (b 24 bits) and a (32 bits), each
// part decimal, octal (leading 0) or hexadecimal (0x); the text may end at a blank.
QV_CAPI unsigned long PASCAL inet_addr(const char* cp) {
  if (!cp) return INADDR_NONE;
  uint32_t parts[4];
  int count = 0;
  const char* p = cp;
  for (;;) {
    // Every part must begin with a digit, which turns away an empty text, a leading blank, "1..2"
    // and a dot at the end.
    if (!std::isdigit(static_cast<unsigned char>(*p))) return INADDR_NONE;
    uint64_t value = 0;
    int base = 10;
    // A leading 0 is consumed here, so a plain "0" has no digits left to read and stays 0, while
    // "010" is read as octal 8.
    if (*p == '0') {
      base = 8;
      p++;
      if (*p == 'x' || *p == 'X') {
        base = 16;
        p++;
        // At least one digit must follow 0x; otherwise "0x" alone would pass as 0.
        if (!std::isxdigit(static_cast<unsigned char>(*p))) return INADDR_NONE;
      }
    }
    for (;; p++) {
      unsigned char c = static_cast<unsigned char>(*p);
      int digit;
      if (std::isdigit(c)) {
        digit = c - '0';
        // Rejects 8 and 9 in an octal part, so "08" is an error and not 8.
        if (digit >= base) return INADDR_NONE;
      } else if (base == 16 && std::isxdigit(c)) {
        digit = std::tolower(c) - 'a' + 10;
      } else {
        break;
      }
      value = value * base + digit;
      // Checked after each digit, so value stays far below the limit of its 64 bits: the largest
      // it can reach is 0xFFFFFFFF * 16 + 15.
      if (value > 0xFFFFFFFFull) return INADDR_NONE;
    }
    // A fifth part is refused before it could be written past the end of parts.
    if (count == 4) return INADDR_NONE;
    parts[count++] = static_cast<uint32_t>(value);
    if (*p == '.') {
      p++;
      continue;
    }
    if (*p != '\0' && !std::isspace(static_cast<unsigned char>(*p))) return INADDR_NONE;
    break;
  }
  uint32_t host;
  switch (count) {
    case 1:
      host = parts[0];
      break;
    case 2:
      if (parts[0] > 0xFF || parts[1] > 0xFFFFFF) return INADDR_NONE;
      // The last part fills all the bytes that remain: "10.1" becomes 0x0A000001, which is
      // 10.0.0.1.
      host = parts[0] << 24 | parts[1];
      break;
    case 3:
      if (parts[0] > 0xFF || parts[1] > 0xFF || parts[2] > 0xFFFF) return INADDR_NONE;
      // Here the last part covers two bytes: in "10.1.258" 258 is 0x0102, so the result is
      // 0x0A010102, or 10.1.1.2.
      host = parts[0] << 24 | parts[1] << 16 | parts[2];
      break;
    default:
      for (int i = 0; i < 4; i++) {
        if (parts[i] > 0xFF) return INADDR_NONE;
      }
      host = parts[0] << 24 | parts[1] << 16 | parts[2] << 8 | parts[3];
      break;
  }
  // The value was built with the first part in the top byte; the swap puts that byte first in
  // memory, as network order requires.
  return swap32(host);
}

QV_CAPI char* PASCAL inet_ntoa(struct in_addr in) {
  TaskState& ts = task_state();
  // The address is already in network order, so its bytes in memory are the four parts from left
  // to right and no swap is needed.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&in.S_un.S_addr);
  // The text lives in the task's state, so the next call by the same task overwrites it; a caller
  // that prints two addresses together must copy the first.
  std::snprintf(ts.ntoa, sizeof ts.ntoa, "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
  return ts.ntoa;
}
