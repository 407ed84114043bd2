// The Linux calls behind the WinSock module (see os_socket.h). Only system headers here.
#include "os_socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace platform::wsos {

// Turns plain integer and string requests into Linux socket, poll and resolver calls, and turns
// their outcomes into WinSock numbers. Integer calls return a count, a descriptor or 0 on success
// and a negated WinSock number on failure, so one value carries both. Resolver calls instead put a
// positive number in their answer's error field. Both draw on map_errno, which is fed from errno
// straight after the failing call, before another call can overwrite it. Nothing is kept between
// calls except what the kernel holds for a descriptor. These checks stop the build when the
// header's copied constants drift from the system's.
static_assert(kEvIn == EPOLLIN && kEvOut == EPOLLOUT && kEvPri == EPOLLPRI && kEvErr == EPOLLERR &&
                  kEvHup == EPOLLHUP && kEvRdHup == EPOLLRDHUP,
              "the event bits of os_socket.h are Linux's epoll bits");
// linux_flags only masks the caller's flags and never translates them, so the three WinSock bits
// must have the same values here.
static_assert(MSG_OOB == 0x1 && MSG_PEEK == 0x2 && MSG_DONTROUTE == 0x4 && kWsMsgFlags == 0x7 &&
                  kMsgNoSignal == MSG_NOSIGNAL && kMsgDontWait == MSG_DONTWAIT,
              "the message flags of os_socket.h are Linux's");
static_assert(sizeof(long) == sizeof(ssize_t), "qv_c_send and qv_c_recv return the C library's ssize_t");

namespace {

// WinSock's numbers, spelled out here because this file cannot see winsock.h.
constexpr int kWsaBase = 10000;
constexpr int kEIntr = kWsaBase + 4;
constexpr int kEBadf = kWsaBase + 9;
constexpr int kEAcces = kWsaBase + 13;
constexpr int kEFault = kWsaBase + 14;
constexpr int kEInval = kWsaBase + 22;
constexpr int kEMfile = kWsaBase + 24;
constexpr int kEWouldBlock = kWsaBase + 35;
constexpr int kEAlready = kWsaBase + 37;
constexpr int kENotSock = kWsaBase + 38;
constexpr int kEDestAddrReq = kWsaBase + 39;
constexpr int kEMsgSize = kWsaBase + 40;
constexpr int kEProtoType = kWsaBase + 41;
constexpr int kENoProtoOpt = kWsaBase + 42;
constexpr int kEProtoNoSupport = kWsaBase + 43;
constexpr int kESockTNoSupport = kWsaBase + 44;
constexpr int kEOpNotSupp = kWsaBase + 45;
constexpr int kEPfNoSupport = kWsaBase + 46;
constexpr int kEAfNoSupport = kWsaBase + 47;
constexpr int kEAddrInUse = kWsaBase + 48;
constexpr int kEAddrNotAvail = kWsaBase + 49;
constexpr int kENetDown = kWsaBase + 50;
constexpr int kENetUnreach = kWsaBase + 51;
constexpr int kENetReset = kWsaBase + 52;
constexpr int kEConnAborted = kWsaBase + 53;
constexpr int kEConnReset = kWsaBase + 54;
constexpr int kENoBufs = kWsaBase + 55;
constexpr int kEIsConn = kWsaBase + 56;
constexpr int kENotConn = kWsaBase + 57;
constexpr int kEShutdown = kWsaBase + 58;
constexpr int kETooManyRefs = kWsaBase + 59;
constexpr int kETimedOut = kWsaBase + 60;
constexpr int kEConnRefused = kWsaBase + 61;
constexpr int kELoop = kWsaBase + 62;
constexpr int kENameTooLong = kWsaBase + 63;
constexpr int kEHostDown = kWsaBase + 64;
constexpr int kEHostUnreach = kWsaBase + 65;
constexpr int kENotEmpty = kWsaBase + 66;
constexpr int kEUsers = kWsaBase + 68;
constexpr int kEDquot = kWsaBase + 69;
constexpr int kEStale = kWsaBase + 70;
constexpr int kERemote = kWsaBase + 71;
// The last four numbers report name lookups, not system calls, and lie apart from the rest: 10000
// + 1001 gives 11001.
constexpr int kHostNotFound = kWsaBase + 1001;
constexpr int kTryAgain = kWsaBase + 1002;
constexpr int kNoRecovery = kWsaBase + 1003;
constexpr int kNoData = kWsaBase + 1004;

// Call this directly after the failing call, since it reads errno. EAGAIN, for example, becomes
// -10035.
int fail() { return -map_errno(errno); }

// Address and port are stored without byte swapping because callers pass them in network order
// already. Clearing the structure first also zeroes its padding.
sockaddr_in make_addr(uint32_t addr, uint16_t port) {
  sockaddr_in sin;
  std::memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  sin.sin_port = port;
  sin.sin_addr.s_addr = addr;
  return sin;
}

// Gives a positive number, unlike fail(), because it goes into an answer's error field. Call it
// before anything else can change errno, which the EAI_SYSTEM case needs.
int gai_error(int rc) {
  switch (rc) {
    case EAI_NONAME:
#ifdef EAI_NODATA
    case EAI_NODATA:
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
#endif
      // The three labels share this line because two of them exist only on some systems. An
      // unknown name gives 11001; a name without a usable address gives 11004.
      return rc == EAI_NONAME ? kHostNotFound : kNoData;
    case EAI_AGAIN:
      return kTryAgain;
    case EAI_MEMORY:
      return kENoBufs;
    case EAI_SYSTEM:
      return map_errno(errno);
    default:
      return kNoRecovery;
  }
}

// Copies a null-terminated array of C strings. The copies matter because the originals live in the
// caller's scratch buffer, which goes when the lookup returns. A null array gives an empty list.
std::vector<std::string> alias_list(char** aliases) {
  std::vector<std::string> out;
  for (char** a = aliases; a && *a; ++a) out.emplace_back(*a);
  return out;
}

}  // namespace

