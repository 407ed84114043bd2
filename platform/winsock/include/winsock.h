// WinSock 1.1 (module WINSOCK, libwinsock.so): BSD sockets whose events and name lookups arrive
// as window messages through the desktop's message loop.
//
// This header declares the WinSock names (sockaddr_in, in_addr, hostent, servent, protoent,
// linger, timeval, fd_set, WSADATA, socket, recv, select ...) with their WinSock layouts and
// meanings. Linux's <sys/socket.h>, <netinet/in.h>, <arpa/inet.h>, <netdb.h> and <sys/ioctl.h>
// declare many of the same names differently: the two cannot be mixed in one file. A file that
// includes this header must not include those (put plain POSIX socket code in a file of its own).
//
// The C library's <sys/select.h> (fd_set, struct timeval, select, FD_SET ...) arrives with
// nearly every C++ standard header, so this header takes it (and <sys/time.h>) first and then
// redirects fd_set, timeval and the FD_* macros to the WinSock forms for the rest of the file;
// select is a C++ overload taking the WinSock fd_set. <unistd.h> (gethostname) comes with
// <memory> and <thread>; it is taken first too and gethostname is redirected to the WinSock
// call by a macro. The BSD-named functions keep their
// WinSock names in code but are linked under "qvws_" names, so they never stand in for the C
// library's functions elsewhere in the process; GetProcAddress finds them by their WinSock
// names and ordinals through the module's export table. C++ only.
#pragma once

#ifndef __cplusplus
#error "winsock.h is a C++ header"
#endif

#include <win/types.h>

#include <sys/select.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>

// ---- basic types (the same types the C library gives these names) ----
typedef unsigned char u_char;
typedef unsigned short u_short;
typedef unsigned int u_int;
typedef unsigned long u_long;

// A socket handle: a small number (1 .. 0xFFFE), never 0.
typedef u_int SOCKET;
#define INVALID_SOCKET (SOCKET)(~0)
#define SOCKET_ERROR (-1)

// ---- fd_set and timeval in their WinSock form ----
#undef FD_SETSIZE
#undef FD_SET
#undef FD_CLR
#undef FD_ISSET
#undef FD_ZERO
#define fd_set qv_ws_fd_set
#define timeval qv_ws_timeval

#define FD_SETSIZE 64

typedef struct qv_ws_fd_set {
  u_int fd_count;               // how many are set
  SOCKET fd_array[FD_SETSIZE];  // an array of sockets
} qv_ws_fd_set;

struct qv_ws_timeval {
  int32_t tv_sec;   // seconds
  int32_t tv_usec;  // and microseconds
};

QV_CAPI int PASCAL __WSAFDIsSet(SOCKET s, fd_set* set);

inline void qv_ws_fd_clear(SOCKET s, fd_set* set) {
  for (u_int i = 0; i < set->fd_count; i++) {
    if (set->fd_array[i] == s) {
      for (; i + 1 < set->fd_count; i++) set->fd_array[i] = set->fd_array[i + 1];
      set->fd_count--;
      return;
    }
  }
}
inline void qv_ws_fd_add(SOCKET s, fd_set* set) {
  for (u_int i = 0; i < set->fd_count; i++) {
    if (set->fd_array[i] == s) return;
  }
  if (set->fd_count < FD_SETSIZE) set->fd_array[set->fd_count++] = s;
}

#define FD_CLR(fd, set) qv_ws_fd_clear((SOCKET)(fd), (fd_set*)(set))
#define FD_SET(fd, set) qv_ws_fd_add((SOCKET)(fd), (fd_set*)(set))
#define FD_ZERO(set) (((fd_set*)(set))->fd_count = 0)
#define FD_ISSET(fd, set) __WSAFDIsSet((SOCKET)(fd), (fd_set*)(set))

