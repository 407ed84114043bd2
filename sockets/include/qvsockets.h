// QVSOCKETS: asynchronous WinSock sockets for every task of the desktop.
//
// Each task that makes a socket or resolver gets its own record (a WinSock registration, a
// hidden notification window, the socket and lookup tables, the 500 ms time-out timer and the
// Aux queue). Socket events arrive as virtual calls on CQVWINSOCK objects; name lookups as
// calls on CQVWINSOCKDB objects. Failures follow WinSock: 0 or -1 as the result and the reason
// through WSASetLastError, with the library's own codes below.
//
// This header includes <winsock.h>: a file that includes it must not include the system's
// socket headers (see winsock.h).
#pragma once

#include <winsock.h>
#include <windows.h>

#include <cstdint>

// The library's own error codes (beside WinSock's).
#define QVWSAE_ALREADYCREATED 10201  // "Socket already created for this object"
#define QVWSAE_NOTCREATED 10202      // "Socket has not been created for this object"

// The messages of the task's notification window.
#define QVWM_SOCKETEVENT 0x0D10  // wParam socket, lParam WSAMAKESELECTREPLY(event, error)
#define QVWM_RESOLVER 0x0D11     // wParam request handle, lParam WSAMAKEASYNCREPLY(len, error)
// wParam of the wake-up marker (lParam 0): drains the Aux queue, nothing else.
#define QVWAKEUP_SOCKET 0xFFFF
// The task timer that checks the time-outs, and its period.
#define QVTIMEOUT_TIMER_ID 500
#define QVTIMEOUT_TIMER_MS 500
// The timer of a blocking-style wait (a timer without a window).
#define QVSYNC_TIMER_ID 0xFF00
// Time-out kinds the library itself uses.
#define QVTIMEOUT_CONNECT 1
#define QVTIMEOUT_RECEIVE 2
// All six WSAAsyncSelect events.
#define QVFD_ALL 63L