// Returns the positive WinSock number; callers that report failure by sign negate it. Several
// errno values share one result where WinSock makes no distinction, such as EPERM and EACCES,
// which both give 10013. EWOULDBLOCK has no label of its own because on Linux it equals EAGAIN,
// and a duplicate case would not compile.
int map_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINTR:
      return kEIntr;
    case EBADF:
      return kEBadf;
    case EACCES:
    case EPERM:
      return kEAcces;
    case EFAULT:
      return kEFault;
    case EINVAL:
      return kEInval;
    case EMFILE:
    case ENFILE:
      return kEMfile;
    case EAGAIN:
    // A non-blocking connect under way counts as would-block, the same answer that connect_in
    // gives.
    case EINPROGRESS:
      return kEWouldBlock;
    case EALREADY:
      return kEAlready;
    case ENOTSOCK:
      return kENotSock;
    case EDESTADDRREQ:
      return kEDestAddrReq;
    case EMSGSIZE:
      return kEMsgSize;
    case EPROTOTYPE:
      return kEProtoType;
    case ENOPROTOOPT:
      return kENoProtoOpt;
    case EPROTONOSUPPORT:
      return kEProtoNoSupport;
    case ESOCKTNOSUPPORT:
      return kESockTNoSupport;
    case EOPNOTSUPP:
      return kEOpNotSupp;
    case EPFNOSUPPORT:
      return kEPfNoSupport;
    case EAFNOSUPPORT:
      return kEAfNoSupport;
    case EADDRINUSE:
      return kEAddrInUse;
    case EADDRNOTAVAIL:
      return kEAddrNotAvail;
    case ENETDOWN:
      return kENetDown;
    case ENETUNREACH:
      return kENetUnreach;
    case ENETRESET:
      return kENetReset;
    case ECONNABORTED:
      return kEConnAborted;
    case ECONNRESET:
    // Sending on a connection that has ended gives EPIPE here, since the send calls suppress
    // SIGPIPE. WinSock has no such error, so it is reported as a reset.
    case EPIPE:
      return kEConnReset;
    case ENOBUFS:
    case ENOMEM:
      return kENoBufs;
    case EISCONN:
      return kEIsConn;
    case ENOTCONN:
      return kENotConn;
    case ESHUTDOWN:
      return kEShutdown;
    case ETOOMANYREFS:
      return kETooManyRefs;
    case ETIMEDOUT:
      return kETimedOut;
    case ECONNREFUSED:
      return kEConnRefused;
    case ELOOP:
      return kELoop;
    case ENAMETOOLONG:
      return kENameTooLong;
    case EHOSTDOWN:
      return kEHostDown;
    case EHOSTUNREACH:
      return kEHostUnreach;
    case ENOTEMPTY:
      return kENotEmpty;
    case EUSERS:
      return kEUsers;
    case EDQUOT:
      return kEDquot;
    case ESTALE:
      return kEStale;
    case EREMOTE:
      return kERemote;
    default:
      // An unlisted errno must still give a non-zero number, because 0 means success to
      // take_socket_error's callers.
      return kENetDown;
  }
}

