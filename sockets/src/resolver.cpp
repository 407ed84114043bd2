// Name resolution: CQVWINSOCKDB does blocking or asynchronous lookups, CQVHOST decides from a
// host text whether a lookup is needed, CHOSTHELPER connects its socket when a lookup ends.
#include "sockets_internal.h"

#include <cstring>

namespace {

// Cuts src to size - 1 characters and terminates it; null counts as empty. size must be at least
// 1, because size - 1 would wrap around at 0.
void copy_text(char* dest, size_t size, const char* src) {
  if (!src) src = "";
  size_t n = std::strlen(src);
  if (n > size - 1) n = size - 1;
  std::memcpy(dest, src, n);
  dest[n] = '\0';
}

}  // namespace

// ---------------------------------------------------------------------------------------
// CQVWINSOCKDB
// ---------------------------------------------------------------------------------------

CQVWINSOCKDB::CQVWINSOCKDB()
    : m_resolvedAddress(0), m_mode(BLOCKING), m_inProgress(0), m_request(nullptr) {
  QVWINSOCKINIT(nullptr);
  m_localName[0] = '\0';
  std::memset(m_hostEntry, 0, sizeof m_hostEntry);
  m_resolvedName[0] = '\0';
}

CQVWINSOCKDB::~CQVWINSOCKDB() {
  // A lookup still running would write into this object's buffer and call its handlers:
  // withdraw it first.
  if (m_inProgress) {
    if (CQVSOCKTASK* t = qvs_task()) t->RemoveResolver(m_request);
    // Cancelling may change the thread's last error, so it is put back: destroying the object must
    // not hide an error the caller has yet to read.
    int saved = WSAGetLastError();
    WSACancelAsyncRequest(m_request);
    WSASetLastError(saved);
    m_inProgress = 0;
  }
  QVWINSOCKTERM();
}

// Exactly one of name and address is given; a null name selects the reverse lookup. A return of 1
// means the result is already stored. In asynchronous mode a successful start also returns 0, with
// WSAEWOULDBLOCK, and the outcome arrives through ONCOMPLETE or ONERROR.
int CQVWINSOCKDB::Lookup(const char* name, const uint32_t* address) {
  if (m_inProgress) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  if (m_mode == BLOCKING) {
    hostent* h = name ? gethostbyname(name)
                      : gethostbyaddr(reinterpret_cast<const char*>(address), 4, AF_INET);
    if (!h) return 0;
    // The hostent belongs to WinSock and may be overwritten by the thread's next call, so name and
    // address are copied out at once.
    copy_text(m_resolvedName, sizeof m_resolvedName, h->h_name);
    m_resolvedAddress = 0;
    if (h->h_addr_list && h->h_addr_list[0]) std::memcpy(&m_resolvedAddress, h->h_addr_list[0], 4);
    return 1;
  }
  if (m_mode == ASYNCHRONOUS) {
    CQVSOCKTASK* t = qvs_task_or_fail();
    if (!t) return 0;
    // WinSock fills m_hostEntry while the request runs, so the object has to stay alive until it
    // ends or is cancelled.
    HANDLE request =
        name ? WSAAsyncGetHostByName(t->Window(), QVWM_RESOLVER, name, m_hostEntry, MAXGETHOSTSTRUCT)
             : WSAAsyncGetHostByAddr(t->Window(), QVWM_RESOLVER, reinterpret_cast<const char*>(address), 4,
                                     AF_INET, m_hostEntry, MAXGETHOSTSTRUCT);
    if (request) {
      // A request the task could not register is withdrawn, since m_inProgress is still 0 and
      // neither CANCEL nor the destructor would stop it.
      if (!t->AddResolver(request, this)) {
        WSACancelAsyncRequest(request);
        WSASetLastError(WSAENOBUFS);
        return 0;
      }
      m_request = request;
      m_inProgress = 1;
      WSASetLastError(WSAEWOULDBLOCK);
    }
    return 0;
  }
  WSASetLastError(WSAEFAULT);
  return 0;
}

int CQVWINSOCKDB::GETHOSTBYNAME(const char* name) {
  if (!name) {
    WSASetLastError(WSAEFAULT);
    return 0;
  }
  return Lookup(name, nullptr);
}

int CQVWINSOCKDB::GETHOSTBYADDR(unsigned long address) {
  // The lookup reads exactly four bytes, while unsigned long can be eight, so the value is
  // narrowed before its address is passed.
  uint32_t a = static_cast<uint32_t>(address);
  return Lookup(nullptr, &a);
}

