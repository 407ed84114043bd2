// CQVSYNCWINSOCK: calls that return when they are done while the task's message loop stays
// alive. The socket stays non-blocking and selected for every event; a call that would block
// waits in PUMPMESSAGES for its event, its time-out or a cancel.
#include "sockets_internal.h"

#include <cstring>

CQVSYNCWINSOCK::CQVSYNCWINSOCK() : m_timeout(5000), m_blocking(0), m_lastError(0) {}

CQVSYNCWINSOCK::~CQVSYNCWINSOCK() {
  if (m_socket != INVALID_SOCKET) CQVSYNCWINSOCK::CLOSE();
}

int CQVSYNCWINSOCK::CREATE(unsigned port, int type, const char* address) {
  return CQVWINSOCK::CREATE(port, type, QVFD_ALL, address);
}

int CQVSYNCWINSOCK::ATTACH(SOCKET socket, long) { return CQVWINSOCK::ATTACH(socket, QVFD_ALL); }

int CQVSYNCWINSOCK::ASYNCSELECT(long) {
  WSASetLastError(WSAEFAULT);
  return 0;
}

int CQVSYNCWINSOCK::IOCTL(long command, u_long* argument) {
  if (static_cast<uint32_t>(command) == static_cast<uint32_t>(FIONBIO)) {
    WSASetLastError(WSAEFAULT);
    return 0;
  }
  return CQVWINSOCK::IOCTL(command, argument);
}

void CQVSYNCWINSOCK::CLOSE() {
  if (m_socket == INVALID_SOCKET) return;
  CANCELBLOCKINGCALL();
  CQVWINSOCK::CLOSE();
}

unsigned long CQVSYNCWINSOCK::GETTIMEOUT(unsigned) { return m_timeout; }

void CQVSYNCWINSOCK::SETTIMEOUT(unsigned long ms, unsigned) {
  m_timeout = static_cast<uint16_t>(ms > 65535 ? 65535 : ms);
}

void CQVSYNCWINSOCK::ENABLETIMER(unsigned) {}
void CQVSYNCWINSOCK::DISABLETIMER(unsigned) {}
void CQVSYNCWINSOCK::CQVSYNCWINSOCK_RESERVED() {}

int CQVSYNCWINSOCK::ONMESSAGEPENDING() {
  MSG m;
  if (PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) DispatchMessage(&m);
  return 1;
}

int CQVSYNCWINSOCK::PUMPMESSAGES(unsigned events) {
  CQVSOCKTASK* t = qvs_task_or_fail();
  if (!t) {
    m_lastError = WSANOTINITIALISED;
    return 0;
  }
  HWND w = t->Window();
  m_blocking = 1;
  unsigned task_interval = t->TimerInterval();
  t->SetTimerInterval(0);
  UINT timer = SetTimer(nullptr, QVSYNC_TIMER_ID, m_timeout, nullptr);
  if (timer == 0) {
    t->SetTimerInterval(task_interval);
    m_blocking = 0;
    m_lastError = WSAEMFILE;
    return 0;
  }
  SOCKET self = m_socket;
  DWORD started = GetTickCount();
  int result = 0;
  m_lastError = 0;
  // The object may be closed (CLOSE cancels) or destroyed by a paint handler meanwhile.
  QVDISPATCHGUARD guard(this);
  MSG m;
  while (guard.alive() && m_blocking) {
    if (PeekMessage(&m, w, QVWM_SOCKETEVENT, QVWM_SOCKETEVENT, PM_REMOVE)) {
      if (m.wParam == self && (WSAGETSELECTEVENT(m.lParam) & events)) {
        result = 1;
        m_lastError = static_cast<int16_t>(WSAGETSELECTERROR(m.lParam));
        break;
      }
      // Other sockets' events, and this socket's other events, are delivered after the call.
      if (!(m.wParam == QVWAKEUP_SOCKET && m.lParam == 0)) t->SaveMessage(m.message, m.wParam, m.lParam);
      continue;
    }
    if (PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_NOREMOVE) && m.hwnd == nullptr && m.wParam == timer) {
      PeekMessage(&m, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE);
      m_lastError = WSAETIMEDOUT;
      break;
    }
    // The clock decides as well, in case another timer's message stands ahead of ours.
    if (static_cast<DWORD>(GetTickCount() - started) >= m_timeout) {
      m_lastError = WSAETIMEDOUT;
      break;
    }
    if (PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
      bool paint = PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE) != 0;
      ONMESSAGEPENDING();
      // Messages the wait does not handle stay queued for later: wait for something new
      // rather than look at them again and again.
      if (!paint && guard.alive() && m_blocking) WaitMessage();
    } else {
      WaitMessage();
    }
  }
  KillTimer(nullptr, timer);
  // The task's timer runs again when sockets still have time-outs running (some may have
  // started or stopped theirs during the wait).
  if (CQVSOCKTASK* now = qvs_task()) {
    now->SetTimerInterval(now->TimeoutListEmpty() ? 0 : (task_interval ? task_interval : QVTIMEOUT_TIMER_MS));
  }
  if (!guard.alive()) return 0;
  if (!m_blocking) {
    m_lastError = WSAEINTR;
    result = 0;
  }
  m_blocking = 0;
  if (CQVSOCKTASK* now = qvs_task()) {
    if (now->Window()) SendMessage(now->Window(), QVWM_SOCKETEVENT, QVWAKEUP_SOCKET, 0);
  }
  return result;
}