namespace {

// Options every stream socket gets. The kernel keeps at most kUnsentLimit bytes that the peer has not been
// sent yet: a send beyond that would block (FD_WRITE comes once the backlog has gone out), so
// the bytes a program hands over are sent while they are still in the processor's cache instead
// of waiting in megabytes of queue. Bytes in flight are still bounded by the peer's window alone,
// so the throughput of a long, fast path is unchanged.
constexpr int kUnsentLimit = 128 * 1024;

// The result of setsockopt is ignored on purpose: the socket works without this limit, only with a
// longer queue. The limit is 131072 bytes, set on each stream socket that open_socket or accept_in
// hands out.
void tune_stream(int fd) {
  int unsent = kUnsentLimit;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsent, sizeof unsent);
}

}  // namespace

// The caller owns the returned descriptor and ends it with close_socket. An unknown type gives
// -10044 before any descriptor is made.
int open_socket(int type, int protocol) {
  int linux_type;
  switch (type) {
    case 1:
      linux_type = SOCK_STREAM;
      break;
    case 2:
      linux_type = SOCK_DGRAM;
      break;
    case 3:
      linux_type = SOCK_RAW;
      break;
    default:
      return -kESockTNoSupport;
  }
  // Setting both flags within the call leaves no moment in which another thread's fork and exec
  // could inherit the descriptor.
  int fd = ::socket(AF_INET, linux_type | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol);
  if (fd < 0) return fail();
  // The limit is a TCP option, so datagram and raw sockets are left alone.
  if (linux_type == SOCK_STREAM) tune_stream(fd);
  return fd;
}

void close_socket(int fd, bool abortive) {
  if (abortive) {
    // Lingering switched on with a time of zero makes close drop unsent data and reset the
    // connection. It has to be set before close.
    struct linger lg = {1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
  }
  ::close(fd);
}

// Port 0 lets the kernel choose a free port, which local_name can then report.
int bind_in(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sin = make_addr(addr, port);
  return ::bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) < 0 ? fail() : 0;
}

int listen_on(int fd, int backlog) { return ::listen(fd, backlog) < 0 ? fail() : 0; }

// The address and port are written only when a connection was taken; on failure they keep their
// old values.
int accept_in(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sin;
  socklen_t len = sizeof sin;
  std::memset(&sin, 0, sizeof sin);
  int nfd;
  do {
    // On Linux an accepted socket does not inherit the listener's non-blocking mode, so both flags
    // are asked for again here.
    nfd = ::accept4(fd, reinterpret_cast<sockaddr*>(&sin), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
  } while (nfd < 0 && errno == EINTR);
  if (nfd < 0) {
    // A connection that died in the queue is not the listener's failure: try again later.
    if (errno == ECONNABORTED || errno == EPROTO) return -kEWouldBlock;
    return fail();
  }
  tune_stream(nfd);
  *addr = sin.sin_addr.s_addr;
  *port = sin.sin_port;
  return nfd;
}

int connect_in(int fd, uint32_t addr, uint16_t port) {
  sockaddr_in sin = make_addr(addr, port);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) == 0) return 0;
  // An interrupted connect carries on in the kernel, so it is reported as under way and not called
  // again; a second call would give EALREADY. The outcome comes later from take_socket_error.
  if (errno == EINPROGRESS || errno == EINTR) return -kEWouldBlock;
  return fail();
}

// Returns the error as a positive number, unlike the calls around it. Reading SO_ERROR also clears
// it, so a caller that needs the outcome twice must keep it.
int take_socket_error(int fd) {
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return map_errno(errno);
  return map_errno(err);
}