// Starts WinSock for the calling task (the first call) or counts one more user. data, when
// not NULL, receives the WSADATA. 1 on success, 0 on failure.
QV_CAPI int QVWINSOCKINIT(WSADATA* data);
// Counts one user less; the last one stops the timer, WinSock and the window. 1 on success,
// 0 when that last release failed.
QV_CAPI int QVWINSOCKTERM(void);
// Window procedure of "QVNotifyWindowClass".
QV_CAPI LRESULT QVNOTIFYWNDPROC(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

class CQVWINSOCK;
class CQVLINKLIST;
class CHOSTHELPER;
struct QVDISPATCHGUARD;

// ---------------------------------------------------------------------------------------
// Name resolution
// ---------------------------------------------------------------------------------------

class QV_EXPORT CQVWINSOCKDB {
 public:
  enum MODE : int { BLOCKING = 0, ASYNCHRONOUS = 1 };

  CQVWINSOCKDB();
  CQVWINSOCKDB(const CQVWINSOCKDB&) = delete;
  CQVWINSOCKDB& operator=(const CQVWINSOCKDB&) = delete;
  // Cancels a lookup still running, so no completion can reach the destroyed object.
  virtual ~CQVWINSOCKDB();

  // Looks a name up: mode 0 waits for the answer (1 on success), mode 1 starts an
  // asynchronous lookup and returns 0 with error 10035 (ONCOMPLETE or ONERROR follows).
  int GETHOSTBYNAME(const char* name);
  // The same by address (network byte order).
  int GETHOSTBYADDR(unsigned long address);

  virtual const char* GETLOCALHOSTNAME();
  virtual const char* GETNAME();
  virtual int GETIPADDRESS(unsigned long& address);
  virtual const char* GETIPSTRING();
  virtual void SETMODE(MODE mode);
  virtual int ISINPROGRESS();
  virtual int CANCEL();
  virtual void ONCOMPLETE();
  virtual void ONERROR(int error);
  virtual void CQVWINSOCKDB_RESERVED();

  MODE GETMODE() const { return m_mode; }

 protected:
  char m_localName[256];
  char m_hostEntry[MAXGETHOSTSTRUCT];
  char m_resolvedName[256];
  uint32_t m_resolvedAddress;
  MODE m_mode;
  int16_t m_inProgress;
  HANDLE m_request;

 private:
  int Lookup(const char* name, const uint32_t* address);
};

class QV_EXPORT CQVHOST : public CQVWINSOCKDB {
 public:
  enum STATE : int { HOST_NONE = 0, HOST_NAME = 1, HOST_ADDRESS = 2, HOST_RESOLVED = 3, HOST_ERROR = 4 };

  explicit CQVHOST(const char* host = nullptr);
  ~CQVHOST() override;

  // Refused with 10036 while a lookup runs.
  int SETHOST(const char* host);
  const char* GETHOST() const { return m_host; }
  STATE GETSTATE() const { return m_state; }
  int GETERROR() const { return m_error; }
  int ISBROADCAST() const;

  const char* GETLOCALHOSTNAME() override;
  const char* GETNAME() override;
  int GETIPADDRESS(unsigned long& address) override;
  const char* GETIPSTRING() override;
  void SETMODE(MODE mode) override;
  int ISINPROGRESS() override;
  int CANCEL() override;
  void ONCOMPLETE() override;
  void ONERROR(int error) override;
  virtual void CQVHOST_RESERVED();

 protected:
  void SetHostText(const char* host);

  char m_host[256];
  uint32_t m_hostAddress;
  STATE m_state;
  int16_t m_error;
};

// The resolver every CQVWINSOCK owns: when its lookup ends it connects the owner and reports
// through the owner's ONHOSTRESOLVED and ONCONNECT.
class QV_EXPORT CHOSTHELPER : public CQVHOST {
 public:
  CHOSTHELPER(CQVWINSOCK* owner, const char* host);
  ~CHOSTHELPER() override;
  void ONCOMPLETE() override;
  void ONERROR(int error) override;

 protected:
  CQVWINSOCK* m_owner;
};

// ---------------------------------------------------------------------------------------
// The asynchronous socket
// ---------------------------------------------------------------------------------------

class QV_EXPORT CQVWINSOCK {
 public:
  enum MODE : int { BLOCKING = 0, ASYNCHRONOUS = 1 };

  CQVWINSOCK();
  CQVWINSOCK(const CQVWINSOCK&) = delete;
  CQVWINSOCK& operator=(const CQVWINSOCK&) = delete;
  virtual ~CQVWINSOCK();

  // ---- virtual slots, in their fixed order
  virtual int ATTACH(SOCKET socket, long events);
  virtual SOCKET DETACH();
  virtual int ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length);
  virtual void CLOSE();
  virtual int IOCTL(long command, u_long* argument);
  virtual int LISTEN(int backlog);
  virtual int RECEIVE(void* buffer, int length, int flags);
  virtual int SHUTDOWN(int how);
  virtual int SEND(const void* buffer, int length, int flags);
  virtual int ASYNCSELECT(long events);
  virtual int QVSELECT(int& events);
  virtual unsigned long GETTIMEOUT(unsigned kind);
  virtual void SETTIMEOUT(unsigned long ms, unsigned kind);
  virtual void ENABLETIMER(unsigned kind);
  virtual void DISABLETIMER(unsigned kind);
  virtual void ONRECEIVE(int error);
  virtual void ONSEND(int error);
  virtual void ONOUTOFBANDDATA(int error);
  virtual void ONACCEPT(int error);
  virtual void ONCONNECT(int error);
  virtual int ONCLOSE(int error);
  virtual void ONHOSTRESOLVED();
  virtual void ONRESOLVINGHOST();
  virtual int ONTIMEOUT(unsigned kind);
  virtual int QVCREATE(unsigned port, int type, const char* address, int protocol, int family);
  virtual int QVCONNECT(const sockaddr* address, int length);
  virtual int QVRECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags);
  virtual int QVSENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags);
  virtual void CQVWINSOCK_RESERVED();

  // ---- the rest of the interface
  int CREATE(unsigned port = 0, int type = SOCK_STREAM, long events = QVFD_ALL,
             const char* address = nullptr);
  int BIND(unsigned port, const char* address);
  int BIND(const sockaddr* address, int length);
  int CONNECT(const sockaddr* address, int length);
  // A dotted address connects at once; a name in asynchronous mode returns 0 with 10035 after
  // ONRESOLVINGHOST, and the connect continues when the lookup ends (ONCONNECT reports it).
  int CONNECT(const char* host, unsigned port);
  int RECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags);
  int RECEIVEFROM(void* buffer, int length, char* host, unsigned& hostsize, unsigned& port, int flags);
  int SENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags);
  // host NULL sends to 255.255.255.255.
  int SENDTO(const void* buffer, int length, unsigned port, const char* host, int flags);
  int GETPEERNAME(sockaddr* address, int* length);
  int GETPEERNAME(char* buffer, unsigned& size, unsigned& port);
  int GETSOCKNAME(sockaddr* address, int* length);
  int GETSOCKNAME(char* buffer, unsigned& size, unsigned& port);
  int SETSOCKOPT(int option, const void* value, int length, int level = SOL_SOCKET);
  int GETSOCKOPT(int option, void* value, int* length, int level = SOL_SOCKET);
  void SETHOSTRESOLUTIONMODE(MODE mode) { m_mode = mode; }
  MODE GETHOSTRESOLUTIONMODE() const { return m_mode; }
  // The socket handle (INVALID_SOCKET when there is none).
  SOCKET GETSOCKETHANDLE() const { return m_socket; }
  CHOSTHELPER* GETRESOLVER() const { return m_resolver; }

  static CQVWINSOCK* FROMHANDLE(SOCKET socket);
  static int GETLASTERROR();
  // The text of a WinSock or library error code ("Other" for codes without one). The text
  // lives in one buffer of the library until the next call.
  static const char* GETERRORSTRING(int code);
  static int QVSOCKADDRTOIPSTRING(sockaddr_in address, char* buffer, unsigned& size, unsigned& port);
  // Numeric addresses only (and the broadcast text when allowed): a host name is refused with
  // 10014, since looking it up here would hold up the whole desktop.
  static int QVSTRINGTOSOCKADDR(const char* text, unsigned port, sockaddr_in& out, int allowBroadcast);

  // ---- used by the task's dispatcher and timer (not for callers)
  enum : uint32_t { FLAG_INRECEIVE = 1u << 1, FLAG_READAGAIN = 1u << 2, FLAG_CLOSEPENDING = 1u << 3 };
  uint32_t m_eventFlags;
  // Runs the due time-outs; false when none is left running.
  int CheckTimeouts();
  QVDISPATCHGUARD* m_guards;

 protected:
  friend class CHOSTHELPER;
  struct TimeoutEntry;
  TimeoutEntry* FindTimeout(unsigned kind) const;
  // Stops one running entry and leaves the task's list when none is left.
  void StopEntry(TimeoutEntry* entry);

  SOCKET m_socket;
  uint16_t m_connectPort;
  CHOSTHELPER* m_resolver;
  MODE m_mode;
  CQVLINKLIST* m_timeouts;
  int16_t m_runningTimeouts;
};

