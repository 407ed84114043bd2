// The engine's ONC RPC service over libtirpc.
#include "qvdbservice.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <rpc/pmap_clnt.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <platform/sched.h>

#include "qvdbbinding.h"
#include "qvdbserver.h"
#include "qvdbxdr.h"

namespace {

SVCXPRT* g_tcp = nullptr;
SVCXPRT* g_udp = nullptr;
// The socket of the TCP connection that opened each server session (-1: none over RPC).
struct Owners {
  int fd[QVDB_MAX_SESSIONS];
  Owners() { Clear(); }
  void Clear() {
    for (int& f : fd) f = -1;
  }
} g_owners;

using Entry = QvdbLocalEntry;

Entry LocalEntry(unsigned p) { return QvdbLocalEntryOf(p); }

// Every request record begins with the server session.
int32_t SessionOf(const void* request) {
  int32_t session;
  std::memcpy(&session, request, sizeof session);
  return session;
}

bool OwnedBy(int32_t session, int connection) {
  return session >= 0 && session < QVDB_MAX_SESSIONS && g_owners.fd[session] == connection;
}

}  // namespace

QVDB_REPLY* QvdbRpcAnswer(unsigned p, void* area, int connection) {
  QVDB_REPLY* reply = nullptr;
  if (p == QVDB_OP_INITIATE) {
    const char* name = *static_cast<char**>(area);
    reply = _QVDB_INITIATE_LOCAL(&name);
    if (reply && reply->status >= 0 && reply->status < QVDB_MAX_SESSIONS) g_owners.fd[reply->status] = connection;
  } else if (p > QVDB_OP_INITIATE && p <= QVDB_OP_LAST) {
    const int32_t session = SessionOf(area);
    Entry entry = LocalEntry(p);
    // A copy writes into its second session too: that one must be the connection's as well.
    const bool both = p != QVDB_OP_TABLECOPY || OwnedBy(static_cast<QVDB_TABLEREQUEST*>(area)->session2, connection);
    if (entry && OwnedBy(session, connection) && both) {
      // Absent texts travel as empty ones: an empty key list is the absent one a second add of
      // the same definition sends, which the engine refuses.
      auto* index = static_cast<QVDB_INDEXREQUEST*>(area);
      const char* keys = nullptr;
      if (kQvdbOperations[p].kind == QVDB_KIND_INDEX && index->keyFields && !*index->keyFields)
        std::swap(keys, index->keyFields);
      reply = entry(area);
      if (keys) index->keyFields = keys;
      if (p == QVDB_OP_TERMINATE && reply && reply->status == 0) g_owners.fd[session] = -1;
    }
  }
  return reply;
}

namespace {

// Peers the service answers besides 127.0.0.1 (the setting QVDB_RPC_ALLOW, read at start).
std::vector<in_addr_t> g_allowed;

void ReadAllowList() {
  g_allowed.clear();
  const char* list = std::getenv("QVDB_RPC_ALLOW");
  if (!list) return;
  std::string text(list);
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(at, end - at);
    in_addr a{};
    if (inet_pton(AF_INET, item.c_str(), &a) == 1) g_allowed.push_back(a.s_addr);
    at = end + 1;
  }
}

// Loopback peers are always served; others only when the allow-list names them.
bool Allowed(SVCXPRT* xprt) {
  const netbuf* caller = svc_getrpccaller(xprt);
  if (!caller || !caller->buf || caller->len < sizeof(sockaddr_in)) return false;
  const auto* sin = static_cast<const sockaddr_in*>(caller->buf);
  if (sin->sin_family != AF_INET) return false;
  if (sin->sin_addr.s_addr == htonl(INADDR_LOOPBACK)) return true;
  for (in_addr_t a : g_allowed)
    if (a == sin->sin_addr.s_addr) return true;
  return false;
}

// The bound RPC library: the service binds it at its start and lets it go at its stop, so the
// entries are there whenever a call is dispatched.
const qvdb::binding::RpcEntries& Rpc() { return *qvdb::binding::Rpc(); }