// ---- ioctlsocket commands (WinSock's 32-bit values) ----
#define IOCPARM_MASK 0x7f
#define IOC_VOID 0x20000000
#define IOC_OUT 0x40000000
#define IOC_IN 0x80000000
#define IOC_INOUT (IOC_IN | IOC_OUT)
#define FIONREAD 0x4004667FL   // bytes waiting to be read (u_long)
#define FIONBIO 0x8004667EL    // non-blocking mode on or off (u_long)
#define FIOASYNC 0x8004667DL
#define SIOCSHIWAT 0x80047300L
#define SIOCGHIWAT 0x40047301L
#define SIOCSLOWAT 0x80047302L
#define SIOCGLOWAT 0x40047303L
#define SIOCATMARK 0x40047307L  // TRUE when no out-of-band data waits (u_long)

// ---- database records (pointers into per-task storage or the caller's buffer) ----
struct hostent {
  char* h_name;        // official name of the host
  char** h_aliases;    // alias list, ended by NULL
  short h_addrtype;    // AF_INET
  short h_length;      // 4
  char** h_addr_list;  // addresses in network byte order, ended by NULL
};
#define h_addr h_addr_list[0]

struct servent {
  char* s_name;      // official service name
  char** s_aliases;  // alias list, ended by NULL
  short s_port;      // port, network byte order
  char* s_proto;     // protocol to use
};

struct protoent {
  char* p_name;      // official protocol name
  char** p_aliases;  // alias list, ended by NULL
  short p_proto;     // protocol number
};

// ---- protocols, ports, addresses ----
#define IPPROTO_IP 0
#define IPPROTO_ICMP 1
#define IPPROTO_GGP 2
#define IPPROTO_TCP 6
#define IPPROTO_PUP 12
#define IPPROTO_UDP 17
#define IPPROTO_IDP 22
#define IPPROTO_ND 77
#define IPPROTO_RAW 255
#define IPPROTO_MAX 256

#define IPPORT_ECHO 7
#define IPPORT_DISCARD 9
#define IPPORT_SYSTAT 11
#define IPPORT_DAYTIME 13
#define IPPORT_NETSTAT 15
#define IPPORT_FTP 21
#define IPPORT_TELNET 23
#define IPPORT_SMTP 25
#define IPPORT_TIMESERVER 37
#define IPPORT_NAMESERVER 42
#define IPPORT_WHOIS 43
#define IPPORT_MTP 57
#define IPPORT_TFTP 69
#define IPPORT_RJE 77
#define IPPORT_FINGER 79
#define IPPORT_TTYLINK 87
#define IPPORT_SUPDUP 95
#define IPPORT_EXECSERVER 512
#define IPPORT_LOGINSERVER 513
#define IPPORT_CMDSERVER 514
#define IPPORT_EFSSERVER 520
#define IPPORT_BIFFUDP 512
#define IPPORT_WHOSERVER 513
#define IPPORT_ROUTESERVER 520
#define IPPORT_RESERVED 1024

#define IMPLINK_IP 155
#define IMPLINK_LOWEXPER 156
#define IMPLINK_HIGHEXPER 158

// An IPv4 address (4 bytes, network byte order).
struct in_addr {
  union {
    struct {
      u_char s_b1, s_b2, s_b3, s_b4;
    } S_un_b;
    struct {
      u_short s_w1, s_w2;
    } S_un_w;
    uint32_t S_addr;
  } S_un;
};
#define s_addr S_un.S_addr
#define s_host S_un.S_un_b.s_b2
#define s_net S_un.S_un_b.s_b1
#define s_imp S_un.S_un_w.s_w2
#define s_impno S_un.S_un_b.s_b4
#define s_lh S_un.S_un_b.s_b3

#define IN_CLASSA(i) (((long)(i)&0x80000000) == 0)
#define IN_CLASSA_NET 0xff000000
#define IN_CLASSA_NSHIFT 24
#define IN_CLASSA_HOST 0x00ffffff
#define IN_CLASSA_MAX 128
#define IN_CLASSB(i) (((long)(i)&0xc0000000) == 0x80000000)
#define IN_CLASSB_NET 0xffff0000
#define IN_CLASSB_NSHIFT 16
#define IN_CLASSB_HOST 0x0000ffff
#define IN_CLASSB_MAX 65536
#define IN_CLASSC(i) (((long)(i)&0xc0000000) == 0xc0000000)
#define IN_CLASSC_NET 0xffffff00
#define IN_CLASSC_NSHIFT 8
#define IN_CLASSC_HOST 0x000000ff