// A full send queue gives -10035 and does not wait, whatever mode the caller has in mind. An
// interrupted call is repeated, so EINTR does not reach the caller.
long send_to(int fd, const void* data, size_t len, int flags, uint32_t addr, uint16_t port) {
  sockaddr_in sin = make_addr(addr, port);
  ssize_t n;
  do {
    n = ::sendto(fd, data, len, linux_flags(flags) | MSG_NOSIGNAL | MSG_DONTWAIT,
                 reinterpret_cast<sockaddr*>(&sin), sizeof sin);
  } while (n < 0 && errno == EINTR);
  return n < 0 ? fail() : static_cast<long>(n);
}

// Uses recvmsg because its msg_flags tell when a datagram was cut, which a plain byte count would
// hide. The address and port pointers may be null when the sender is not wanted.
long recv_from(int fd, void* data, size_t len, int flags, uint32_t* addr, uint16_t* port) {
  ssize_t n;
  sockaddr_in sin{};
  iovec iov;
  iov.iov_base = data;
  iov.iov_len = len;
  msghdr msg{};
  msg.msg_name = &sin;
  msg.msg_namelen = sizeof sin;
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  do {
    n = ::recvmsg(fd, &msg, linux_flags(flags) | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return fail();
  if (addr) *addr = sin.sin_addr.s_addr;
  if (port) *port = sin.sin_port;
  // A 100-byte datagram read into a 60-byte buffer fills the 60 bytes and returns -10040; the rest
  // is lost unless the caller peeked. The sender was stored above, so it is known in this case
  // too.
  if (msg.msg_flags & MSG_TRUNC) return -kEMsgSize;
  return static_cast<long>(n);
}

int shutdown_on(int fd, int how) {
  // Values other than 0 and 1 end both directions.
  int linux_how = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
  return ::shutdown(fd, linux_how) < 0 ? fail() : 0;
}

// Fails with -10057 when the socket has no peer, leaving both outputs untouched.
int peer_name(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sin;
  socklen_t len = sizeof sin;
  std::memset(&sin, 0, sizeof sin);
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&sin), &len) < 0) return fail();
  *addr = sin.sin_addr.s_addr;
  *port = sin.sin_port;
  return 0;
}

// An unbound socket is no error: it gives address 0 and port 0.
int local_name(int fd, uint32_t* addr, uint16_t* port) {
  sockaddr_in sin;
  socklen_t len = sizeof sin;
  std::memset(&sin, 0, sizeof sin);
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&sin), &len) < 0) return fail();
  *addr = sin.sin_addr.s_addr;
  *port = sin.sin_port;
  return 0;
}

// A result of 0 does not tell an idle stream from one that has ended; probe_stream makes that
// distinction.
int bytes_waiting(int fd) {
  int n = 0;
  if (::ioctl(fd, FIONREAD, &n) < 0) return fail();
  return n;
}

// Peeks at one byte, so the data stays queued for the next real receive. Only for streams: on a
// datagram socket a result of 0 could also be an empty datagram.
int probe_stream(int fd) {
  char byte;
  ssize_t n;
  do {
    n = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  } while (n < 0 && errno == EINTR);
  if (n > 0) return 1;
  if (n == 0) return 0;
  return fail();
}

// Returns how many items have something to report, 0 for none, or a negative error, in which case
// the got fields are not updated. wait_socket takes any non-zero result as ready, so an error ends
// its wait as well.
int poll_now(PollItem* items, size_t count) {
  std::vector<pollfd> fds(count);
  for (size_t i = 0; i < count; i++) {
    fds[i].fd = items[i].fd;
    // Errors and hang-ups are reported by poll without being asked for, so got can hold kFailed or
    // kHungUp even when want is 0.
    fds[i].events = 0;
    if (items[i].want & kReadable) fds[i].events |= POLLIN;
    if (items[i].want & kWritable) fds[i].events |= POLLOUT;
    if (items[i].want & kUrgent) fds[i].events |= POLLPRI;
    fds[i].revents = 0;
  }
  int rc;
  do {
    rc = ::poll(fds.data(), fds.size(), 0);
  } while (rc < 0 && errno == EINTR);
  if (rc < 0) return fail();
  for (size_t i = 0; i < count; i++) {
    uint32_t got = 0;
    if (fds[i].revents & POLLIN) got |= kReadable;
    if (fds[i].revents & POLLOUT) got |= kWritable;
    if (fds[i].revents & POLLPRI) got |= kUrgent;
    // POLLNVAL means the descriptor is not open; it counts as a failure of that item, not of the
    // whole call.
    if (fds[i].revents & (POLLERR | POLLNVAL)) got |= kFailed;
    if (fds[i].revents & POLLHUP) got |= kHungUp;
    items[i].got = got;
  }
  return rc;
}