void Dispatch(svc_req* call, SVCXPRT* xprt) {
  const unsigned p = call->rq_proc;
  if (!Allowed(xprt)) {
    svcerr_auth(xprt, AUTH_REJECTEDCRED);
    return;
  }
  if (p == 0) {
    Rpc().svc_sendreply(xprt, qvdb::VoidRoutine(), nullptr);
    return;
  }
  const xdrproc_t argument = qvdb::ArgumentRoutine(p);
  if (!argument) {
    Rpc().svcerr_noproc(xprt);
    return;
  }
  if (xprt == g_udp) {
    svcerr_weakauth(xprt);
    return;
  }
  alignas(QVDB_TABLEREQUEST) unsigned char area[sizeof(QVDB_TABLEREQUEST) + sizeof(QVDB_REQUEST)] = {};
  if (!svc_getargs(xprt, argument, reinterpret_cast<char*>(area))) {
    Rpc().svcerr_decode(xprt);
    svc_freeargs(xprt, argument, reinterpret_cast<char*>(area));
    return;
  }
  QVDB_REPLY none{QVDB_FAILURE, 0, nullptr, 0};
  QVDB_REPLY* reply = QvdbRpcAnswer(p, area, xprt->xp_fd);
  if (!reply) reply = &none;
  // A caller gone away fails the send, it does not end the serving program.
  qvdb::PipeGuard guard;
  if (!Rpc().svc_sendreply(xprt, qvdb::ReplyRoutine(p), reinterpret_cast<char*>(reply))) {
    guard.Failed();
    Rpc().svcerr_systemerr(xprt);
  }
  svc_freeargs(xprt, argument, reinterpret_cast<char*>(area));
}

// A closed connection's sessions end with it.
void EndClosedSessions() {
  for (int32_t s = 0; s < QVDB_MAX_SESSIONS; ++s) {
    if (g_owners.fd[s] < 0) continue;
    bool open = false;
    for (int i = 0; i < svc_max_pollfd; ++i) open = open || svc_pollfd[i].fd == g_owners.fd[s];
    if (open) continue;
    g_owners.fd[s] = -1;
    QVDB_SESSIONREQUEST end{s};
    _QVDB_TERMINATE_LOCAL(&end);
  }
}

int BoundSocket(int type, const char* address, uint16_t port) {
  const int fd = socket(AF_INET, type, 0);
  if (fd < 0) return -1;
  int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in sin{};
  sin.sin_family = AF_INET;
  sin.sin_port = htons(port);
  if (inet_pton(AF_INET, address, &sin.sin_addr) != 1 ||
      bind(fd, reinterpret_cast<sockaddr*>(&sin), sizeof sin) != 0 || (type == SOCK_STREAM && listen(fd, 16) != 0)) {
    close(fd);
    return -1;
  }
  return fd;
}

uint16_t PortOf(SVCXPRT* xprt) {
  if (!xprt) return 0;
  sockaddr_in sin{};
  socklen_t size = sizeof sin;
  if (getsockname(xprt->xp_fd, reinterpret_cast<sockaddr*>(&sin), &size) != 0) return 0;
  return ntohs(sin.sin_port);
}

}  // namespace

namespace {

bool g_announced = false;
bool g_bound = false;
std::set<int> g_watched;

void ServeReady(int fd, uint32_t events);

// The layer's loop watches every socket of the service (the two transports and each accepted
// connection), so calls are served while the program dispatches its messages.
void SyncWatches() {
  std::set<int> live;
  for (int i = 0; i < svc_max_pollfd; ++i)
    if (svc_pollfd[i].fd >= 0) live.insert(svc_pollfd[i].fd);
  for (auto it = g_watched.begin(); it != g_watched.end();) {
    if (live.count(*it)) {
      ++it;
      continue;
    }
    platform::unwatch_fd(*it);
    it = g_watched.erase(it);
  }
  for (int fd : live)
    if (!g_watched.count(fd) && platform::watch_fd(fd, EPOLLIN, [fd](uint32_t events) { ServeReady(fd, events); }))
      g_watched.insert(fd);
}

void UnwatchAll() {
  for (int fd : g_watched) platform::unwatch_fd(fd);
  g_watched.clear();
}

void ServeReady(int fd, uint32_t events) {
  if (!g_tcp) return;
  std::vector<pollfd> table(svc_pollfd, svc_pollfd + svc_max_pollfd);
  int ready = 0;
  for (auto& slot : table) {
    slot.revents = 0;
    if (slot.fd == fd) {
      slot.revents = short((events & EPOLLIN ? POLLIN : 0) | (events & EPOLLHUP ? POLLHUP : 0) |
                           (events & EPOLLERR ? POLLERR : 0));
      ++ready;
    }
  }
  if (ready) svc_getreq_poll(table.data(), ready);
  EndClosedSessions();
  SyncWatches();
}

}  // namespace