const char* CQVWINSOCKDB::GETLOCALHOSTNAME() {
  // The name is fetched once and then served from m_localName; a failure empties the buffer so the
  // next call tries again.
  if (m_localName[0] == '\0') {
    if (gethostname(m_localName, 255) != 0) {
      m_localName[0] = '\0';
      return nullptr;
    }
    m_localName[255] = '\0';
  }
  return m_localName;
}

const char* CQVWINSOCKDB::GETNAME() { return m_resolvedName; }

int CQVWINSOCKDB::GETIPADDRESS(unsigned long& address) {
  address = m_resolvedAddress;
  return 1;
}

const char* CQVWINSOCKDB::GETIPSTRING() {
  unsigned long a = 0;
  if (!GETIPADDRESS(a)) return nullptr;
  in_addr in;
  in.s_addr = static_cast<uint32_t>(a);
  // inet_ntoa returns a buffer that WinSock reuses, so the caller should copy the text before
  // another such call.
  return inet_ntoa(in);
}

void CQVWINSOCKDB::SETMODE(MODE mode) { m_mode = mode; }

int CQVWINSOCKDB::ISINPROGRESS() { return m_inProgress; }

int CQVWINSOCKDB::CANCEL() {
  if (!m_inProgress) {
    WSASetLastError(WSAEALREADY);
    return 0;
  }
  // The resolver is unregistered and the state reset before the cancel, so even if that fails the
  // object is ready for a new lookup.
  if (CQVSOCKTASK* t = qvs_task()) t->RemoveResolver(m_request);
  m_inProgress = 0;
  HANDLE request = m_request;
  m_request = nullptr;
  if (WSACancelAsyncRequest(request) == 0) return 1;
  // The request had already ended: nothing is left to cancel, which is what was wanted.
  return WSAGetLastError() == WSAEALREADY ? 1 : 0;
}

void CQVWINSOCKDB::ONCOMPLETE() {
  m_inProgress = 0;
  m_request = nullptr;
  // The buffer starts with a hostent whose pointers lead into the rest of the same buffer, so it
  // has to be read in place.
  const hostent* h = reinterpret_cast<const hostent*>(m_hostEntry);
  copy_text(m_resolvedName, sizeof m_resolvedName, h->h_name);
  m_resolvedAddress = 0;
  if (h->h_addr_list && h->h_addr_list[0]) std::memcpy(&m_resolvedAddress, h->h_addr_list[0], 4);
}

// The name and address of an earlier successful lookup stay as they were.
void CQVWINSOCKDB::ONERROR(int) {
  m_inProgress = 0;
  m_request = nullptr;
}

void CQVWINSOCKDB::CQVWINSOCKDB_RESERVED() {}

// ---------------------------------------------------------------------------------------
// CQVHOST
// ---------------------------------------------------------------------------------------

CQVHOST::CQVHOST(const char* host) : m_hostAddress(0), m_state(HOST_NONE), m_error(0) {
  m_host[0] = '\0';
  SetHostText(host);
}

CQVHOST::~CQVHOST() = default;

void CQVHOST::SetHostText(const char* host) {
  m_host[0] = '\0';
  m_hostAddress = 0;
  m_error = 0;
  if (!host) {
    m_state = HOST_NONE;
    return;
  }
  if (std::strlen(host) >= 256) {
    m_state = HOST_ERROR;
    m_error = WSAENAMETOOLONG;
    WSASetLastError(WSAENAMETOOLONG);
    return;
  }
  copy_text(m_host, sizeof m_host, host);
  unsigned long a = inet_addr(m_host);
  if (a != INADDR_NONE) {
    m_hostAddress = static_cast<uint32_t>(a);
    m_state = HOST_ADDRESS;
  } else if (std::strcmp(m_host, "255.255.255.255") == 0) {
    m_hostAddress = 0xFFFFFFFFu;
    m_state = HOST_ADDRESS;
  } else {
    m_state = HOST_NAME;
  }
}

int CQVHOST::SETHOST(const char* host) {
  // A running lookup would otherwise finish later and mark the new text as resolved with the old
  // host's result.
  if (ISINPROGRESS()) {
    WSASetLastError(WSAEINPROGRESS);
    return 0;
  }
  SetHostText(host);
  return 1;
}

int CQVHOST::ISBROADCAST() const { return std::strcmp(m_host, "255.255.255.255") == 0 ? 1 : 0; }