namespace {

// The retry pattern: the base operation, then waits while it would block.
template <class Op>
int retry(CQVSYNCWINSOCK* self, unsigned events, int16_t& last_error, int immediate_failure, Op op,
          bool (*pump)(CQVSYNCWINSOCK*, unsigned)) {
  int r = op();
  if (r != SOCKET_ERROR) return r;
  last_error = static_cast<int16_t>(WSAGetLastError());
  if (last_error != WSAEWOULDBLOCK) {
    WSASetLastError(last_error);
    return immediate_failure;
  }
  while (last_error == WSAEWOULDBLOCK) {
    if (!pump(self, events) || last_error != 0) {
      WSASetLastError(last_error);
      return SOCKET_ERROR;
    }
    r = op();
    if (r != SOCKET_ERROR) return r;
    last_error = static_cast<int16_t>(WSAGetLastError());
  }
  WSASetLastError(last_error);
  return immediate_failure;
}

}  // namespace

// PUMPMESSAGES is protected: the retry helper reaches it through this friend.
struct QvSyncAccess {
  static bool pump(CQVSYNCWINSOCK* s, unsigned events) { return s->PUMPMESSAGES(events) != 0; }
};

int CQVSYNCWINSOCK::RECEIVE(void* buffer, int length, int flags) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  return retry(this, FD_READ | FD_CLOSE, m_lastError, 0,
               [&] { return CQVWINSOCK::RECEIVE(buffer, length, flags); }, &QvSyncAccess::pump);
}

int CQVSYNCWINSOCK::QVRECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  return retry(this, FD_READ | FD_CLOSE, m_lastError, 0,
               [&] { return CQVWINSOCK::QVRECEIVEFROM(buffer, length, from, fromlength, flags); },
               &QvSyncAccess::pump);
}

int CQVSYNCWINSOCK::QVSENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  return retry(this, FD_WRITE, m_lastError, 0,
               [&] { return CQVWINSOCK::QVSENDTO(buffer, length, to, tolength, flags); }, &QvSyncAccess::pump);
}

int CQVSYNCWINSOCK::SEND(const void* buffer, int length, int flags) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  if (length < 0 || (length > 0 && !buffer)) {
    WSASetLastError(WSAEFAULT);
    return SOCKET_ERROR;
  }
  const char* p = static_cast<const char*>(buffer);
  int left = length;
  while (left > 0) {
    // An immediate error gives 0 from the round: the send ends there instead of retrying for
    // ever on a connection that takes nothing.
    int n = retry(this, FD_WRITE, m_lastError, SOCKET_ERROR,
                  [&] { return CQVWINSOCK::SEND(p, left, flags); }, &QvSyncAccess::pump);
    if (n == SOCKET_ERROR) return SOCKET_ERROR;
    if (n == 0) {
      m_lastError = WSAECONNABORTED;
      WSASetLastError(m_lastError);
      return SOCKET_ERROR;
    }
    p += n;
    left -= n;
  }
  return length;
}

int CQVSYNCWINSOCK::ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  for (;;) {
    int r = CQVWINSOCK::ACCEPT(into, address, length);
    if (r) return 1;
    m_lastError = static_cast<int16_t>(WSAGetLastError());
    if (m_lastError != WSAEWOULDBLOCK) break;
    if (!PUMPMESSAGES(FD_ACCEPT) || m_lastError != 0) break;
  }
  WSASetLastError(m_lastError);
  return 0;
}

int CQVSYNCWINSOCK::QVCONNECT(const sockaddr* address, int length) {
  if (m_blocking) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  if (CQVWINSOCK::QVCONNECT(address, length)) return 1;
  m_lastError = static_cast<int16_t>(WSAGetLastError());
  if (m_lastError != WSAEWOULDBLOCK) return 0;
  // The connect's own time-out ends the wait (10060), as a cancel does (10004).
  PUMPMESSAGES(FD_CONNECT);
  WSASetLastError(m_lastError);
  return m_lastError == 0 ? 1 : 0;
}