QV_CAPI int32_t QVDB_RPCSERVICESTART(const char* address, uint16_t port, int32_t announce) {
  if (g_tcp) return 1;
  if (qvdb::binding::BindRpc() != 0) return 0;
  g_bound = true;
  g_owners.Clear();
  ReadAllowList();
  if (!address) address = "127.0.0.1";
  const int tcp = BoundSocket(SOCK_STREAM, address, port);
  const int udp = tcp >= 0 ? BoundSocket(SOCK_DGRAM, address, port) : -1;
  if (tcp >= 0 && udp >= 0) {
    g_tcp = Rpc().svctcp_create(tcp, 0, 0);
    g_udp = g_tcp ? Rpc().svcudp_create(udp) : nullptr;
  }
  // Announced to the host's port mapper on request (the engine's start), after taking off what a
  // server of this program that ended without its stop left there.
  if (announce && g_tcp && g_udp) pmap_unset(QVDB_RPC_PROGRAM, QVDB_RPC_VERSION);
  const int udpProtocol = announce ? IPPROTO_UDP : 0;
  const int tcpProtocol = announce ? IPPROTO_TCP : 0;
  g_announced = announce != 0;
  if (!g_tcp || !g_udp || !Rpc().svc_register(g_udp, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, Dispatch, udpProtocol) ||
      !Rpc().svc_register(g_tcp, QVDB_RPC_PROGRAM, QVDB_RPC_VERSION, Dispatch, tcpProtocol)) {
    // A socket without a transport is closed here; the stop closes those the transports own.
    if (!g_tcp && tcp >= 0) close(tcp);
    if (!g_udp && udp >= 0) close(udp);
    QVDB_RPCSERVICESTOP();
    return 0;
  }
  SyncWatches();
  return 1;
}

QV_CAPI uint16_t QVDB_RPCSERVICEPORT(int32_t udp) { return PortOf(udp ? g_udp : g_tcp); }

QV_CAPI int32_t QVDB_RPCSERVICEPUMP(int32_t timeoutMs) {
  if (!g_tcp) return 0;
  std::vector<pollfd> fds;
  for (int i = 0; i < svc_max_pollfd; ++i)
    if (svc_pollfd[i].fd >= 0) fds.push_back(svc_pollfd[i]);
  const int ready = poll(fds.data(), fds.size(), timeoutMs);
  if (ready <= 0) return 0;
  // svc_getreq_poll walks the library's own table, so hand it back in that shape.
  std::vector<pollfd> table(svc_pollfd, svc_pollfd + svc_max_pollfd);
  for (auto& slot : table)
    for (const auto& f : fds)
      if (slot.fd == f.fd) slot.revents = f.revents;
  svc_getreq_poll(table.data(), ready);
  EndClosedSessions();
  SyncWatches();
  return ready;
}

QV_CAPI void QVDB_RPCSERVICESTOP() {
  UnwatchAll();
  // Unregistering also takes the program off the port mapper, so a service that was not
  // announced leaves it alone: another one may be announced there. Its dispatch entry stays with
  // the RPC library and serves the next start.
  // One unregistration takes the program off both transports and the port mapper.
  if (!g_bound) return;
  if (g_announced) Rpc().svc_unregister(QVDB_RPC_PROGRAM, QVDB_RPC_VERSION);
  if (g_udp) svc_destroy(g_udp);
  if (g_tcp) svc_destroy(g_tcp);
  g_udp = g_tcp = nullptr;
  g_bound = false;
  qvdb::binding::ReleaseRpc();
  g_announced = false;
  g_owners.Clear();
}