const char* CQVHOST::GETLOCALHOSTNAME() { return CQVWINSOCKDB::GETLOCALHOSTNAME(); }
const char* CQVHOST::GETIPSTRING() { return CQVWINSOCKDB::GETIPSTRING(); }
void CQVHOST::SETMODE(MODE mode) { CQVWINSOCKDB::SETMODE(mode); }
int CQVHOST::ISINPROGRESS() { return CQVWINSOCKDB::ISINPROGRESS(); }
int CQVHOST::CANCEL() { return CQVWINSOCKDB::CANCEL(); }

// May start a lookup. In asynchronous mode the first call returns null with WSAEWOULDBLOCK; once
// ONCOMPLETE has set HOST_RESOLVED, a repeated call returns the name.
const char* CQVHOST::GETNAME() {
  switch (m_state) {
    case HOST_NONE:
      return m_host;
    case HOST_NAME:
      if (GETHOSTBYNAME(m_host)) {
        m_state = HOST_RESOLVED;
        return m_resolvedName;
      }
      return nullptr;
    case HOST_RESOLVED:
      return m_resolvedName;
    case HOST_ADDRESS:
      if (GETHOSTBYADDR(m_hostAddress)) {
        m_state = HOST_RESOLVED;
        // The state is now HOST_RESOLVED, so this call returns m_resolvedName and goes no deeper.
        return GETNAME();
      }
      return nullptr;
    case HOST_ERROR:
      WSASetLastError(m_error);
      return nullptr;
  }
  WSASetLastError(WSAEFAULT);
  return nullptr;
}

int CQVHOST::GETIPADDRESS(unsigned long& address) {
  switch (m_state) {
    case HOST_NONE:
    // A numeric host needs no lookup here, unlike in GETNAME; with no host set the address is 0.
    case HOST_ADDRESS:
      address = m_hostAddress;
      return 1;
    case HOST_NAME:
      if (GETHOSTBYNAME(m_host)) {
        m_state = HOST_RESOLVED;
        address = m_resolvedAddress;
        return 1;
      }
      return 0;
    case HOST_RESOLVED:
      address = m_resolvedAddress;
      return 1;
    case HOST_ERROR:
      WSASetLastError(m_error);
      return 0;
  }
  WSASetLastError(WSAEFAULT);
  return 0;
}

void CQVHOST::ONCOMPLETE() {
  CQVWINSOCKDB::ONCOMPLETE();
  m_state = HOST_RESOLVED;
}

void CQVHOST::ONERROR(int error) {
  CQVWINSOCKDB::ONERROR(error);
  // Kept so that later GETNAME and GETIPADDRESS calls report the same error, until SETHOST
  // replaces the host.
  m_error = static_cast<int16_t>(error);
  m_state = HOST_ERROR;
}

void CQVHOST::CQVHOST_RESERVED() {}

// ---------------------------------------------------------------------------------------
// CHOSTHELPER
// ---------------------------------------------------------------------------------------

CHOSTHELPER::CHOSTHELPER(CQVWINSOCK* owner, const char* host) : CQVHOST(host), m_owner(owner) {}

CHOSTHELPER::~CHOSTHELPER() = default;

void CHOSTHELPER::ONCOMPLETE() {
  // Must come first: it sets HOST_RESOLVED, so GETIPADDRESS below returns the stored address and
  // starts no second lookup.
  CQVHOST::ONCOMPLETE();
  // The owner pointer and the socket address are held in locals, so they outlast this helper if a
  // handler destroys it.
  CQVWINSOCK* owner = m_owner;
  sockaddr_in a;
  std::memset(&a, 0, sizeof a);
  a.sin_family = AF_INET;
  a.sin_port = htons(owner->m_connectPort);
  unsigned long address = 0;
  GETIPADDRESS(address);
  a.sin_addr.s_addr = static_cast<uint32_t>(address);
  // The owner's handlers may close or destroy it (and this helper with it).
  QVDISPATCHGUARD guard(owner);
  owner->ONHOSTRESOLVED();
  if (!guard.alive()) return;
  if (owner->QVCONNECT(reinterpret_cast<const sockaddr*>(&a), static_cast<int>(sizeof a))) {
    if (guard.alive()) owner->ONCONNECT(0);
    return;
  }
  int err = WSAGetLastError();
  // WSAEWOULDBLOCK means the connection is still being made, so nothing is reported yet; any other
  // error goes to the owner.
  if (err != WSAEWOULDBLOCK && guard.alive()) owner->ONCONNECT(err);
}

void CHOSTHELPER::ONERROR(int error) {
  CQVHOST::ONERROR(error);
  // Stays last, because the owner's handler may destroy this helper.
  m_owner->ONCONNECT(error);
}