#define INADDR_ANY (u_long)0x00000000
#define INADDR_LOOPBACK 0x7f000001
#define INADDR_BROADCAST (u_long)0xffffffff
#define INADDR_NONE 0xffffffff

// A socket address of the Internet family (16 bytes).
struct sockaddr_in {
  short sin_family;
  u_short sin_port;         // network byte order
  struct in_addr sin_addr;  // network byte order
  char sin_zero[8];
};

// A generic socket address (16 bytes).
struct sockaddr {
  u_short sa_family;
  char sa_data[14];
};

// Passed to getsockopt and setsockopt with SO_LINGER.
struct linger {
  u_short l_onoff;   // lingering on
  u_short l_linger;  // seconds to linger
};

// ---- WSAStartup ----
#define WSADESCRIPTION_LEN 256
#define WSASYS_STATUS_LEN 128

typedef struct WSAData {
  WORD wVersion;      // the version the caller is to use
  WORD wHighVersion;  // the highest version this WinSock supports
  char szDescription[WSADESCRIPTION_LEN + 1];
  char szSystemStatus[WSASYS_STATUS_LEN + 1];
  unsigned short iMaxSockets;
  unsigned short iMaxUdpDg;
  char* lpVendorInfo;
} WSADATA;
typedef WSADATA* LPWSADATA;

// ---- socket types, options, families ----
#define SOCK_STREAM 1
#define SOCK_DGRAM 2
#define SOCK_RAW 3
#define SOCK_RDM 4
#define SOCK_SEQPACKET 5

#define SO_DEBUG 0x0001
#define SO_ACCEPTCONN 0x0002
#define SO_REUSEADDR 0x0004
#define SO_KEEPALIVE 0x0008
#define SO_DONTROUTE 0x0010
#define SO_BROADCAST 0x0020
#define SO_USELOOPBACK 0x0040
#define SO_LINGER 0x0080
#define SO_OOBINLINE 0x0100
#define SO_DONTLINGER (int)(~SO_LINGER)

#define SO_SNDBUF 0x1001
#define SO_RCVBUF 0x1002
#define SO_SNDLOWAT 0x1003
#define SO_RCVLOWAT 0x1004
#define SO_SNDTIMEO 0x1005
#define SO_RCVTIMEO 0x1006
#define SO_ERROR 0x1007
#define SO_TYPE 0x1008

#define TCP_NODELAY 0x0001

#define AF_UNSPEC 0
#define AF_UNIX 1
#define AF_INET 2
#define AF_IMPLINK 3
#define AF_PUP 4
#define AF_CHAOS 5
#define AF_NS 6
#define AF_ISO 7
#define AF_OSI AF_ISO
#define AF_ECMA 8
#define AF_DATAKIT 9
#define AF_CCITT 10
#define AF_SNA 11
#define AF_DECnet 12
#define AF_DLI 13
#define AF_LAT 14
#define AF_HYLINK 15
#define AF_APPLETALK 16
#define AF_NETBIOS 17
#define AF_MAX 18

struct sockproto {
  u_short sp_family;
  u_short sp_protocol;
};

#define PF_UNSPEC AF_UNSPEC
#define PF_UNIX AF_UNIX
#define PF_INET AF_INET
#define PF_IMPLINK AF_IMPLINK
#define PF_PUP AF_PUP
#define PF_CHAOS AF_CHAOS
#define PF_NS AF_NS
#define PF_ISO AF_ISO
#define PF_OSI AF_OSI
#define PF_ECMA AF_ECMA
#define PF_DATAKIT AF_DATAKIT
#define PF_CCITT AF_CCITT
#define PF_SNA AF_SNA
#define PF_DECnet AF_DECnet
#define PF_DLI AF_DLI
#define PF_LAT AF_LAT
#define PF_HYLINK AF_HYLINK
#define PF_APPLETALK AF_APPLETALK
#define PF_MAX AF_MAX

#define SOL_SOCKET 0xffff
#define SOMAXCONN 5

#define MSG_OOB 0x1
#define MSG_PEEK 0x2
#define MSG_DONTROUTE 0x4
#define MSG_MAXIOVLEN 16