namespace {
// Finds the level and name for setsockopt and getsockopt. A new Option needs a case here; without
// one the function returns false and both callers answer -10042.
bool option_place(Option option, int* level, int* name) {
  switch (option) {
    case Option::kReuseAddr:
      *level = SOL_SOCKET;
      *name = SO_REUSEADDR;
      return true;
    case Option::kKeepAlive:
      *level = SOL_SOCKET;
      *name = SO_KEEPALIVE;
      return true;
    case Option::kSndBuf:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case Option::kRcvBuf:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case Option::kOobInline:
      *level = SOL_SOCKET;
      *name = SO_OOBINLINE;
      return true;
    // The one option that lives at the TCP level, so it fits stream sockets only.
    case Option::kNoDelay:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
    case Option::kBroadcast:
      *level = SOL_SOCKET;
      *name = SO_BROADCAST;
      return true;
    case Option::kDontRoute:
      *level = SOL_SOCKET;
      *name = SO_DONTROUTE;
      return true;
    case Option::kDebug:
      *level = SOL_SOCKET;
      *name = SO_DEBUG;
      return true;
  }
  return false;
}
}  // namespace

int set_int_option(int fd, Option option, int value) {
  int level, name;
  if (!option_place(option, &level, &name)) return -kENoProtoOpt;
  return ::setsockopt(fd, level, name, &value, sizeof value) < 0 ? fail() : 0;
}

// Gives the kernel's own value, which may differ from the one set: Linux doubles buffer sizes, so
// a kSndBuf of 8192 reads back as 16384.
int get_int_option(int fd, Option option, int* value) {
  int level, name;
  if (!option_place(option, &level, &name)) return -kENoProtoOpt;
  socklen_t len = sizeof *value;
  return ::getsockopt(fd, level, name, value, &len) < 0 ? fail() : 0;
}

// On failure the answer carries an error and no addresses; on success at least one address.
// Strings and addresses are copied out of the resolver's list, so it can be freed before the
// answer is returned.
HostAnswer resolve_host_name(const std::string& name) {
  HostAnswer answer;
  std::string wanted = name;
  if (wanted.empty()) {
    if (int rc = host_name(&wanted); rc < 0) {
      // host_name returns a negated number, while the answer holds a positive one.
      answer.error = -rc;
      return answer;
    }
  }
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo would list the same address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* list = nullptr;
  int rc = ::getaddrinfo(wanted.c_str(), nullptr, &hints, &list);
  if (rc != 0) {
    answer.error = gai_error(rc);
    return answer;
  }
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    if (ai->ai_family != AF_INET || !ai->ai_addr) continue;
    // The resolver puts the canonical name on the first entry only, so the first one found is
    // kept.
    if (answer.name.empty() && ai->ai_canonname) answer.name = ai->ai_canonname;
    uint32_t a = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
    bool seen = false;
    // Duplicates are dropped with a plain scan, which keeps the resolver's order of preference.
    for (uint32_t b : answer.addrs) seen = seen || a == b;
    if (!seen) answer.addrs.push_back(a);
  }
  ::freeaddrinfo(list);
  if (answer.addrs.empty()) {
    answer.error = kNoData;
    return answer;
  }
  if (answer.name.empty()) answer.name = wanted;
  if (answer.name != wanted) answer.aliases.push_back(wanted);
  return answer;
}

// NI_NAMEREQD makes an address without a name an error; otherwise getnameinfo would return the
// dotted number as if it were a name. The only address in the answer is the one asked about.
HostAnswer resolve_host_addr(uint32_t addr) {
  HostAnswer answer;
  sockaddr_in sin = make_addr(addr, 0);
  char host[NI_MAXHOST];
  int rc = ::getnameinfo(reinterpret_cast<sockaddr*>(&sin), sizeof sin, host, sizeof host, nullptr,
                         0, NI_NAMEREQD);
  if (rc != 0) {
    answer.error = gai_error(rc);
    return answer;
  }
  answer.name = host;
  answer.addrs.push_back(addr);
  return answer;
}

