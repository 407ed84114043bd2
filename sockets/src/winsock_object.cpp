// CQVWINSOCK: one WinSock socket whose asynchronous events arrive as virtual calls, with
// connects by name or address and any number of time-outs per socket.
#include "sockets_internal.h"

#include <cstring>
#include <new>

// One time-out of a socket, identified by its kind. Once made, an entry stays in m_timeouts until
// the destructor frees it; stopping it only clears started, so a later ENABLETIMER runs again with
// the last length set.
struct CQVWINSOCK::TimeoutEntry {
  unsigned kind;
  DWORD start;
  bool started;
  DWORD length;
  // Running needs both a start and a length: a zero-length time-out never expires, so it
  // never counts as running (and never keeps the object on the task's list).
  bool running() const { return started && length != 0; }
};

namespace {

// Keeps the running count in step with one entry's change, and puts the object on the task's
// time-out list when its first time-out starts. An object whose last time-out stops stays
// listed until the task's next tick finds nothing running and drops it: a receive time-out
// stopped and started again around every read then costs no timer calls.
void adjust_running(CQVWINSOCK* self, int16_t& count, bool was, bool now) {
  if (was == now) return;
  if (now) {
    CQVSOCKTASK* t = qvs_task();
    // Only the step from 0 to 1 asks for a place on the task's list. AddTimeoutSocket ignores an
    // object already there, so a restart before the next tick adds no second entry.
    if (count++ == 0 && t) t->AddTimeoutSocket(self);
  } else if (count > 0) {
    --count;
  }
}

}  // namespace

CQVWINSOCK::CQVWINSOCK()
    : m_eventFlags(0),
      m_guards(nullptr),
      m_socket(INVALID_SOCKET),
      m_connectPort(0),
      m_resolver(nullptr),
      m_mode(ASYNCHRONOUS),
      m_timeouts(nullptr),
      m_runningTimeouts(0) {
  // Takes one reference on the task's record, which the destructor gives back. The result is not
  // kept: without a record, ATTACH and QVCREATE later fail with WSANOTINITIALISED.
  QVWINSOCKINIT(nullptr);
  m_resolver = new (std::nothrow) CHOSTHELPER(this, nullptr);
  m_timeouts = new (std::nothrow) CQVLINKLIST;
}

CQVWINSOCK::~CQVWINSOCK() {
  // Comes first because CLOSE still needs the resolver, the time-out entries and the task's
  // record. Any derived part is already destroyed, so this class's own CLOSE runs and not an
  // override.
  if (m_socket != INVALID_SOCKET) CQVWINSOCK::CLOSE();
  delete m_resolver;
  m_resolver = nullptr;
  if (m_timeouts) {
    while (!m_timeouts->IsEmpty()) delete static_cast<TimeoutEntry*>(m_timeouts->PopHead());
    delete m_timeouts;
    m_timeouts = nullptr;
  }
  // Stopping the last time-out leaves the object listed until the next tick, so it must be taken
  // off here or that tick would call a destroyed object.
  if (CQVSOCKTASK* t = qvs_task()) t->RemoveTimeoutSocket(this);
  // When a handler deletes its own object, the Dispatch or CheckTimeouts still on the stack learns
  // of it through its guard and stops touching the object.
  qvs_mark_guards_dead(this);
  // Must be last: it may drop the final reference, which destroys the window and ends the record
  // the steps above look up.
  QVWINSOCKTERM();
}

// ---- attachment ----

int CQVWINSOCK::ATTACH(SOCKET socket, long events) {
  // QVWAKEUP_SOCKET is the socket number CLOSE puts in its wake-up message, so no real attachment
  // may use it.
  if (socket == INVALID_SOCKET || socket == QVWAKEUP_SOCKET) {
    WSASetLastError(WSAEFAULT);
    return 0;
  }
  if (m_socket != INVALID_SOCKET) {
    WSASetLastError(QVWSAE_ALREADYCREATED);
    return 0;
  }
  CQVSOCKTASK* t = qvs_task_or_fail();
  if (!t) return 0;
  // An events value of -1 leaves the event selection as it is; QVCREATE and ACCEPT attach this
  // way.
  if (events != -1 && WSAAsyncSelect(socket, t->Window(), QVWM_SOCKETEVENT, events) != 0) return 0;
  if (!t->AddSocket(socket, this)) {
    WSASetLastError(WSAENOBUFS);
    return 0;
  }
  m_socket = socket;
  m_eventFlags = 0;
  return 1;
}