// Size of the buffer the asynchronous lookups need at most.
#define MAXGETHOSTSTRUCT 1024

// ---- WSAAsyncSelect events ----
#define FD_READ 0x01
#define FD_WRITE 0x02
#define FD_OOB 0x04
#define FD_ACCEPT 0x08
#define FD_CONNECT 0x10
#define FD_CLOSE 0x20

// ---- error numbers ----
#define WSABASEERR 10000
#define WSAEINTR (WSABASEERR + 4)
#define WSAEBADF (WSABASEERR + 9)
#define WSAEACCES (WSABASEERR + 13)
#define WSAEFAULT (WSABASEERR + 14)
#define WSAEINVAL (WSABASEERR + 22)
#define WSAEMFILE (WSABASEERR + 24)
#define WSAEWOULDBLOCK (WSABASEERR + 35)
#define WSAEINPROGRESS (WSABASEERR + 36)
#define WSAEALREADY (WSABASEERR + 37)
#define WSAENOTSOCK (WSABASEERR + 38)
#define WSAEDESTADDRREQ (WSABASEERR + 39)
#define WSAEMSGSIZE (WSABASEERR + 40)
#define WSAEPROTOTYPE (WSABASEERR + 41)
#define WSAENOPROTOOPT (WSABASEERR + 42)
#define WSAEPROTONOSUPPORT (WSABASEERR + 43)
#define WSAESOCKTNOSUPPORT (WSABASEERR + 44)
#define WSAEOPNOTSUPP (WSABASEERR + 45)
#define WSAEPFNOSUPPORT (WSABASEERR + 46)
#define WSAEAFNOSUPPORT (WSABASEERR + 47)
#define WSAEADDRINUSE (WSABASEERR + 48)
#define WSAEADDRNOTAVAIL (WSABASEERR + 49)
#define WSAENETDOWN (WSABASEERR + 50)
#define WSAENETUNREACH (WSABASEERR + 51)
#define WSAENETRESET (WSABASEERR + 52)
#define WSAECONNABORTED (WSABASEERR + 53)
#define WSAECONNRESET (WSABASEERR + 54)
#define WSAENOBUFS (WSABASEERR + 55)
#define WSAEISCONN (WSABASEERR + 56)
#define WSAENOTCONN (WSABASEERR + 57)
#define WSAESHUTDOWN (WSABASEERR + 58)
#define WSAETOOMANYREFS (WSABASEERR + 59)
#define WSAETIMEDOUT (WSABASEERR + 60)
#define WSAECONNREFUSED (WSABASEERR + 61)
#define WSAELOOP (WSABASEERR + 62)
#define WSAENAMETOOLONG (WSABASEERR + 63)
#define WSAEHOSTDOWN (WSABASEERR + 64)
#define WSAEHOSTUNREACH (WSABASEERR + 65)
#define WSAENOTEMPTY (WSABASEERR + 66)
#define WSAEPROCLIM (WSABASEERR + 67)
#define WSAEUSERS (WSABASEERR + 68)
#define WSAEDQUOT (WSABASEERR + 69)
#define WSAESTALE (WSABASEERR + 70)
#define WSAEREMOTE (WSABASEERR + 71)
#define WSASYSNOTREADY (WSABASEERR + 91)
#define WSAVERNOTSUPPORTED (WSABASEERR + 92)
#define WSANOTINITIALISED (WSABASEERR + 93)
// Name lookups (the resolver's h_errno values).
#define WSAHOST_NOT_FOUND (WSABASEERR + 1001)  // authoritative answer: host not found
#define WSATRY_AGAIN (WSABASEERR + 1002)       // non-authoritative: host not found, or server failure
#define WSANO_RECOVERY (WSABASEERR + 1003)     // non-recoverable error
#define WSANO_DATA (WSABASEERR + 1004)         // valid name, no data record of the requested type
#define WSANO_ADDRESS WSANO_DATA

#ifndef h_errno
#define h_errno WSAGetLastError()
#endif
#ifndef HOST_NOT_FOUND
#define HOST_NOT_FOUND WSAHOST_NOT_FOUND
#endif
#ifndef TRY_AGAIN
#define TRY_AGAIN WSATRY_AGAIN
#endif
#ifndef NO_RECOVERY
#define NO_RECOVERY WSANO_RECOVERY
#endif
#ifndef NO_DATA
#define NO_DATA WSANO_DATA
#endif
#ifndef NO_ADDRESS
#define NO_ADDRESS WSANO_ADDRESS
#endif