// ---------------------------------------------------------------------------------------
// The blocking-style socket
// ---------------------------------------------------------------------------------------

class QV_EXPORT CQVSYNCWINSOCK : public CQVWINSOCK {
 public:
  CQVSYNCWINSOCK();
  ~CQVSYNCWINSOCK() override;

  int CREATE(unsigned port = 0, int type = SOCK_STREAM, const char* address = nullptr);
  int ISBLOCKING() const { return m_blocking; }
  void CANCELBLOCKINGCALL() { m_blocking = 0; }
  int GETLASTBLOCKINGERROR() const { return m_lastError; }

  int ATTACH(SOCKET socket, long events) override;
  int ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length) override;
  void CLOSE() override;
  int IOCTL(long command, u_long* argument) override;
  int RECEIVE(void* buffer, int length, int flags) override;
  int SEND(const void* buffer, int length, int flags) override;
  int ASYNCSELECT(long events) override;
  unsigned long GETTIMEOUT(unsigned kind) override;
  void SETTIMEOUT(unsigned long ms, unsigned kind) override;
  void ENABLETIMER(unsigned kind) override;
  void DISABLETIMER(unsigned kind) override;
  int QVCONNECT(const sockaddr* address, int length) override;
  int QVRECEIVEFROM(void* buffer, int length, sockaddr* from, int* fromlength, int flags) override;
  int QVSENDTO(const void* buffer, int length, const sockaddr* to, int tolength, int flags) override;

 protected:
  friend struct QvSyncAccess;
  // Dispatches waiting WM_PAINT messages (one per call); 1.
  virtual int ONMESSAGEPENDING();
  // Waits for one of events on this socket, a time-out (10060) or a cancel (10004); 1 when
  // the event came.
  virtual int PUMPMESSAGES(unsigned events);
  virtual void CQVSYNCWINSOCK_RESERVED();

  uint16_t m_timeout;
  int16_t m_blocking;
  int16_t m_lastError;
};