SOCKET CQVWINSOCK::DETACH() {
  if (m_socket == INVALID_SOCKET) {
    WSASetLastError(QVWSAE_NOTCREATED);
    return INVALID_SOCKET;
  }
  CQVSOCKTASK* t = qvs_task_or_fail();
  if (!t) return INVALID_SOCKET;
  // Cancelling the notifications comes first, so if it fails the object is still fully attached.
  if (WSAAsyncSelect(m_socket, t->Window(), QVWM_SOCKETEVENT, 0) != 0) return INVALID_SOCKET;
  SOCKET old = m_socket;
  t->RemoveSocket(old);
  t->DropMessages(old);
  m_socket = INVALID_SOCKET;
  // FLAG_INRECEIVE survives because the call may come from inside ONRECEIVE, and Dispatch clears
  // it once the handler returns. A pending repeat read or close belonged to the old socket and is
  // dropped.
  m_eventFlags &= FLAG_INRECEIVE;
  return old;
}

int CQVWINSOCK::QVCREATE(unsigned port, int type, const char* address, int protocol, int family) {
  if (m_socket != INVALID_SOCKET) {
    WSASetLastError(QVWSAE_ALREADYCREATED);
    return 0;
  }
  if (!qvs_task_or_fail()) return 0;
  SOCKET s = socket(family, type, protocol);
  if (s == INVALID_SOCKET) return 0;
  if (!ATTACH(s, -1)) {
    // The clean-up calls can overwrite WinSock's last error, so the cause is saved and put back
    // for the caller.
    int err = WSAGetLastError();
    // ATTACH did not take the socket: it is ours to close.
    if (m_socket != s) closesocket(s);
    CLOSE();
    WSASetLastError(err);
    return 0;
  }
  // Other socket types, such as SOCK_RAW, are left unbound. A null address with port 0 binds to
  // any local address and a port chosen by the system.
  if ((type == SOCK_STREAM || type == SOCK_DGRAM) && !BIND(port, address)) {
    int err = WSAGetLastError();
    CLOSE();
    WSASetLastError(err);
    return 0;
  }
  return 1;
}

int CQVWINSOCK::CREATE(unsigned port, int type, long events, const char* address) {
  if (!QVCREATE(port, type, address, 0, AF_INET)) return 0;
  CQVSOCKTASK* t = qvs_task();
  // Events are selected only once the socket is attached and bound, so no handler runs for a
  // half-made one.
  if (!t || WSAAsyncSelect(m_socket, t->Window(), QVWM_SOCKETEVENT, events) != 0) {
    int err = t ? WSAGetLastError() : WSANOTINITIALISED;
    CLOSE();
    WSASetLastError(err);
    return 0;
  }
  return 1;
}

int CQVWINSOCK::BIND(unsigned port, const char* address) {
  sockaddr_in a;
  if (!QVSTRINGTOSOCKADDR(address, port, a, 0)) return 0;
  return BIND(reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a));
}

int CQVWINSOCK::BIND(const sockaddr* address, int length) {
  return bind(m_socket, address, length) == 0 ? 1 : 0;
}

// ---- connection and data ----

int CQVWINSOCK::LISTEN(int backlog) { return listen(m_socket, backlog) == 0 ? 1 : 0; }

int CQVWINSOCK::SHUTDOWN(int how) { return shutdown(m_socket, how) == 0 ? 1 : 0; }

int CQVWINSOCK::ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length) {
  SOCKET s = accept(m_socket, address, length);
  if (s == INVALID_SOCKET) return 0;
  // No selection is made because WinSock gives an accepted socket the listener's own event
  // selection. If the target object already has a socket, ATTACH refuses and the new connection is
  // closed below.
  int r = into.ATTACH(s, -1);
  if (!r && into.m_socket != s) {
    // Nobody holds the new connection: close it rather than leave it open and unowned.
    int err = WSAGetLastError();
    closesocket(s);
    WSASetLastError(err);
  }
  return r;
}

