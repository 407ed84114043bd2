// The Linux side of the WinSock module: thin calls on real sockets, in types that neither
// winsock.h nor the system headers own, so that the WinSock files never see <sys/socket.h> and
// os_socket.cpp never sees winsock.h. Every call that can fail returns a negative WinSock
// error number (-10035 for would-block ...); addresses and ports are in network byte order.
// Descriptors are always non-blocking at the system level; WinSock's blocking mode is kept and
// carried out by the module itself.
#pragma once

#include <platform/syscall_in_place.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The C library's send and recv under names of their own: in the module's other files the
// names send and recv are WinSock's (winsock.h links those as qvws_send and qvws_recv).
extern "C" long qv_c_send(int fd, const void* data, size_t len, int flags) __asm__("send");
extern "C" long qv_c_recv(int fd, void* data, size_t len, int flags) __asm__("recv");

namespace platform::wsos {

// Epoll event bits, for platform::watch_fd: Linux's values, written out so that the event
// engine folds them as constants (os_socket.cpp checks them against <sys/epoll.h>).
constexpr uint32_t kEvIn = 0x001;
constexpr uint32_t kEvPri = 0x002;
constexpr uint32_t kEvOut = 0x004;
constexpr uint32_t kEvErr = 0x008;
constexpr uint32_t kEvHup = 0x010;
constexpr uint32_t kEvRdHup = 0x2000;

// The WinSock error number for an errno value.
int map_errno(int err);

// A non-blocking, close-on-exec IPv4 socket of WinSock type 1 (stream), 2 (datagram) or 3 (raw).
int open_socket(int type, int protocol);
// Closes; abortive gives a reset instead of the orderly end of the stream.
void close_socket(int fd, bool abortive);

int bind_in(int fd, uint32_t addr, uint16_t port);
int listen_on(int fd, int backlog);
// The new descriptor (non-blocking, close-on-exec) and the peer's address.
int accept_in(int fd, uint32_t* addr, uint16_t* port);
// 0 when connected at once, -WSAEWOULDBLOCK while the connection is being made.
int connect_in(int fd, uint32_t addr, uint16_t port);
// The outcome of a connection that was under way: 0 or a WinSock error (clears it).
int take_socket_error(int fd);

// WinSock flags MSG_OOB 1, MSG_PEEK 2, MSG_DONTROUTE 4 (the same bits as Linux's, which
// os_socket.cpp checks; no other bit is passed on), with Linux's MSG_NOSIGNAL and MSG_DONTWAIT.
constexpr int kWsMsgFlags = 0x7;
constexpr int kMsgNoSignal = 0x4000;
constexpr int kMsgDontWait = 0x40;
inline int linux_flags(int ws_flags) { return ws_flags & kWsMsgFlags; }
// A datagram cut to fit gives -WSAEMSGSIZE (the part that fits is copied).
long send_to(int fd, const void* data, size_t len, int flags, uint32_t addr, uint16_t port);
// The system calls under a stream's send and receive: the result, or minus the errno value.
#ifdef QV_SYSCALL_IN_PLACE
inline long stream_send(int fd, const void* data, size_t len, int flags) {
  return platform::send_in_place(fd, data, len, flags);
}
inline long stream_recv(int fd, void* data, size_t len, int flags) {
  return platform::recv_in_place(fd, data, len, flags);
}
#else
inline long stream_send(int fd, const void* data, size_t len, int flags) {
  long n = qv_c_send(fd, data, len, flags);
  return n >= 0 ? n : -errno;
}
inline long stream_recv(int fd, void* data, size_t len, int flags) {
  long n = qv_c_recv(fd, data, len, flags);
  return n >= 0 ? n : -errno;
}
#endif
// A stream's send and receive (no address to give or take), inline: they are on the road of
// every socket call, and a call of their own, open across the system call, measurably slowed
// each request/reply round trip.
inline long send_on(int fd, const void* data, size_t len, int flags) {
  for (;;) {
    long n = stream_send(fd, data, len, linux_flags(flags) | kMsgNoSignal | kMsgDontWait);
    if (n >= 0) [[likely]] return n;
    if (n != -EINTR) return -map_errno(static_cast<int>(-n));
  }
}
inline long recv_on(int fd, void* data, size_t len, int flags) {
  for (;;) {
    long n = stream_recv(fd, data, len, linux_flags(flags) | kMsgDontWait);
    if (n >= 0) [[likely]] return n;
    if (n != -EINTR) return -map_errno(static_cast<int>(-n));
  }
}
// A datagram's receive, with its sender.
long recv_from(int fd, void* data, size_t len, int flags, uint32_t* addr, uint16_t* port);
// how: 0 receive, 1 send, 2 both.
int shutdown_on(int fd, int how);

int peer_name(int fd, uint32_t* addr, uint16_t* port);
int local_name(int fd, uint32_t* addr, uint16_t* port);

// Bytes waiting (a datagram socket: the size of the next datagram).
int bytes_waiting(int fd);
// Stream sockets: 1 when data waits, 0 at the end of the stream, -WSAEWOULDBLOCK when
// nothing has come yet, another negative error when the connection failed.
int probe_stream(int fd);

// Readiness without waiting.
enum : uint32_t { kReadable = 1, kWritable = 2, kUrgent = 4, kFailed = 8, kHungUp = 16 };
struct PollItem {
  int fd;
  uint32_t want;  // kReadable | kWritable | kUrgent
  uint32_t got;   // what is ready, plus kFailed / kHungUp
};
int poll_now(PollItem* items, size_t count);

// Socket options the module passes through.
enum class Option { kReuseAddr, kKeepAlive, kSndBuf, kRcvBuf, kOobInline, kNoDelay, kBroadcast,
                    kDontRoute, kDebug };
int set_int_option(int fd, Option option, int value);
int get_int_option(int fd, Option option, int* value);

// ---- names ----
struct HostAnswer {
  int error = 0;  // 0 or a WinSock error (11001 ...)
  std::string name;
  std::vector<std::string> aliases;
  std::vector<uint32_t> addrs;
};
// A host name or dotted address through the system's resolver, IPv4 only. "" is this host.
HostAnswer resolve_host_name(const std::string& name);
HostAnswer resolve_host_addr(uint32_t addr);

struct ServAnswer {
  int error = 0;
  std::string name;
  std::vector<std::string> aliases;
  uint16_t port = 0;  // network byte order
  std::string proto;
};
// proto "" means any protocol.
ServAnswer resolve_service_name(const std::string& name, const std::string& proto);
ServAnswer resolve_service_port(uint16_t port, const std::string& proto);

struct ProtoAnswer {
  int error = 0;
  std::string name;
  std::vector<std::string> aliases;
  int number = 0;
};
ProtoAnswer resolve_protocol_name(const std::string& name);
ProtoAnswer resolve_protocol_number(int number);

// This host's name, or a negative error.
int host_name(std::string* name);

// The soft limit on open descriptors.
long descriptor_limit();

}  // namespace platform::wsos