// ---------------------------------------------------------------------------------------
// The buffered socket
// ---------------------------------------------------------------------------------------

class CQVBUFFERCHAIN;

class QV_EXPORT CQVBUFWINSOCK : public CQVWINSOCK {
 public:
  enum STATE : int {
    STATE_CLOSED = 0,
    STATE_OPEN = 1,
    STATE_LISTENING = 2,
    STATE_REQUESTPENDING = 3,
    STATE_RESOLVING = 4,
    STATE_RESOLVED = 5,
    STATE_CONNECTING = 6,
    STATE_CONNECTED = 7,
    STATE_PEERCLOSING = 8,
    STATE_ERROR = 9,
  };
  // The maximum of each buffer until a setter changes it, and the largest a setter allows.
  static constexpr unsigned long DEFAULT_MAXBUFSIZE = 4ul * 1024 * 1024;
  static constexpr unsigned long LIMIT_MAXBUFSIZE = 1073741824ul;

  CQVBUFWINSOCK();
  ~CQVBUFWINSOCK() override;

  int CREATE(unsigned port = 0, const char* address = nullptr);
  STATE GETSTATE() const { return m_state; }
  const char* GETSTATESTRING() const;
  unsigned long GETSENDSIZE() const;
  unsigned long GETRECVSIZE() const;
  unsigned long GETMAXSENDBUFSIZE() const;
  unsigned long GETMAXRECVBUFSIZE() const;
  void SETMAXSENDBUFSIZE(unsigned long size);
  void SETMAXRECVBUFSIZE(unsigned long size);

  int ATTACH(SOCKET socket, long events) override;
  SOCKET DETACH() override;
  int ACCEPT(CQVWINSOCK& into, sockaddr* address, int* length) override;
  void CLOSE() override;
  int IOCTL(long command, u_long* argument) override;
  int LISTEN(int backlog) override;
  int RECEIVE(void* buffer, int length, int flags) override;
  int SEND(const void* buffer, int length, int flags) override;
  int ASYNCSELECT(long events) override;
  int QVSELECT(int& events) override;
  void ONRECEIVE(int error) override;
  void ONSEND(int error) override;
  void ONOUTOFBANDDATA(int error) override;
  void ONACCEPT(int error) override;
  void ONCONNECT(int error) override;
  int ONCLOSE(int error) override;
  void ONHOSTRESOLVED() override;
  void ONRESOLVINGHOST() override;
  int QVCONNECT(const sockaddr* address, int length) override;

  virtual void ONRECVNOTIFY(unsigned long received);
  virtual void ONOOBNOTIFY();
  virtual void ONACCEPTNOTIFY();
  virtual void ONCONNECTNOTIFY();
  virtual void ONCLOSENOTIFY();
  virtual void ONSENDNOTIFY();
  // event: the FD_ bit of the failed event. The class closes the socket.
  virtual void ONERROR(int event, int error);
  virtual void CQVBUFWINSOCK_RESERVED();

 protected:
  void DropBuffers();
  // Moves what WinSock holds into the receive buffer (the body of ONRECEIVE without error).
  void ReadIntoBuffer();

  STATE m_state;
  int16_t m_sendFull;
  int16_t m_recvFull;
  CQVBUFFERCHAIN* m_recvBuffer;
  CQVBUFFERCHAIN* m_sendBuffer;
};

// ---------------------------------------------------------------------------------------
// Stack control
// ---------------------------------------------------------------------------------------

class QV_EXPORT CQVCONTROL {
 public:
  CQVCONTROL();
  virtual ~CQVCONTROL();
  // Sends one stack command with its request record; 1 on success, 0 with the error kept.
  virtual int IOCTL(unsigned long command, char* argument);
  virtual void CQVCONTROL_RESERVED();
  // The error of the last operation (0 after success).
  int GETERROR() const { return m_error; }

 protected:
  int Fail(int error);
  int16_t m_error;
};

class QV_EXPORT CQVSYSTEMCFG : public CQVCONTROL {
 public:
  CQVSYSTEMCFG();
  ~CQVSYSTEMCFG() override;