int CQVWINSOCK::QVCONNECT(const sockaddr* address, int length) {
  return connect(m_socket, address, length) == 0 ? 1 : 0;
}

int CQVWINSOCK::CONNECT(const sockaddr* address, int length) { return QVCONNECT(address, length); }

int CQVWINSOCK::CONNECT(const char* host, unsigned port) {
  if (!m_resolver) {
    WSASetLastError(WSAENOBUFS);
    return 0;
  }
  // A host that cannot be taken (a lookup of the resolver still runs) must not leave the
  // previous host in place to be connected to.
  if (!m_resolver->SETHOST(host)) return 0;
  m_resolver->SETMODE(m_mode == ASYNCHRONOUS ? CQVWINSOCKDB::ASYNCHRONOUS : CQVWINSOCKDB::BLOCKING);
  unsigned long address = 0;
  if (m_resolver->GETIPADDRESS(address)) {
    sockaddr_in a;
    std::memset(&a, 0, sizeof a);
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<u_short>(port));
    // Stored without conversion, unlike the port, so GETIPADDRESS has to deliver the address in
    // network byte order.
    a.sin_addr.s_addr = static_cast<uint32_t>(address);
    return QVCONNECT(reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a));
  }
  int err = WSAGetLastError();
  // The lookup is still running: the port is kept for the connect that follows it, and the caller
  // gets 0 with WSAEWOULDBLOCK, which must be told apart from a real failure.
  if (err == WSAEWOULDBLOCK) {
    m_connectPort = static_cast<uint16_t>(port);
    ONRESOLVINGHOST();
  }
  // ONRESOLVINGHOST can be overridden and may change the last error, so it is set again after the
  // call.
  WSASetLastError(err);
  return 0;
}

int CQVWINSOCK::RECEIVE(void* buffer, int length, int flags) {
  // The result of recv is passed through: a byte count, 0 when a stream's peer has closed, or
  // SOCKET_ERROR, not the 1 or 0 that BIND and LISTEN return.
  return recv(m_socket, static_cast<char*>(buffer), length, flags);
}

int CQVWINSOCK::SEND(const void* buffer, int length, int flags) {
  return send(m_socket, static_cast<const char*>(buffer), length, flags);
}

int CQVWINSOCK::QVRECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags) {
  return recvfrom(m_socket, static_cast<char*>(buffer), length, flags, from, fromlength);
}

int CQVWINSOCK::QVSENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags) {
  return sendto(m_socket, static_cast<const char*>(buffer), length, flags, to, tolength);
}

int CQVWINSOCK::RECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags) {
  return QVRECEIVEFROM(buffer, length, from, fromlength, flags);
}

int CQVWINSOCK::RECEIVEFROM(void* buffer, int length, char* host, unsigned& hostsize, unsigned& port,
                            int flags) {
  sockaddr_in from;
  std::memset(&from, 0, sizeof from);
  int fromlen = static_cast<int>(sizeof from);
  int n = QVRECEIVEFROM(buffer, length, reinterpret_cast<sockaddr*>(&from), &fromlen, flags);
  if (n != SOCKET_ERROR) QVSOCKADDRTOIPSTRING(from, host, hostsize, port);
  return n;
}

int CQVWINSOCK::SENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags) {
  return QVSENDTO(buffer, length, to, tolength, flags);
}

int CQVWINSOCK::SENDTO(const void* buffer, int length, unsigned port, const char* host, int flags) {
  sockaddr_in to;
  // A null host means broadcast, which the final 1 permits. WinSock still refuses the send unless
  // SO_BROADCAST was set through SETSOCKOPT.
  if (!QVSTRINGTOSOCKADDR(host ? host : "255.255.255.255", port, to, 1)) return SOCKET_ERROR;
  return QVSENDTO(buffer, length, reinterpret_cast<const sockaddr*>(&to), static_cast<int>(sizeof to), flags);
}