// The entry's strings are kept in scratch, which doubles while the C library answers ERANGE. From
// 4096 bytes, eight doublings reach 1048576, where the growth ends; a record still too large is
// then reported as 11004.
ServAnswer resolve_service_name(const std::string& name, const std::string& proto) {
  ServAnswer answer;
  servent entry;
  servent* found = nullptr;
  std::vector<char> scratch(4096);
  int rc;
  while ((rc = ::getservbyname_r(name.c_str(), proto.empty() ? nullptr : proto.c_str(), &entry,
                                 scratch.data(), scratch.size(), &found)) == ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  // An unknown service can leave rc at 0 with a null result, so both have to be checked.
  if (rc != 0 || !found) {
    answer.error = kNoData;
    return answer;
  }
  answer.name = found->s_name;
  answer.aliases = alias_list(found->s_aliases);
  // s_port is an int holding the port in network order, and the cast keeps that order. Port 80
  // therefore reads as 20480 on a little-endian machine.
  answer.port = static_cast<uint16_t>(found->s_port);
  answer.proto = found->s_proto ? found->s_proto : "";
  return answer;
}

// The port goes to the C library unswapped, since getservbyport_r expects network order. The
// buffer grows as in resolve_service_name.
ServAnswer resolve_service_port(uint16_t port, const std::string& proto) {
  ServAnswer answer;
  servent entry;
  servent* found = nullptr;
  std::vector<char> scratch(4096);
  int rc;
  while ((rc = ::getservbyport_r(port, proto.empty() ? nullptr : proto.c_str(), &entry,
                                 scratch.data(), scratch.size(), &found)) == ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  if (rc != 0 || !found) {
    answer.error = kNoData;
    return answer;
  }
  answer.name = found->s_name;
  answer.aliases = alias_list(found->s_aliases);
  answer.port = static_cast<uint16_t>(found->s_port);
  answer.proto = found->s_proto ? found->s_proto : "";
  return answer;
}

namespace {
// Must run while the caller's entry and scratch still exist, because found and its strings point
// into them. It copies all it needs, so the answer outlives both.
ProtoAnswer proto_answer(int rc, protoent* found) {
  ProtoAnswer answer;
  if (rc != 0 || !found) {
    answer.error = kNoData;
    return answer;
  }
  answer.name = found->p_name;
  answer.aliases = alias_list(found->p_aliases);
  answer.number = found->p_proto;
  return answer;
}
}  // namespace

ProtoAnswer resolve_protocol_name(const std::string& name) {
  protoent entry;
  protoent* found = nullptr;
  std::vector<char> scratch(4096);
  int rc;
  while ((rc = ::getprotobyname_r(name.c_str(), &entry, scratch.data(), scratch.size(), &found)) ==
             ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  return proto_answer(rc, found);
}

ProtoAnswer resolve_protocol_number(int number) {
  protoent entry;
  protoent* found = nullptr;
  std::vector<char> scratch(4096);
  int rc;
  while ((rc = ::getprotobynumber_r(number, &entry, scratch.data(), scratch.size(), &found)) ==
             ERANGE &&
         scratch.size() < (1u << 20)) {
    scratch.resize(scratch.size() * 2);
  }
  return proto_answer(rc, found);
}

// On failure the caller's string is left as it was.
int host_name(std::string* name) {
  char buf[HOST_NAME_MAX + 1];
  if (::gethostname(buf, sizeof buf) < 0) return fail();
  // gethostname need not terminate a name it had to cut, so the last byte is set here before the
  // buffer is read as a string.
  buf[HOST_NAME_MAX] = '\0';
  *name = buf;
  return 0;
}

long descriptor_limit() {
  rlimit rl;
  // RLIM_INFINITY would turn into -1 as a long, and max_sockets would then settle on its minimum
  // of 16. LONG_MAX is instead clamped there to the highest handle. An ordinary limit of 1024
  // gives 1008 sockets.
  if (::getrlimit(RLIMIT_NOFILE, &rl) < 0 || rl.rlim_cur == RLIM_INFINITY) return LONG_MAX;
  return static_cast<long>(rl.rlim_cur);
}

}  // namespace platform::wsos