// ---- the calls ----
// BSD names are linked under "qvws_<name>".
#define QV_WS_LINK(name) __asm__("qvws_" #name)

QV_CAPI SOCKET PASCAL accept(SOCKET s, struct sockaddr* addr, int* addrlen) QV_WS_LINK(accept);
QV_CAPI int PASCAL bind(SOCKET s, const struct sockaddr* addr, int namelen) QV_WS_LINK(bind);
QV_CAPI int PASCAL closesocket(SOCKET s);
QV_CAPI int PASCAL connect(SOCKET s, const struct sockaddr* name, int namelen) QV_WS_LINK(connect);
QV_CAPI int PASCAL ioctlsocket(SOCKET s, long cmd, u_long* argp);
QV_CAPI int PASCAL getpeername(SOCKET s, struct sockaddr* name, int* namelen) QV_WS_LINK(getpeername);
QV_CAPI int PASCAL getsockname(SOCKET s, struct sockaddr* name, int* namelen) QV_WS_LINK(getsockname);
QV_CAPI int PASCAL getsockopt(SOCKET s, int level, int optname, char* optval, int* optlen)
    QV_WS_LINK(getsockopt);
QV_CAPI u_long PASCAL htonl(u_long hostlong) QV_WS_LINK(htonl);
QV_CAPI u_short PASCAL htons(u_short hostshort) QV_WS_LINK(htons);
QV_CAPI unsigned long PASCAL inet_addr(const char* cp) QV_WS_LINK(inet_addr);
// The text lives in per-task storage until the task's next inet_ntoa.
QV_CAPI char* PASCAL inet_ntoa(struct in_addr in) QV_WS_LINK(inet_ntoa);
QV_CAPI int PASCAL listen(SOCKET s, int backlog) QV_WS_LINK(listen);
QV_CAPI u_long PASCAL ntohl(u_long netlong) QV_WS_LINK(ntohl);
QV_CAPI u_short PASCAL ntohs(u_short netshort) QV_WS_LINK(ntohs);
QV_CAPI int PASCAL recv(SOCKET s, char* buf, int len, int flags) QV_WS_LINK(recv);
QV_CAPI int PASCAL recvfrom(SOCKET s, char* buf, int len, int flags, struct sockaddr* from,
                            int* fromlen) QV_WS_LINK(recvfrom);
// nfds is ignored, as in WinSock. A C++ overload beside the C library's select.
QV_EXPORT int PASCAL select(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds,
                            const struct timeval* timeout) QV_WS_LINK(select);
QV_CAPI int PASCAL send(SOCKET s, const char* buf, int len, int flags) QV_WS_LINK(send);
QV_CAPI int PASCAL sendto(SOCKET s, const char* buf, int len, int flags, const struct sockaddr* to,
                          int tolen) QV_WS_LINK(sendto);
QV_CAPI int PASCAL setsockopt(SOCKET s, int level, int optname, const char* optval, int optlen)
    QV_WS_LINK(setsockopt);
QV_CAPI int PASCAL shutdown(SOCKET s, int how) QV_WS_LINK(shutdown);
QV_CAPI SOCKET PASCAL socket(int af, int type, int protocol) QV_WS_LINK(socket);

// Database calls: results live in per-task storage until the task's next call of the same
// kind (gethostbyname and gethostbyaddr share one).
QV_CAPI struct hostent* PASCAL gethostbyaddr(const char* addr, int len, int type)
    QV_WS_LINK(gethostbyaddr);
QV_CAPI struct hostent* PASCAL gethostbyname(const char* name) QV_WS_LINK(gethostbyname);
#define gethostname qvws_gethostname
QV_CAPI int PASCAL gethostname(char* name, int namelen) QV_WS_LINK(gethostname);
QV_CAPI struct servent* PASCAL getservbyport(int port, const char* proto) QV_WS_LINK(getservbyport);
QV_CAPI struct servent* PASCAL getservbyname(const char* name, const char* proto)
    QV_WS_LINK(getservbyname);