int CQVWINSOCK::IOCTL(long command, u_long* argument) {
  // FIONBIO reads its argument, so that value is kept; for other commands the argument is set to 0
  // before the call, and anything the caller put there is lost.
  if (static_cast<uint32_t>(command) != static_cast<uint32_t>(FIONBIO) && argument) *argument = 0;
  return ioctlsocket(m_socket, command, argument) == 0 ? 1 : 0;
}

int CQVWINSOCK::ASYNCSELECT(long events) {
  CQVSOCKTASK* t = qvs_task_or_fail();
  if (!t) return 0;
  if (m_socket == INVALID_SOCKET) {
    WSASetLastError(QVWSAE_NOTCREATED);
    return 0;
  }
  // Each selection replaces the one before, so events must hold the full set wanted.
  // WSAAsyncSelect also makes the socket non-blocking.
  return WSAAsyncSelect(m_socket, t->Window(), QVWM_SOCKETEVENT, events) == 0 ? 1 : 0;
}

int CQVWINSOCK::QVSELECT(int& events) {
  fd_set r, w, e;
  FD_ZERO(&r);
  FD_ZERO(&w);
  FD_ZERO(&e);
  FD_SET(m_socket, &r);
  FD_SET(m_socket, &w);
  FD_SET(m_socket, &e);
  // A zero wait makes this a poll that returns at once. The result combines 1 for readable, 2 for
  // writable and 4 for exceptional, so a socket ready both to read and write gives 3. On failure
  // events is left unchanged.
  timeval zero = {0, 0};
  if (select(0, &r, &w, &e, &zero) == SOCKET_ERROR) return 0;
  events = (FD_ISSET(m_socket, &r) ? 1 : 0) | (FD_ISSET(m_socket, &w) ? 2 : 0) | (FD_ISSET(m_socket, &e) ? 4 : 0);
  return 1;
}

int CQVWINSOCK::GETPEERNAME(sockaddr* address, int* length) {
  return getpeername(m_socket, address, length) == 0 ? 1 : 0;
}

int CQVWINSOCK::GETSOCKNAME(sockaddr* address, int* length) {
  return getsockname(m_socket, address, length) == 0 ? 1 : 0;
}