  int GETDEFAULTGATEWAY(unsigned long& address);
  int GETDEFAULTGATEWAY(char* text, unsigned& size);
  int SETDEFAULTGATEWAY(unsigned long address);
  int SETDEFAULTGATEWAY(const char* text);
  int SETARPENTRY(unsigned long address, const unsigned char hardware[6], int flags);
  int SETARPENTRY(const char* address, const char* hardware, int flags);
  int GETARPENTRY(unsigned long address, unsigned char (&hardware)[6], int& flags);
  int GETARPENTRY(unsigned long address, char* hardware, unsigned size, int& flags);
  int GETARPENTRY(const char* address, unsigned char (&hardware)[6], int& flags);
  int GETARPENTRY(const char* address, char* hardware, unsigned size, int& flags);
  int DELETEARPENTRY(unsigned long address);
  int DELETEARPENTRY(const char* address);
  int GETACTIVEIFNUM(unsigned& count);
  int GETACTIVEIFNAME(unsigned index, char* name, unsigned& size);

  static int HWADDRTOSTRING(const unsigned char hardware[6], char* text, unsigned size);
  static int STRINGTOHWADDR(const char* text, unsigned char (&hardware)[6]);

  virtual void CQVSYSTEMCFG_RESERVED();

 protected:
  int QueryInterfaceList(uint16_t& used);
  char m_ifList[256];
};

class QV_EXPORT CQVINTERFACE : public CQVSYSTEMCFG {
 public:
  explicit CQVINTERFACE(const char* name);
  ~CQVINTERFACE() override;

  const char* GETNAME() const { return m_request; }
  void SETNAME(const char* name);

  int GETFLAGS(unsigned long& flags);
  int GETIPADDR(unsigned long& address);
  int GETIPADDR(char* text, unsigned& size);
  int GETSUBNETMASK(unsigned long& address);
  int GETSUBNETMASK(char* text, unsigned& size);
  int GETBROADCASTADDR(unsigned long& address);
  int GETBROADCASTADDR(char* text, unsigned& size);
  int SETIPADDR(unsigned long address);
  int SETIPADDR(const char* text);
  int GETPHYSICALADDR(unsigned char (&hardware)[6]);
  int GETPHYSICALADDR(char* text, unsigned size);
  int GETHOSTNAME(char* text, unsigned& size);
  int GETDOMAINNAME(char* text, unsigned& size);
  int GETTYPE(short& type);
  int GETNOOFDNS(unsigned short& count);
  int GETDNSIPADDR(unsigned index, unsigned long& address);
  int GETDNSIPADDR(unsigned index, char* text, unsigned& size);
  int ENABLEPROMISC(int on);
  int ADDMULTICAST(const char* hardware);
  int DELETEMULTICAST(const char* hardware);

  virtual void CQVINTERFACE_RESERVED();

 protected:
  int Send(unsigned long command);
  int GetAddress(unsigned long command, unsigned long& address);
  int GetAddressText(unsigned long command, char* text, unsigned& size);
  int GetText(unsigned long command, char* text, unsigned& size);
  int Multicast(unsigned long command, const char* hardware);
  // Interface name (16 bytes) and data (16 bytes).
  char m_request[32];
};

class QV_EXPORT CQVSERIAL : public CQVINTERFACE {
 public:
  explicit CQVSERIAL(const char* name);
  ~CQVSERIAL() override;

  virtual int CONNECT();
  virtual int DISCONNECT();
  virtual int ONDIAL(unsigned long* argument);
  virtual int ONHANGUP();
  virtual void CQVSERIAL_RESERVED();

  // The serial port number from the stack's configuration; -1 with 10013 when not found.
  int GETCOMID();
  // Carrier-loss and dial notices come through the stack's extension entries (WinSock
  // ordinals 1011 and 1010). Without them these fail with WSAEOPNOTSUPP and 0.
  int NOTIFYREGISTER(int on, HWND window, UINT message);
  int DIALREGISTER(int on);

 protected:
  int16_t m_notifyRegistered;
  int16_t m_dialRegistered;
};

QV_CAPI int QVNOTIFYCARRIERPROC(int port_index, ...);
QV_CAPI int QVDIALPROC(int port_index, int dial, unsigned long* argument);