QV_CAPI struct protoent* PASCAL getprotobynumber(int proto) QV_WS_LINK(getprotobynumber);
QV_CAPI struct protoent* PASCAL getprotobyname(const char* name) QV_WS_LINK(getprotobyname);

// The WSA extensions of WinSock 1.1: start-up, errors, the blocking hook, asynchronous calls.
QV_CAPI int PASCAL WSAStartup(WORD wVersionRequired, LPWSADATA lpWSAData);
QV_CAPI int PASCAL WSACleanup(void);
QV_CAPI void PASCAL WSASetLastError(int iError);
QV_CAPI int PASCAL WSAGetLastError(void);
QV_CAPI BOOL PASCAL WSAIsBlocking(void);
QV_CAPI int PASCAL WSAUnhookBlockingHook(void);
QV_CAPI FARPROC PASCAL WSASetBlockingHook(FARPROC lpBlockFunc);
QV_CAPI int PASCAL WSACancelBlockingCall(void);
QV_CAPI HANDLE PASCAL WSAAsyncGetServByName(HWND hWnd, u_int wMsg, const char* name,
                                            const char* proto, char* buf, int buflen);
QV_CAPI HANDLE PASCAL WSAAsyncGetServByPort(HWND hWnd, u_int wMsg, int port, const char* proto,
                                            char* buf, int buflen);
QV_CAPI HANDLE PASCAL WSAAsyncGetProtoByName(HWND hWnd, u_int wMsg, const char* name, char* buf,
                                             int buflen);
QV_CAPI HANDLE PASCAL WSAAsyncGetProtoByNumber(HWND hWnd, u_int wMsg, int number, char* buf,
                                               int buflen);
QV_CAPI HANDLE PASCAL WSAAsyncGetHostByName(HWND hWnd, u_int wMsg, const char* name, char* buf,
                                            int buflen);
QV_CAPI HANDLE PASCAL WSAAsyncGetHostByAddr(HWND hWnd, u_int wMsg, const char* addr, int len,
                                            int type, char* buf, int buflen);
QV_CAPI int PASCAL WSACancelAsyncRequest(HANDLE hAsyncTaskHandle);
QV_CAPI int PASCAL WSAAsyncSelect(SOCKET s, HWND hWnd, u_int wMsg, long lEvent);

// ---- message parameters ----
// Lookups post (wParam = request handle, lParam = WSAMAKEASYNCREPLY(buflen, error)); socket
// events post (wParam = socket, lParam = WSAMAKESELECTREPLY(event, error)).
#define WSAMAKEASYNCREPLY(buflen, error) MAKELONG(buflen, error)
#define WSAMAKESELECTREPLY(event, error) MAKELONG(event, error)
#define WSAGETASYNCBUFLEN(lParam) LOWORD(lParam)
#define WSAGETASYNCERROR(lParam) HIWORD(lParam)
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

// ---- the customary type names ----
typedef struct sockaddr SOCKADDR;
typedef struct sockaddr* PSOCKADDR;
typedef struct sockaddr* LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN;
typedef struct sockaddr_in* PSOCKADDR_IN;
typedef struct sockaddr_in* LPSOCKADDR_IN;
typedef struct linger LINGER;
typedef struct linger* PLINGER;
typedef struct linger* LPLINGER;
typedef struct in_addr IN_ADDR;
typedef struct in_addr* PIN_ADDR;
typedef struct in_addr* LPIN_ADDR;
typedef fd_set FD_SET;
typedef fd_set* PFD_SET;
typedef fd_set* LPFD_SET;
typedef struct hostent HOSTENT;
typedef struct hostent* PHOSTENT;
typedef struct hostent* LPHOSTENT;
typedef struct servent SERVENT;
typedef struct servent* PSERVENT;
typedef struct servent* LPSERVENT;
typedef struct protoent PROTOENT;
typedef struct protoent* PPROTOENT;
typedef struct protoent* LPPROTOENT;
typedef struct timeval TIMEVAL;
typedef struct timeval* PTIMEVAL;
typedef struct timeval* LPTIMEVAL;