int CQVWINSOCK::GETPEERNAME(char* buffer, unsigned& size, unsigned& port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  int len = static_cast<int>(sizeof a);
  if (getpeername(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return QVSOCKADDRTOIPSTRING(a, buffer, size, port);
}

int CQVWINSOCK::GETSOCKNAME(char* buffer, unsigned& size, unsigned& port) {
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  int len = static_cast<int>(sizeof a);
  if (getsockname(m_socket, reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
  return QVSOCKADDRTOIPSTRING(a, buffer, size, port);
}

int CQVWINSOCK::SETSOCKOPT(int option, const void* value, int length, int level) {
  return setsockopt(m_socket, level, option, static_cast<const char*>(value), length) == 0 ? 1 : 0;
}

int CQVWINSOCK::GETSOCKOPT(int option, void* value, int* length, int level) {
  return getsockopt(m_socket, level, option, static_cast<char*>(value), length) == 0 ? 1 : 0;
}

void CQVWINSOCK::CLOSE() {
  CQVSOCKTASK* t = qvs_task();
  if (!t || m_socket == INVALID_SOCKET) return;
  if (m_resolver && m_resolver->ISINPROGRESS()) m_resolver->CANCEL();
  SOCKET s = m_socket;
  HWND w = t->Window();
  // Notifications stop before the socket closes, so nothing new is posted for it while the queues
  // are emptied below.
  WSAAsyncSelect(s, w, QVWM_SOCKETEVENT, 0);
  closesocket(s);
  t->RemoveSocket(s);
  t->DropMessages(s);
  // Events already queued for other sockets wait in the Aux queue, so they keep their order
  // ahead of anything that arrives later; this socket's are dropped.
  MSG m;
  // WinSock may hand out the same socket number again, so events left in the queue could reach a
  // later object that has nothing to do with them.
  while (PeekMessage(&m, w, QVWM_SOCKETEVENT, QVWM_SOCKETEVENT, PM_REMOVE)) {
    if (m.wParam == s || (m.wParam == QVWAKEUP_SOCKET && m.lParam == 0)) continue;
    t->SaveMessage(m.message, m.wParam, m.lParam);
  }
  // Saved events are delivered only when a socket message reaches the window. This one makes sure
  // that happens even if no socket has further news; earlier wake-ups were discarded above since
  // this one replaces them.
  PostMessage(w, QVWM_SOCKETEVENT, QVWAKEUP_SOCKET, 0);
  m_socket = INVALID_SOCKET;
  m_eventFlags &= FLAG_INRECEIVE;
  // A closed socket has nothing left to time: its time-outs stop (their lengths stay).
  if (m_timeouts) {
    for (auto p = m_timeouts->First(); p; p = CQVLINKLIST::Next(p)) {
      auto* e = static_cast<TimeoutEntry*>(CQVLINKLIST::At(p));
      bool was = e->running();
      e->started = false;
      adjust_running(this, m_runningTimeouts, was, false);
    }
  }
}

// ---- event handlers ----

void CQVWINSOCK::ONRECEIVE(int) { DISABLETIMER(QVTIMEOUT_RECEIVE); }
void CQVWINSOCK::ONSEND(int) {}
void CQVWINSOCK::ONOUTOFBANDDATA(int) {}
void CQVWINSOCK::ONACCEPT(int) {}
// The base handler is what stops the connect time-out, as ONRECEIVE does for the receive one. An
// override that doesn't call it must call DISABLETIMER itself, or the time-out goes on to expire.
void CQVWINSOCK::ONCONNECT(int) { DISABLETIMER(QVTIMEOUT_CONNECT); }
int CQVWINSOCK::ONCLOSE(int) { return 0; }
void CQVWINSOCK::ONHOSTRESOLVED() {}
void CQVWINSOCK::ONRESOLVINGHOST() {}
// The result decides what CheckTimeouts does next: 0 stops the time-out, anything else starts it
// again with its current length.
int CQVWINSOCK::ONTIMEOUT(unsigned) { return 0; }
void CQVWINSOCK::CQVWINSOCK_RESERVED() {}

// ---- statics ----

CQVWINSOCK* CQVWINSOCK::FROMHANDLE(SOCKET socket) {
  CQVSOCKTASK* t = qvs_task_or_fail();
  if (!t) return nullptr;
  // Only the calling task's table is searched, so a socket attached under another task is reported
  // as not created.
  CQVWINSOCK* o = t->FindSocket(socket);
  if (!o) WSASetLastError(QVWSAE_NOTCREATED);
  return o;
}

int CQVWINSOCK::GETLASTERROR() { return WSAGetLastError(); }

int CQVWINSOCK::QVSOCKADDRTOIPSTRING(sockaddr_in address, char* buffer, unsigned& size, unsigned& port) {
  port = ntohs(address.sin_port);
  // Without a buffer only the port is returned, and size keeps its value.
  if (!buffer) return 1;
  if (size == 0) return 1;
  std::memset(buffer, 0, size);
  const char* text = inet_ntoa(address.sin_addr);
  if (!text) {
    size = 0;
    return 1;
  }
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  size = static_cast<unsigned>(n);
  return 1;
}

int CQVWINSOCK::QVSTRINGTOSOCKADDR(const char* text, unsigned port, sockaddr_in& out, int allowBroadcast) {
  std::memset(&out, 0, sizeof out);
  out.sin_family = AF_INET;
  out.sin_port = htons(static_cast<u_short>(port));
  if (!text) {
    out.sin_addr.s_addr = INADDR_ANY;
    return 1;
  }
  unsigned long a = inet_addr(text);
  if (a != INADDR_NONE) {
    out.sin_addr.s_addr = static_cast<uint32_t>(a);
    return 1;
  }
  // The broadcast address has the same value as INADDR_NONE, inet_addr's failure result, so only
  // comparing the text can tell them apart.
  if (std::strcmp(text, "255.255.255.255") == 0 && allowBroadcast) {
    out.sin_addr.s_addr = 0xFFFFFFFFu;
    return 1;
  }
  // The broadcast text where it is not allowed, or a name: names are not looked up here, since
  // a blocking lookup would hold up every task of the desktop (CONNECT resolves names
  // asynchronously).
  WSASetLastError(WSAEFAULT);
  return 0;
}

// ---- time-outs ----

CQVWINSOCK::TimeoutEntry* CQVWINSOCK::FindTimeout(unsigned kind) const {
  if (!m_timeouts) return nullptr;
  for (auto p = m_timeouts->First(); p; p = CQVLINKLIST::Next(p)) {
    auto* e = static_cast<TimeoutEntry*>(CQVLINKLIST::At(p));
    if (e->kind == kind) return e;
  }
  return nullptr;
}

void CQVWINSOCK::StopEntry(TimeoutEntry* e) {
  bool was = e->running();
  e->started = false;
  adjust_running(this, m_runningTimeouts, was, false);
}

unsigned long CQVWINSOCK::GETTIMEOUT(unsigned kind) {
  TimeoutEntry* e = FindTimeout(kind);
  return e ? e->length : 0;
}

void CQVWINSOCK::SETTIMEOUT(unsigned long ms, unsigned kind) {
  if (!qvs_task() || !m_timeouts) return;
  DWORD length = ms > 0xFFFFFFFFul ? 0xFFFFFFFFu : static_cast<DWORD>(ms);
  TimeoutEntry* e = FindTimeout(kind);
  if (!e) {
    // A new entry gets its length but does not run until ENABLETIMER.
    e = new (std::nothrow) TimeoutEntry{kind, 0, false, length};
    if (e && !m_timeouts->Append(e)) delete e;
    return;
  }
  bool was = e->running();
  if (length == 0) e->started = false;
  // The start is left alone, so a new length counts from the original start: started at tick 1000
  // and cut to 2000 ms at tick 4000, the time-out is already due at the next check.
  e->length = length;
  adjust_running(this, m_runningTimeouts, was, e->running());
}

void CQVWINSOCK::ENABLETIMER(unsigned kind) {
  if (!qvs_task() || !m_timeouts) return;
  TimeoutEntry* e = FindTimeout(kind);
  if (!e) {
    // A kind enabled before any SETTIMEOUT runs for 5000 ms.
    e = new (std::nothrow) TimeoutEntry{kind, 0, false, 5000};
    if (!e) return;
    if (!m_timeouts->Append(e)) {
      delete e;
      return;
    }
  }
  bool was = e->running();
  // Enabling a running time-out just moves its start; adjust_running sees no change and leaves the
  // count alone.
  e->start = GetTickCount();
  e->started = true;
  adjust_running(this, m_runningTimeouts, was, e->running());
}

void CQVWINSOCK::DISABLETIMER(unsigned kind) {
  if (TimeoutEntry* e = FindTimeout(kind)) StopEntry(e);
}

// Called from the task's timer tick, so a time-out is noticed at the first tick after it is due,
// not at the exact moment. A result of 0 lets the tick take the object off its list.
int CQVWINSOCK::CheckTimeouts() {
  if (!m_timeouts) return 0;
  QVDISPATCHGUARD guard(this);
  for (auto p = m_timeouts->First(); p; p = CQVLINKLIST::Next(p)) {
    auto* e = static_cast<TimeoutEntry*>(CQVLINKLIST::At(p));
    if (!e->running()) continue;
    DWORD now = GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00000100
    // gives 0x200, or 512 ms.
    if (static_cast<DWORD>(now - e->start) < e->length) continue;
    int again = ONTIMEOUT(e->kind);
    // The handler may have destroyed the object, and its entries with it. If it is alive the walk
    // can go on, since entries leave the list only in the destructor.
    if (!guard.alive()) return 0;
    // Read again after the handler, which may have stopped this entry or closed the socket; the
    // earlier state would count the change twice.
    bool was = e->running();
    if (again) {
      // Uses the tick read before the handler ran, so time spent in the handler counts towards the
      // next period.
      e->start = now;
      e->started = true;
    } else {
      e->started = false;
    }
    adjust_running(this, m_runningTimeouts, was, e->running());
  }
  return m_runningTimeouts > 0 ? 1 : 0;
}
